/*
 * Formats error messages and sends them to a modal box or to a stream, and wraps handlers so that
 * exceptions escaping them end up there. A flag set around the modal call sends errors raised
 * during it to the stream instead.
 */
#include "app/error_display.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <exception>
#include <iostream>

#include "net/id_exception.h"

std::string MessageForDisplay(const std::string& message) {
  // The cast to unsigned char makes non-ASCII bytes compare as values above 127, so they get a
  // period too.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

ErrorDisplay::ErrorDisplay(std::ostream& err) : err_(err) {}

void ErrorDisplay::WriteToStandardError(const std::string& text) {
  // One line per error, whatever line breaks the message holds.
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    line += c == '\n' ? ' ' : c;
  }
  err_ << line << std::endl;
}

void ErrorDisplay::Show(const std::string& message) {
  const std::string text = MessageForDisplay(message);
  if (headless_) {
    WriteToStandardError(text);
    return;
  }
  if (box_open_) {
    WriteToStandardError(text);
    if (OnNestedError) OnNestedError(text);
    return;
  }
  const std::string title = QCoreApplication::applicationName().toStdString();
  // The guard clears the flag even when the box call throws, so a later error can open a box
  // again.
  struct BoxOpen {
    bool& flag;
    explicit BoxOpen(bool& f) : flag(f) { flag = true; }
    ~BoxOpen() { flag = false; }
  } open(box_open_);
  if (show_box_) {
    show_box_(title, text);
  } else {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
  }
}

ErrorDisplay& DefaultErrorDisplay() {
  static ErrorDisplay display(std::cerr);
  return display;
}

void RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const EIdWaitAbandoned&) {
    // The program is ending and the handler's wait gave up: nothing to tell.
  } catch (const std::exception& e) {
    DefaultErrorDisplay().Show(e.what());
  } catch (...) {
    // An exception not derived from std::exception carries no text, so a fixed message is shown in
    // its place.
    DefaultErrorDisplay().Show("Unknown exception");
  }
}
