#pragma once

// The headless console: reads commands from standard input, one a line, on a
// reader thread and runs each on the GUI thread through TimeServiceApp; end of
// input changes nothing. Also ends the event loop cleanly on SIGTERM and SIGINT.
// Create on the GUI thread after the QApplication; the app must outlive it.

#include <QObject>
#include <memory>

class QTimer;
class TimeServiceApp;

class HeadlessConsole : public QObject {
  Q_OBJECT

 public:
  explicit HeadlessConsole(TimeServiceApp* app);
  ~HeadlessConsole() override;

  // Starts reading standard input.
  void StartReading();

  // Installs the SIGTERM / SIGINT handlers; a signal quits the event loop
  // (exit status 0). Works in window mode as well.
  static void InstallStopSignals();
  // A stop signal has come (the caller must not start the event loop then).
  static bool StopRequested();

  // Keeps Qt's own debug, information and warning messages off standard error (the
  // offscreen platform's "does not support raise()", a missing XDG_RUNTIME_DIR ...),
  // which headless runs keep for the program's own messages; critical and fatal ones
  // still pass. Call before the QApplication is made.
  static void QuietQtMessages();

 private:
  struct Shared;
  TimeServiceApp* app_;
  std::shared_ptr<Shared> shared_;
};
