// The main window's tray icon against the fake notification area: how the window
// sets it up, hiding and showing, the double click and the menu's commands.

#include <QAction>
#include <QMenu>

#include "app/form2.h"
#include "app/tray_icon.h"
#include "app/tray_images.h"
#include "form1_fixture.h"

namespace {

using form1_testing::Form1Test;

class TrayWindowTest : public Form1Test {
 protected:
  // Delivers a desktop activation of the icon and runs what it posted.
  void Activate(platform::TrayActivation activation) {
    // The fake tray finds the icon by its window and id, and false means no icon was registered
    // there.
    ASSERT_TRUE(tray_.Activate(Form1().TrayIcon1->Window(), kTrayIconId, activation));
    testing_support::PumpFor(20);
  }
  // The counter window up and the icon animating, as after a visit.
  void AsAfterAVisit() {
    app_->Form2()->show();
    Form1().TrayIcon1->SetCycleIcons(true);
  }
};

// The icon starts with its tooltip, a two-image list cycled every 400 ms but idle at start,
// minimising to the tray and a menu of show, separator and exit.
TEST_F(TrayWindowTest, WindowSetsUpItsIconAsDefined) {
  Start();
  TTrayIcon* icon = Form1().TrayIcon1;
  const FakeTray::Call* present = tray_.Icon(icon->Window());
  ASSERT_NE(present, nullptr);
  EXPECT_EQ(present->data.szTip, "时间服务器");
  EXPECT_FALSE(present->image.isNull());
  EXPECT_EQ(icon->IconList, Form1().ImageList1.get());
  EXPECT_EQ(icon->IconList->Count(), 2);
  EXPECT_EQ(icon->CycleInterval(), 400u);
  EXPECT_FALSE(icon->CycleIcons());
  EXPECT_TRUE(icon->MinimizeToTray);
  EXPECT_EQ(icon->PopupMenu.data(), Form1().PopupMenu1);
  const QList<QAction*> items = Form1().PopupMenu1->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text().toStdString(), "显示");
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2]->text().toStdString(), "退出");
}

TEST_F(TrayWindowTest, HideKeepsTheIconAndShowBringsTheWindowBack) {
  Start();
  // SeSkinButton3 hides the window into the tray. The icon stays registered, and the menu's first
  // item brings back the window and its children.
  Form1().SeSkinButton3->Click();
  EXPECT_FALSE(Form1().isVisible());
  EXPECT_NE(tray_.Icon(Form1().TrayIcon1->Window()), nullptr);
  Form1().N1->trigger();
  EXPECT_TRUE(Form1().isVisible());
  EXPECT_TRUE(Form1().TrayIcon1->ChildrenShown());
}

TEST_F(TrayWindowTest, DoubleClickRestoresStopsTheAnimationAndHidesTheCounter) {
  Start();
  Form1().SeSkinButton3Click();
  AsAfterAVisit();
  // Only the double click also stops the icon's cycling and hides the counter window; restoring
  // from the menu leaves both as they were.
  Activate(platform::TrayActivation::kDoubleClick);
  EXPECT_TRUE(Form1().isVisible());
  EXPECT_FALSE(Form1().TrayIcon1->CycleIcons());
  EXPECT_FALSE(app_->Form2()->isVisible());
}

TEST_F(TrayWindowTest, RestoringFromTheMenuLeavesTheAnimationAndCounterAlone) {
  Start();
  Form1().SeSkinButton3Click();
  AsAfterAVisit();
  Form1().N1->trigger();
  EXPECT_TRUE(Form1().isVisible());
  EXPECT_TRUE(Form1().TrayIcon1->CycleIcons());
  EXPECT_TRUE(app_->Form2()->isVisible());
}

TEST_F(TrayWindowTest, WithoutANotificationAreaHidingMinimises) {
  // With no notification area the hide falls back to minimising, and N1Click undoes it.
  tray_.available = false;
  Start();
  Form1().SeSkinButton3Click();
  EXPECT_TRUE(Form1().isMinimized());
  Form1().N1Click();
  EXPECT_FALSE(Form1().isMinimized());
  EXPECT_TRUE(Form1().isVisible());
}

TEST_F(TrayWindowTest, HeadlessCommandsHideShowAndQuit) {
  Start();
  // The console commands reach the same handlers. Exiting hides the window and writes nothing to
  // standard error.
  app_->RunCommandLine("隐藏窗体");
  EXPECT_FALSE(Form1().isVisible());
  app_->RunCommandLine("显示");
  EXPECT_TRUE(Form1().isVisible());
  app_->RunCommandLine("退出");
  EXPECT_FALSE(Form1().isVisible());
  EXPECT_EQ(err_.str(), "");
}

TEST_F(TrayWindowTest, IconLeavesTheTrayWithTheWindow) {
  Start();
  // The handle is taken first, since Form1 goes away with app_; resetting app_ must withdraw the
  // icon.
  const platform::WindowHandle window = Form1().TrayIcon1->Window();
  ASSERT_NE(tray_.Icon(window), nullptr);
  app_.reset();
  EXPECT_EQ(tray_.Icon(window), nullptr);
}

}  // namespace
