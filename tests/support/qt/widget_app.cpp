#include "support/qt/widget_app.h"

#include <QApplication>

namespace testing_support {

void EnsureWidgetApplication() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "widget_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
}

}  // namespace testing_support
