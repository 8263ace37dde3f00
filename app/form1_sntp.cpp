// The main window's SNTP side: "校时", the one-second clock display with its polite
// polls of the server, and the client's status text.

#include <QTimer>
#include <algorithm>

#include "app/clock_jump.h"
#include "app/error_display.h"
#include "app/form1.h"
#include "app/std_controls.h"
#include "platform/services.h"
#include "skin/skin_status_bar.h"
#include "time/sntp_client.h"
#include "time/time_values.h"

namespace {

// A received time counts only after this year (a failed exchange gives 1899).
constexpr int kLastImplausibleYear = 2000;
constexpr int kStatusTimeoutLimitMs = 10000;

// Clears a flag when the scope ends, however it ends.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// One exchange of the SNTP client at a time: while it waits, the handlers that run
// inside it must not use the client. What they asked for runs once it is over.
class TForm1::SntpExchange {
 public:
  SntpExchange(TForm1* form, bool sync) : form_(form) {
    form_->sntp_busy_ = true;
    form_->sntp_sync_running_ = sync;
  }
  ~SntpExchange() {
    form_->sntp_busy_ = false;
    form_->sntp_sync_running_ = false;
    std::vector<std::function<void()>> deferred;
    deferred.swap(form_->after_sntp_);
    for (auto& work : deferred) {
      QTimer::singleShot(0, form_, [work = std::move(work)] { RunGuarded(work); });
    }
    if (form_->sync_requested_) {
      form_->sync_requested_ = false;
      form_->RunSoon(&TForm1::SeSkinButton2Click);
    }
  }
  SntpExchange(const SntpExchange&) = delete;
  SntpExchange& operator=(const SntpExchange&) = delete;

 private:
  TForm1* form_;
};

void TForm1::RunSoon(void (TForm1::*handler)()) {
  QTimer::singleShot(0, this, [this, handler] { Guarded(handler); });
}

void TForm1::SeSkinButton2Click() {
  if (sntp_busy_) {
    // A second click while "校时" runs starts nothing; one during a display poll
    // runs as soon as the poll is over.
    if (!sntp_sync_running_) sync_requested_ = true;
    return;
  }
  SntpExchange exchange(this, true);
  // The operator asked: polling resumes (after a refusal) and counts from now.
  RestartSntpPolling(false);
  poll_due_ = false;
  id->Host = Label6->Caption();
  id->Port = options_.sntp_port;
  const TDateTime local = LocalNow();
  const TDateTime t = id->ServerDateTime();
  if (!id->Active()) id->SetActive(true);
  NoteSntpExchange(local, t);
  if (t == 0) return;
  Pump();
  const ClockJump jump;
  // Its result is not looked at for the log: the line is written either way. The
  // display keeps showing the server's time across the step of the clock.
  if (id->SyncClock()) {
    display_offset_ -= jump.Days();
    NoteSntpSet();
  }
  Pump();
  AppendLogLine(TimeStampNow() + "与" + id->Host + "校时完成。");
  StatusBar1->Panels()[0].SetText("与服务器的校时已经完成。");
}

void TForm1::Timer2Timer() {
  // A tick that falls due while a tick's handler pumps is dropped, so that
  // exchanges never pile up inside one another. A poll asked for meanwhile (a
  // switch of server) is not lost with it: it runs once this tick is over.
  if (in_timer2_tick_) {
    tick_dropped_ = true;
    return;
  }
  tick_dropped_ = false;
  {
    FlagScope running(in_timer2_tick_);
    DisplayTick();
  }
  if (tick_dropped_ && SntpPollDue()) RunSoon(&TForm1::Timer2Timer);
}

void TForm1::DisplayTick() {
  Pump();
  Pump();
  const TDateTime local = LocalNow();
  if (SntpPollDue()) PollSntpServer(local);
  Pump();
  Label8->SetCaption(DefaultDateTimeText(local));
  Pump();
  ShowNtpCounters();
  // Between polls the server's time is this machine's plus the last measured
  // difference; after a failed poll the label keeps its text.
  const TDateTime server = local + display_offset_;
  if (display_valid_ && TimeStampYear(server) > kLastImplausibleYear) {
    Pump();
    Label10->SetCaption(DefaultDateTimeText(server));
    Pump();
  }
}

bool TForm1::SntpPollDue() {
  if (poll_stopped_ || sntp_busy_) return false;
  if (poll_due_) return true;
  const uint32_t elapsed_ms = platform::Current().ticks->GetTickCount() - last_poll_tick_;
  return elapsed_ms >= static_cast<uint32_t>(poll_interval_s_) * 1000u;
}

void TForm1::PollSntpServer(TDateTime local) {
  SntpExchange exchange(this, false);
  poll_due_ = false;
  last_poll_tick_ = platform::Current().ticks->GetTickCount();
  // Until this poll succeeds the display shows no server time: a failure (also one
  // that raises) leaves Label10 as it is.
  display_valid_ = false;
  NoteSntpExchange(local, id->ServerDateTime());
}

void TForm1::NoteSntpExchange(TDateTime local, TDateTime t) {
  display_valid_ = t != 0;
  if (display_valid_) display_offset_ = t + id->TransitDelay() - local;
  // RFC 4330, section 8: a kiss-o'-death tells the client to stop ("DENY", "RSTR")
  // or to slow down ("RATE").
  const std::string kiss = id->LastKissCode();
  if (kiss == "DENY" || kiss == "RSTR") {
    poll_stopped_ = true;
    StatusBar1->Panels()[1].SetText("服务器拒绝查询（" + kiss + "），已停止查询，换服务器或校时后再试。");
  } else if (kiss == "RATE") {
    poll_interval_s_ = std::min(poll_interval_s_ * 2, kMaxSntpPollS);
    StatusBar1->Panels()[1].SetText("服务器要求减少查询（RATE），间隔改为" +
                                    std::to_string(poll_interval_s_) + "秒。");
  }
}

void TForm1::RestartSntpPolling(bool new_server) {
  poll_stopped_ = false;
  poll_due_ = true;
  last_poll_tick_ = platform::Current().ticks->GetTickCount();
  display_valid_ = false;
  // A server's request to slow down holds for that server only.
  if (new_server) poll_interval_s_ = options_.sntp_poll_s;
}

void TForm1::idStatus(TIdComponent*, TIdStatus, const std::string& AStatusText) {
  Pump();
  StatusBar1->Panels()[1].SetText(AStatusText);
  if (id->ReceiveTimeout > kStatusTimeoutLimitMs) Label10->SetCaption("连接超时，正在重试...");
}
