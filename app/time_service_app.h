#pragma once

// The program's windows in start-up order: the main window (its components start
// and its create handler runs as it is built), the counter window, the About
// window; Start() shows the main window. In headless mode every log line is echoed
// to out, one per line, each flushed as it is written. Destroyed in reverse order.
// GUI thread only.

#include <iosfwd>
#include <memory>
#include <string>

#include "app/options.h"

class TForm1;
class TForm2;
class TForm3;
class QTimer;

class TimeServiceApp {
 public:
  // options and out must outlive the object. Throws what a component's start
  // throws (a port already taken, for instance).
  TimeServiceApp(const ProgramOptions& options, std::ostream& out, std::ostream& err);
  ~TimeServiceApp();

  // Shows the main window (its show handler runs first). Closing the main window
  // quits the application's event loop.
  void Start();
  // The main window has been closed: the program ends (also when this happened before
  // the event loop ran, in which case the caller must not start the loop).
  bool Closed() const { return closed_; }

  // For each server started on port 0, one line on out naming the port it got:
  // "serving RFC 868 time on port N", "serving SNTP time on port N", "counting
  // visits on port N".
  void ReportChosenPorts();

  // Headless, while the SNTP server serves: its counters, one line on out every
  // kNtpSummaryIntervalMs (never a line per request). WriteNtpSummary writes it now.
  static constexpr int kNtpSummaryIntervalMs = 60 * 60 * 1000;
  void WriteNtpSummary();

  // Runs one line typed on the console: a command of the main window's table; an
  // unknown one gets one line on err naming it.
  void RunCommandLine(const std::string& line);

  TForm1* Form1() const { return form1_.get(); }
  TForm2* Form2() const { return form2_.get(); }
  TForm3* Form3() const { return form3_.get(); }

 private:
  const ProgramOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<TForm1> form1_;
  std::unique_ptr<TForm2> form2_;
  std::unique_ptr<TForm3> form3_;
  bool closed_ = false;
  std::unique_ptr<QTimer> ntp_summary_timer_;
};
