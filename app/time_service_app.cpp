#include "app/time_service_app.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <initializer_list>
#include <ostream>

#include "app/error_display.h"
#include "app/form1.h"
#include "app/form2.h"
#include "app/form3.h"
#include "platform/qt/message_window.h"
#include "skin/skin_status_bar.h"

TimeServiceApp::TimeServiceApp(const ProgramOptions& options, std::ostream& out, std::ostream& err)
    : options_(options), out_(out), err_(err) {
  form1_ = std::make_unique<TForm1>(options_);
  form2_ = std::make_unique<TForm2>();
  form3_ = std::make_unique<TForm3>();
  form1_->SetCompanions(form2_.get(), form3_.get());
  if (options_.headless) {
    // Without a display the windows keep their state (shown, placed, sized) but are
    // never drawn: painting them offscreen would cost every visit its largest part.
    const std::initializer_list<QWidget*> forms{form1_.get(), form2_.get(), form3_.get()};
    for (QWidget* form : forms) {
      form->setAttribute(Qt::WA_DontShowOnScreen);
      form->setUpdatesEnabled(false);
    }
    // Each line is written and flushed as it is logged: a reader sees it at once,
    // also while a handler waits on the network inside the event loop (a flush
    // put off until the loop is idle would wait for the end of that exchange).
    form1_->OnLogLine = [this](const std::string& line) { out_ << line << std::endl; };
    if (!form1_->NtpSummary().empty()) {
      ntp_summary_timer_ = std::make_unique<QTimer>();
      ntp_summary_timer_->setInterval(kNtpSummaryIntervalMs);
      QObject::connect(ntp_summary_timer_.get(), &QTimer::timeout, [this] { WriteNtpSummary(); });
      ntp_summary_timer_->start();
    }
  }
  // An error that arrives while an error box is open shows in status panel 1.
  DefaultErrorDisplay().OnNestedError = [this](const std::string& text) {
    form1_->StatusBar1->Panels()[1].SetText(text);
  };
  // Closing the main window ends the program, whatever other windows are open.
  // A close that comes before the loop runs (a command handled in a pump of the
  // first show) is remembered: quitting then would be lost.
  form1_->OnClose = [this] {
    closed_ = true;
    QCoreApplication::quit();
  };
  // Failures that leave a socket notification (an asynchronous socket error, for
  // instance) are shown as a handler's are.
  platform::SetExceptionHandler(
      [](const std::exception& error) { DefaultErrorDisplay().Show(error.what()); });
}

TimeServiceApp::~TimeServiceApp() {
  ntp_summary_timer_.reset();
  // Nothing may reach the windows while they go.
  DefaultErrorDisplay().OnNestedError = nullptr;
  platform::SetExceptionHandler(nullptr);
  if (form1_) {
    form1_->OnClose = nullptr;
    form1_->OnLogLine = nullptr;
  }
  form3_.reset();
  form2_.reset();
  form1_.reset();
}

void TimeServiceApp::Start() { form1_->show(); }

void TimeServiceApp::ReportChosenPorts() {
  // Port 0 asks the system for a free port; whoever started us needs to know it.
  if (options_.serve_port == 0) {
    out_ << "serving RFC 868 time on port " << form1_->ServePort() << std::endl;
  }
  if (options_.ntp_serve_port == 0 && form1_->NtpServePort() != 0) {
    out_ << "serving SNTP time on port " << form1_->NtpServePort() << std::endl;
  }
  if (options_.visit_port == 0) {
    out_ << "counting visits on port " << form1_->VisitPort() << std::endl;
  }
}

void TimeServiceApp::WriteNtpSummary() {
  const std::string line = form1_->NtpSummary();
  if (!line.empty()) out_ << line << std::endl;
}

void TimeServiceApp::RunCommandLine(const std::string& line) {
  if (form1_->Commands.Run(line) == CommandTable::Result::kUnknown) {
    std::string name = line;
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
    err_ << "unknown command: " << name << std::endl;
  }
}
