#pragma once

// The fixture of the main window's feature tests: the program's windows built on
// the offscreen platform with fake clock, time zone, privileges, registry and
// notification area, loopback hosts whose SNTP and RFC 868 ports are silent ones the
// fixture holds (a test that exercises a client points it at a fake server of its
// own), servers on ports of the system's choosing, and the error display captured
// instead of shown.

#include <gtest/gtest.h>

#include <QTimer>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/error_display.h"
#include "app/form1.h"
#include "app/look.h"
#include "app/options.h"
#include "app/std_controls.h"
#include "app/time_service_app.h"
#include "platform/qt/tray_service.h"
#include "skin/skin_button.h"
#include "skin/skin_radio_button.h"
#include "skin/skin_status_bar.h"
#include "support/fake_services.h"
#include "support/qt/fake_tray.h"
#include "support/qt/msg_pump.h"
#include "support/qt/widget_app.h"
#include "support/silent_ports.h"

namespace form1_testing {

inline constexpr const char* kLoopback = "127.0.0.1";

class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::EnsureWidgetApplication();
    options_.program_path = "/opt/chronode/bin/chronode";
    options_.no_autostart = true;
    options_.sntp_host = kLoopback;
    options_.sntp_port = silent_sntp_.Port();
    options_.time_host = kLoopback;
    options_.time_port = closed_time_.Port();
    options_.serve_port = 0;
    options_.visit_port = 0;
    options_.ntp_serve_port = 0;
    DefaultErrorDisplay().SetHeadless(false);
    DefaultErrorDisplay().SetShowBox(
        [this](const std::string&, const std::string& text) { shown_boxes_.push_back(text); });
  }
  void TearDown() override {
    app_.reset();
    DefaultErrorDisplay().SetShowBox(nullptr);
  }

  // Builds and shows the windows with options_ as they are now.
  TimeServiceApp& Start() {
    app_ = std::make_unique<TimeServiceApp>(options_, out_, err_);
    app_->Start();
    return *app_;
  }
  TForm1& Form1() { return *app_->Form1(); }

  std::vector<std::string> LogLines() { return Form1().Memo1->Lines(); }
  std::string Panel(int index) { return Form1().StatusBar1->Panels()[index].Text(); }

  testing_support::ScopedFakeServices fakes_;
  testing_support::SilentUdpPort silent_sntp_;
  testing_support::ClosedTcpPort closed_time_;
  FakeTray tray_;
  platform::ScopedTray tray_guard_{&tray_};
  ProgramOptions options_;
  std::ostringstream out_;
  std::ostringstream err_;
  std::vector<std::string> shown_boxes_;
  std::unique_ptr<TimeServiceApp> app_;
};

}  // namespace form1_testing
