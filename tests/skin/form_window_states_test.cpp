// The skinned form's window states that reach beyond its own window: minimise to the
// tray (the icon, and back with a click), the application minimised with it, and the
// size limits applied to every size change.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include "platform/qt/tray_service.h"
#include "skin/skin_form.h"
#include "support/qt/fake_tray.h"
#include "tests/skin/control_fixture.h"

namespace {

// Fixture: tray_ is declared before use_tray_, so it is built before use_tray_ takes its address
// and destroyed after it. The owner's title is expected as the tray tip, and the borderless form
// is loaded before the owner is shown.
class FormWindowStatesTest : public control_test::ClassicTest {
 protected:
  FormWindowStatesTest() : use_tray_(&tray_) {
    owner_.setGeometry(100, 100, 200, 120);
    owner_.setWindowTitle(QStringLiteral("服务器"));
    form_ = new TSeSkinForm(&owner_);
    form_->SetBorderStyle(kbsNone);
    form_->Loaded();
    owner_.show();
  }
  FakeTray tray_;
  platform::ScopedTray use_tray_;
  QWidget owner_;
  TSeSkinForm* form_;
};

TEST_F(FormWindowStatesTest, MinimiseToTrayAddsTheIconAndAClickBringsTheWindowBack) {
  // Turned off so that only the owner goes to the tray.
  form_->MinimizeApplication = false;
  form_->MinToTray();
  // Exactly one add call, whose tip is the owner's title, and the owner is hidden.
  ASSERT_EQ(tray_.calls.size(), 1u);
  const FakeTray::Call& add = tray_.calls[0];
  EXPECT_EQ(add.message, platform::kNimAdd);
  EXPECT_TRUE(add.result);
  EXPECT_EQ(add.data.hWnd, form_->TrayWindow());
  EXPECT_EQ(add.data.uCallbackMessage, 1388u);
  EXPECT_EQ(add.data.uFlags, platform::kNifMessage | platform::kNifIcon | platform::kNifTip);
  EXPECT_EQ(add.data.szTip, "服务器");
  EXPECT_FALSE(owner_.isVisible());

  // A right click does nothing; a left click restores and takes the icon away.
  ASSERT_TRUE(tray_.PostMouse(form_->TrayWindow(), add.data.uID, platform::kWmRButtonUp));
  QCoreApplication::processEvents();
  EXPECT_EQ(form_->WindowState(), kwsTray);
  ASSERT_TRUE(tray_.PostMouse(form_->TrayWindow(), add.data.uID, platform::kWmLButtonUp));
  QCoreApplication::processEvents();
  EXPECT_EQ(form_->WindowState(), kwsNormal);
  EXPECT_TRUE(owner_.isVisible());
  EXPECT_EQ(tray_.Icon(form_->TrayWindow(), add.data.uID), nullptr);
  EXPECT_EQ(tray_.calls.back().message, platform::kNimDelete);
}

// Deleting the form takes its tray icon away.
TEST_F(FormWindowStatesTest, TrayIconGoesWithTheComponent) {
  form_->MinToTray();
  const uint32_t id = tray_.calls.at(0).data.uID;
  const platform::WindowHandle window = form_->TrayWindow();
  ASSERT_NE(tray_.Icon(window, id), nullptr);
  delete form_;
  EXPECT_EQ(tray_.Icon(window, id), nullptr);
}

// With no tray available, nothing is sent to the tray and the owner is minimised but stays
// visible.
TEST_F(FormWindowStatesTest, WithoutANotificationAreaTheWindowIsMinimisedInstead) {
  tray_.available = false;
  form_->MinToTray();
  EXPECT_TRUE(tray_.calls.empty());
  EXPECT_TRUE(owner_.isVisible());
  EXPECT_TRUE(owner_.isMinimized());
}

// With the default MinimizeApplication, another shown window is minimised and restored along with
// the owner; with it off, only the owner is minimised.
TEST_F(FormWindowStatesTest, MinimizeApplicationMinimisesTheOtherWindowsToo) {
  QWidget other;
  other.show();
  ASSERT_TRUE(form_->MinimizeApplication);
  form_->Minimize();
  EXPECT_TRUE(owner_.isMinimized());
  EXPECT_TRUE(other.isMinimized());
  form_->Restore();
  EXPECT_FALSE(owner_.isMinimized());
  EXPECT_FALSE(other.isMinimized());

  form_->MinimizeApplication = false;
  form_->Minimize();
  EXPECT_TRUE(owner_.isMinimized());
  EXPECT_FALSE(other.isMinimized());
}

TEST_F(FormWindowStatesTest, SizeChangesAreClampedToTheLimits) {
  form_->Constraints.MinWidth = 120;
  form_->Constraints.MinHeight = 30;
  form_->Constraints.MaxWidth = 640;
  struct Row {
    QSize asked, got;
  } rows[] = {{{50, 20}, {120, 30}}, {{900, 90}, {640, 90}}, {{300, 200}, {300, 200}}};
  for (const Row& row : rows) {
    owner_.resize(row.asked);
    EXPECT_EQ(owner_.size(), row.got) << row.asked.width() << "x" << row.asked.height();
  }
  form_->Rollup();  // rolled up, the smallest size no longer holds
  EXPECT_LT(owner_.height(), 30);
}

}  // namespace
