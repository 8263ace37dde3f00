// chronode: the program's entry. Reads the options, chooses headless mode when
// there is no display, creates the windows in start-up order and runs the loop.

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <iostream>
#include <memory>

#include "app/clock_notices.h"
#include "app/error_display.h"
#include "app/headless_console.h"
#include "app/look.h"
#include "app/options.h"
#include "app/form1.h"
#include "app/time_service_app.h"
#include "platform/no_set_clock.h"
#include "platform/ntp_service.h"
#include "platform/qt/timedated_clock.h"
#include "skin/skin_status_bar.h"
#include "time/time_values.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitStartFailed = 1;

bool DisplayAvailable() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  switch (parsed.action) {
    case ParsedOptions::kHelp:
      std::cout << UsageText();
      return 0;
    case ParsedOptions::kVersion:
      std::cout << kProgramName << ' ' << kProgramVersion << '\n';
      return 0;
    case ParsedOptions::kError:
      std::cerr << kProgramName << ": " << parsed.error << "\nTry '" << kProgramName
                << " --help'.\n";
      return kExitUsage;
    case ParsedOptions::kRun:
      break;
  }
  ProgramOptions options = parsed.options;
  if (!DisplayAvailable()) options.headless = true;
  if (options.headless) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without windows nothing needs the GLib main loop (it serves desktop dialogs and
    // themes); Qt's own loop wakes itself once per batch of posted events instead of
    // once per event, which halves the system calls of a busy visit counter.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    // The offscreen platform has no notification area; Qt's tray icon warns about a
    // signal it lacks there. Standard error is the operator's error channel headless.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
      qputenv("QT_LOGGING_RULES", "qt.core.qobject.connect=false");
  }
  if (options.no_set_clock) platform::InstallNoSetClock(std::cerr);
  if (options.headless) HeadlessConsole::QuietQtMessages();

  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kProgramName));
  QApplication::setQuitOnLastWindowClosed(false);
  options.program_path = QCoreApplication::applicationFilePath().toStdString();
  InstallFontSubstitutes();
  DefaultErrorDisplay().SetHeadless(options.headless);
  HeadlessConsole::InstallStopSignals();

  // Without the clock privilege the clock is set through the desktop's time service.
  // Never with --no-set-clock: then nothing talks to the system bus at all.
  if (!options.no_set_clock) {
    platform::Services desktop;
    desktop.desktop_clock = platform::SystemTimedatedClock();
    platform::Install(desktop);
  }

  std::unique_ptr<TimeServiceApp> service;
  try {
    service = std::make_unique<TimeServiceApp>(options, std::cout, std::cerr);
  } catch (const std::exception& e) {
    // A component that cannot start ends the program with its message.
    const std::string text = OneLine(MessageForDisplay(e.what()));
    std::cerr << kProgramName << ": " << text << std::endl;
    if (!options.headless) {
      QMessageBox::critical(nullptr, QString::fromLatin1(kProgramName),
                            QString::fromStdString(text));
    }
    return kExitStartFailed;
  }
  service->ReportChosenPorts();

  // The operator learns, in one line each on standard error and status panel 1, why
  // a set of the clock was refused and what stands in a set's way.
  ClockNotices notices;
  const auto tell = [&service](const std::string& line) {
    std::cerr << line << std::endl;
    service->Form1()->StatusBar1->Panels()[1].SetText(line);
  };
  SetClockSetListener([&notices, &tell](const ClockSetOutcome& outcome) {
    if (const auto line = notices.ForOutcome(outcome)) tell(*line);
  });
  if (!options.no_set_clock) {
    const platform::NtpActivity ntp = platform::Current().desktop_clock->Ntp();
    const std::string running =
        ntp == platform::NtpActivity::kUnknown ? platform::RunningNtpService() : "";
    if (const auto line = ClockNotices::ForNtp(ntp, running)) tell(*line);
  }
  if (const std::string& refusal = service->Form1()->ServeRefusal(); !refusal.empty()) {
    const std::string line = ClockNotices::ForRefusedServePort(options.serve_port, refusal);
    tell(line);
    if (!options.headless) {
      QMessageBox::warning(nullptr, QString::fromLatin1(kProgramName), QString::fromStdString(line));
    }
  }
  if (const std::string& refusal = service->Form1()->NtpServeRefusal(); !refusal.empty()) {
    tell(ClockNotices::ForRefusedNtpPort(options.ntp_serve_port,
                                         service->Form1()->NtpServeRefusalCode(), refusal));
  }
  std::unique_ptr<HeadlessConsole> console;
  if (options.headless) {
    console = std::make_unique<HeadlessConsole>(service.get());
    console->StartReading();
  }
  service->Start();
  const bool ended = service->Closed() || HeadlessConsole::StopRequested();
  const int status = ended ? 0 : QApplication::exec();
  console.reset();
  SetClockSetListener(nullptr);
  service.reset();
  return status;
}
