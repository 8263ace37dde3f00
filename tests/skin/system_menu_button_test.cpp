// System-menu caption buttons of both object families draw the icon of the window
// their copy is bound to.

#include <gtest/gtest.h>

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>

#include "skin/skin_object.h"
#include "support/qt/widget_app.h"

namespace {

// One test parameter: name becomes the instantiation's suffix, and make builds a fresh sbaSysMenu
// button for each fixture, so no state carries over between rows.
struct SysMenuRow {
  const char* name;
  std::function<std::unique_ptr<TSeSkinObject>()> make;  // an sbaSysMenu button
};

// Made before any widget of a fixture.
struct WidgetApp {
  WidgetApp() { testing_support::EnsureWidgetApplication(); }
};

// The window is given a solid red 16x16 icon before the button exists. The button is only placed
// here and is not yet bound to window_, so the test can paint it both unbound and bound.
class SystemMenuButtonTest : public ::testing::TestWithParam<SysMenuRow>, private WidgetApp {
 protected:
  SystemMenuButtonTest() {
    QPixmap red(16, 16);
    red.fill(Qt::red);
    window_.setWindowIcon(QIcon(red));
    button_ = GetParam().make();
    button_->SetBounds({4, 2, 24, 22});
  }
  // Paints onto a 32x32 white canvas, so every pixel the button does not touch stays white and any
  // red can only come from the icon.
  QImage Paint() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    button_->Paint(p);
    return image;
  }
  QWidget window_;
  std::unique_ptr<TSeSkinObject> button_;
};

// The first Paint runs before SetControl and checks that an unbound button leaves (8,6) white.
// After binding, points 2 and 12 pixels in from the bounds' corner (4,2) must be red, and (2,2),
// left of the object, must stay white.
TEST_P(SystemMenuButtonTest, DrawsTheWindowIconAtItsTopLeftCorner) {
  EXPECT_EQ(Paint().pixelColor(8, 6), QColor(Qt::white)) << "unbound: no window, no icon";
  button_->SetControl(&window_);
  const QImage image = Paint();
  EXPECT_EQ(image.pixelColor(4 + 2, 2 + 2), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(4 + 12, 2 + 12), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white)) << "left of the object";
}

// Runs the one test for each family. The name lambda turns a row into a suffix such as
// .../SystemButton.
INSTANTIATE_TEST_SUITE_P(
    Families, SystemMenuButtonTest,
    ::testing::Values(SysMenuRow{"SystemButton",
                                 [] {
                                   // Built as its concrete type so Action can be set before it is
                                   // converted to the base pointer that the fixture owns.
                                   auto b = std::make_unique<TSeSystemButton>();
                                   b->Action = sbaSysMenu;
                                   return std::unique_ptr<TSeSkinObject>(std::move(b));
                                 }},
                      SysMenuRow{"SysButtonSkinObject",
                                 [] {
                                   auto b = std::make_unique<TSeSysButtonSkinObject>();
                                   b->Action = sbaSysMenu;
                                   return std::unique_ptr<TSeSkinObject>(std::move(b));
                                 }}),
    [](const ::testing::TestParamInfo<SysMenuRow>& info) { return std::string(info.param.name); });

}  // namespace
