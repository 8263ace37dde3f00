// The main window's SNTP side: "校时", the one-second clock display and the
// client's status text.

#include "app/form1.h"
#include "app/std_controls.h"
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

void TForm1::SeSkinButton2Click() {
  id->Host = Label6->Caption();
  id->Port = options_.sntp_port;
  const TDateTime t = id->ServerDateTime();
  if (!id->Active()) id->SetActive(true);
  if (t == 0) return;
  Pump();
  id->SyncClock();  // its result is not looked at: the line is written either way
  Pump();
  AppendLogLine(TimeStampNow() + "与" + id->Host + "校时完成。");
  StatusBar1->Panels()[0].SetText("与服务器的校时已经完成。");
}

void TForm1::Timer2Timer() {
  // A tick that falls due while a tick's handler pumps is dropped, so that
  // exchanges never pile up inside one another.
  if (in_timer2_tick_) return;
  FlagScope running(in_timer2_tick_);
  Pump();
  Pump();
  const TDateTime local = LocalNow();
  const TDateTime exchanged = id->ServerDateTime();
  const TDateTime server = exchanged + id->TransitDelay();
  Pump();
  Label8->SetCaption(DefaultDateTimeText(local));
  Pump();
  if (TimeStampYear(server) > kLastImplausibleYear) {
    Pump();
    Label10->SetCaption(DefaultDateTimeText(server));
    Pump();
  }
}

void TForm1::idStatus(TIdComponent*, TIdStatus, const std::string& AStatusText) {
  Pump();
  StatusBar1->Panels()[1].SetText(AStatusText);
  if (id->ReceiveTimeout > kStatusTimeoutLimitMs) Label10->SetCaption("连接超时，正在重试...");
}
