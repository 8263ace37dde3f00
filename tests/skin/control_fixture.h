#pragma once

// Shared pieces of the skinned-control tests: the application, the classic drawing,
// rendering a widget into a QImage, synthetic mouse input, and our skin in an engine.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <memory>

#include "skin/builtin_skin.h"
#include "skin/control_base.h"
#include "skin/skin_engine.h"
#include "support/qt/widget_app.h"

namespace control_test {

// A test whose widgets draw the classic way, with the application made first.
class ClassicTest : public ::testing::Test {
 protected:
  ClassicTest() {
    testing_support::EnsureWidgetApplication();
    SetVisualStylesForTesting(false);
  }
  ~ClassicTest() override { SetVisualStylesForTesting(std::nullopt); }
};

// w and its children rendered over a magenta background.
inline QImage Render(QWidget& w) {
  QImage image(w.size(), QImage::Format_ARGB32);
  image.fill(Qt::magenta);
  w.render(&image);
  return image;
}

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint at,
                      Qt::MouseButton button = Qt::LeftButton) {
  QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), button,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &event);
}

// A widget filled with one colour.
inline void Fill(QWidget& w, const QColor& color) {
  w.setAutoFillBackground(true);
  QPalette pal = w.palette();
  pal.setColor(QPalette::Window, color);
  w.setPalette(pal);
}

// An engine holding our skin "roviva".
inline std::unique_ptr<TSeSkinEngine> RovivaEngine() {
  auto engine = std::make_unique<TSeSkinEngine>();
  engine->ReadSkinStream(BuiltinSkinStream());
  return engine;
}

}  // namespace control_test
