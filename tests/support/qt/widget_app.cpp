#include "support/qt/widget_app.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace testing_support {
namespace {

QApplication* g_application = nullptr;

// Destroys the application once every test has run, before the static objects
// of Qt and of the tests go (destroying it among them can touch what is gone).
class WidgetApplicationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete g_application;
    g_application = nullptr;
  }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new WidgetApplicationEnvironment);

}  // namespace

void EnsureWidgetApplication() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "widget_test";
  static char* argv[] = {name, nullptr};
  g_application = new QApplication(argc, argv);
}

}  // namespace testing_support
