// The main window's observatory synchronisation, its schedule and the interval
// choices, with the RFC 868 client's connection texts; and the schedule's timer.

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPalette>
#include <QTimerEvent>
#include <algorithm>
#include <limits>

#include "app/clock_jump.h"
#include "app/form1.h"
#include "app/std_controls.h"
#include "app/tray_icon.h"
#include "net/id_stack.h"
#include "skin/skin_radio_button.h"
#include "skin/skin_status_bar.h"
#include "time/time_client.h"
#include "time/time_values.h"

namespace {

// Every one of the three attempts runs even after a success; only an exception ends the loop
// early.
constexpr int kAttempts = 3;
// A server time whose stamp year is 2000 or earlier is skipped without setting the clock or
// logging.
constexpr int kLastImplausibleYear = 2000;
// The status handler shows the retry caption only when the configured read timeout is above this
// many milliseconds, whatever the status is.
constexpr int kStatusTimeoutLimitMs = 10000;
constexpr uint32_t kTenMinutesMs = 600000;
constexpr uint32_t kTwentyMinutesMs = 1200000;
constexpr uint32_t kThirtyMinutesMs = 1800000;
constexpr int32_t kMinuteMs = 60 * 1000;
// 3600000 ms; a typed count of 597 hours gives 2149200000, which is above the signed 32-bit
// maximum and so becomes kLongestIntervalMs.
constexpr int32_t kHourMs = 60 * 1000 * 60;
constexpr uint32_t kLongestIntervalMs = std::numeric_limits<uint32_t>::max();

const QColor kRed(255, 0, 0);

QColor WindowTextColor() { return QGuiApplication::palette().color(QPalette::WindowText); }

}  // namespace

// ---- TTimer ---------------------------------------------------------------------------

TTimer::TTimer(QObject* parent, int max_step_ms)
    : QObject(parent), max_step_ms_(max_step_ms > 0 ? max_step_ms : INT_MAX) {
  // With the defaults (enabled, 1000 ms) a new timer starts counting as soon as it is constructed.
  Restart();
}

void TTimer::SetInterval(uint32_t ms) {
  // An unchanged value returns early, so the running countdown is not reset.
  if (ms == interval_) return;
  interval_ = ms;
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

// The current step's remaining time from the dispatcher plus the steps still queued behind it; -1
// when the dispatcher cannot tell.
int64_t TTimer::RemainingMs() const {
  if (timer_id_ == 0) return -1;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
  const int step_left = dispatcher ? dispatcher->remainingTime(timer_id_) : -1;
  return step_left < 0 ? -1 : int64_t{step_left} + left_after_step_;
}

void TTimer::Restart() {
  if (timer_id_ != 0) killTimer(timer_id_);
  timer_id_ = 0;
  left_after_step_ = 0;
  // A disabled timer or a zero interval leaves no Qt timer armed, so Counting() is false.
  if (enabled_ && interval_ > 0) ArmStep(interval_);
}

// Example with max_step_ms INT_MAX and remaining 4294967295: the first step is 2147483647 with
// 2147483648 left, the next is 2147483647 with 1 left, then a 1 ms step with 0 left, after which
// OnTimer fires.
void TTimer::ArmStep(uint32_t remaining) {
  const uint32_t step = std::min<uint32_t>(remaining, static_cast<uint32_t>(max_step_ms_));
  left_after_step_ = remaining - step;
  timer_id_ = startTimer(static_cast<int>(step), Qt::PreciseTimer);
}

void TTimer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_id_) {
    QObject::timerEvent(event);
    return;
  }
  killTimer(timer_id_);
  timer_id_ = 0;
  if (left_after_step_ > 0) {
    ArmStep(left_after_step_);  // a long interval: wait its next step
    return;
  }
  // Re-arming before OnTimer lets a handler that disables the timer or changes its interval kill
  // this new step through Restart.
  ArmStep(interval_);  // the next period counts from now
  if (OnTimer) OnTimer();
}

uint32_t TypedIntervalMs(int32_t count, int32_t unit_ms) {
  // The 64-bit product cannot overflow; a negative one such as -1 x 60000 is cast to 4294907296.
  const int64_t product = static_cast<int64_t>(count) * unit_ms;
  if (product > std::numeric_limits<int32_t>::max() ||
      product < std::numeric_limits<int32_t>::min()) {
    return kLongestIntervalMs;
  }
  return static_cast<uint32_t>(static_cast<int32_t>(product));
}

// ---- Observatory synchronisation ---------------------------------------------------------

void TForm1::SeSkinButton1Click() {
  // A click or a scheduled run while one runs (inside its waits) starts nothing.
  if (rfc868_busy_) return;
  // Clear resets the flag when the scope ends, including by exception, so a failed run does not
  // block later clicks.
  rfc868_busy_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{rfc868_busy_};
  Pump();
  // All three attempts run, a success does not end the loop; an exception does.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Pump();
    const TDateTime t = dayTime->ServerDateTime();
    Pump();
    if (t == 0) continue;
    Pump();
    if (TimeStampYear(t) <= kLastImplausibleYear) continue;
    // Without the right the clock stays; the line is written anyway. The clock
    // display keeps showing the SNTP server's time across the step.
    const ClockJump jump;
    if (SetLocalClock(t)) {
      display_offset_ -= jump.Days();
      NoteRfc868Set();
    }
    Pump();
    AppendLogLine(TimeStampNow() + "与香港天文台校时完成。");
    StatusBar1->Panels()[0].SetText("与服务器的校时已经完成。");
  }
}

void TForm1::Timer1Timer() {
  const QuietClockSets quiet;  // a timer never pops up a password prompt
  Pump();
  SeSkinButton1Click();
}

// ---- Interval choices ------------------------------------------------------------------

void TForm1::ApplyRadioInterval(uint32_t interval_ms) {
  // Choosing an interval stops the schedule; it runs again only after "自动校时启动".
  Timer1->SetEnabled(false);
  Timer1->SetInterval(interval_ms);
  SetFontColor(Edit1, WindowTextColor());
  SetFontColor(Edit2, WindowTextColor());
}

void TForm1::SeSkinRadioButton1Click() { ApplyRadioInterval(kTenMinutesMs); }
void TForm1::SeSkinRadioButton2Click() { ApplyRadioInterval(kTwentyMinutesMs); }
void TForm1::SeSkinRadioButton3Click() { ApplyRadioInterval(kThirtyMinutesMs); }

void TForm1::ApplyTypedInterval(QLineEdit* applied, QLineEdit* other, int32_t unit_ms) {
  Timer1->SetEnabled(false);
  SetFontColor(other, WindowTextColor());
  SetFontColor(applied, kRed);
  // StrToInt can throw here, after the timer was disabled and the colours changed but before the
  // radios are unchecked.
  Timer1->SetInterval(TypedIntervalMs(StrToInt(applied->text().toStdString()), unit_ms));
  // Unchecking runs no handler.
  for (TSeSkinRadioButton* radio : {SeSkinRadioButton1, SeSkinRadioButton2, SeSkinRadioButton3}) {
    radio->SetChecked(false);
  }
}

void TForm1::BitBtn1Click() { ApplyTypedInterval(Edit1, Edit2, kMinuteMs); }
void TForm1::BitBtn2Click() { ApplyTypedInterval(Edit2, Edit1, kHourMs); }

void TForm1::SeSkinButton7Click() {
  Pump();
  // SetEnabled ignores an unchanged value, so disabling first forces Restart and the countdown
  // begins from the full interval.
  Timer1->SetEnabled(false);
  Timer1->SetEnabled(true);
  // Integer division: 600000 ms is shown as 600 seconds.
  Label4->SetCaption("定时校时已启动，间隔为：" + std::to_string(Timer1->Interval() / 1000) +
                     "秒。");
  // During the first show the window is about to appear, so it is not hidden to the tray.
  if (!first_show_running_) TrayIcon1->HideToTray();
}

// ---- Connection texts of the RFC 868 client ----------------------------------------------

void TForm1::dayTimeStatus(TIdComponent*, TIdStatus, const std::string& AStatusText) {
  if (StatusBar1) StatusBar1->Panels()[1].SetText(AStatusText);
  if (dayTime->ReadTimeout > kStatusTimeoutLimitMs) Label10->SetCaption("连接超时，正在重试...");
}

void TForm1::dayTimeConnected() {
  Pump();
  StatusBar1->Panels()[1].SetText("与香港天文台服务器连接完成。");
}

void TForm1::dayTimeDisconnected() {
  Pump();
  StatusBar1->Panels()[1].SetText("与香港天文台服务器断开连接。");
}

void TForm1::dayTimeWork() {
  Pump();
  StatusBar1->Panels()[1].SetText("正在与香港天文台服务器校时。");
}

void TForm1::dayTimeWorkBegin() {
  // This handler and dayTimeWorkEnd set their text without pumping first.
  StatusBar1->Panels()[1].SetText("开始在与香港天文台服务器校时...");
}

void TForm1::dayTimeWorkEnd() { StatusBar1->Panels()[1].SetText("与香港天文台服务器校时结束。"); }
