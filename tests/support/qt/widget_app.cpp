#include "support/qt/widget_app.h"

#include <QApplication>

namespace testing_support {

void EnsureWidgetApplication() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "widget_test";
  static char* argv[] = {name, nullptr};
  // Kept until the process ends: destroying it among other static objects at exit
  // can run after Qt's own statics are gone.
  new QApplication(argc, argv);
}

}  // namespace testing_support
