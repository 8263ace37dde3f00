#pragma once

// The default display of errors and the wrapper every event handler runs through,
// so that no exception crosses the Qt event loop.
//
// In window mode an error is shown in a modal message box titled with the
// application's name. Boxes never stack: while one is open, further errors go to
// standard error and to OnNestedError (the main window's status panel 1), because
// a one-second timer firing inside the box's loop would otherwise open box after
// box. Headless, every error goes to standard error. GUI thread only.

#include <functional>
#include <iosfwd>
#include <string>

class ErrorDisplay {
 public:
  // Shows one box and returns when it is closed (title and text in UTF-8).
  using ShowBoxFn = std::function<void(const std::string& title, const std::string& text)>;

  // err must outlive the display.
  explicit ErrorDisplay(std::ostream& err);

  void SetHeadless(bool headless) { headless_ = headless; }
  bool Headless() const { return headless_; }
  // Replaces the modal QMessageBox (tests).
  void SetShowBox(ShowBoxFn show_box) { show_box_ = std::move(show_box); }
  bool BoxOpen() const { return box_open_; }

  // Shows message with the period rule applied.
  void Show(const std::string& message);

  // Receives errors that arrive while a box is open; called only when assigned.
  std::function<void(const std::string& text)> OnNestedError;

 private:
  void WriteToStandardError(const std::string& text);

  std::ostream& err_;
  ShowBoxFn show_box_;
  bool headless_ = false;
  bool box_open_ = false;
};

// The message as the error display shows it: a period is appended when the last
// character sorts after '.' (so "Read Timeout" gets one, "done." and "" do not).
// Compared bytewise: any non-ASCII last character counts as after '.'.
std::string MessageForDisplay(const std::string& message);

// The process-wide display the handlers use (writes to std::cerr).
ErrorDisplay& DefaultErrorDisplay();

// Runs handler; an exception that escapes it is shown by DefaultErrorDisplay() and
// the program goes on.
void RunGuarded(const std::function<void()>& handler);
