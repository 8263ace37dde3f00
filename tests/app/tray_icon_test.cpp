/*
 * Tests TTrayIcon against a fake notification area. Each fixture builds a QWidget that owns a tray
 * component and records the component's mouse and cycle callbacks as strings and frame numbers.
 * For the fixture's whole life, platform::ScopedTray routes tray calls to the fake. The fake logs
 * every add, modify and delete call, and it can post mouse messages or desktop activations to the
 * component's hidden window, which PumpMessages then delivers. Tests call Loaded before anything
 * reaches the tray, advance the animation by firing the cycle timer's timeout themselves, and
 * compare images only after converting both sides to one pixel format.
 */
#include "app/tray_icon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/tray_images.h"
#include "platform/qt/message_window.h"
#include "support/qt/fake_tray.h"
#include "support/qt/msg_pump.h"

namespace {

using platform::TrayActivation;

// Converts to ARGB32 so that two images compare pixel by pixel, even when the component and
// PaintClockFrame hand back different formats.
QImage Normalised(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// Concatenates piece times times; zero or a negative count gives an empty string.
std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Names a button for the recorded event strings; the trailing return covers values outside the
// three enumerators.
const char* ButtonName(TMouseButton button) {
  switch (button) {
    case mbLeft:
      return "left";
    case mbRight:
      return "right";
    case mbMiddle:
      return "middle";
  }
  return "?";
}

// Maps a button to the shift flag that must be set while it is down; anything that is neither left
// nor right is treated as middle.
TShiftState ButtonState(TMouseButton button) {
  return button == mbLeft ? ssLeft : button == mbRight ? ssRight : ssMiddle;
}

// A window with a tray icon over a fake notification area. The component is the
// window's child, as on the main window; its events are written to events_.
class TrayIconTest : public ::testing::Test {
 protected:
  // The application is never destroyed: a QApplication torn down by exit handlers
  // crashes in Qt's input-device clean-up once windows have been shown.
  static void SetUpTestSuite() {
    // Each derived fixture's suite set-up runs this again, so an existing application is reused
    // rather than created twice.
    if (QCoreApplication::instance()) return;
    // argc and argv are static because QApplication keeps references to them for as long as it
    // lives; the application itself is never deleted, for the reason given above.
    static int argc = 1;
    static char name[] = "tray_icon_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }

  // window_ is declared before tray_, so it is built first and can be the component's parent; from
  // then on the window owns the component.
  TrayIconTest() : window_(std::make_unique<QWidget>()), tray_(new TTrayIcon(window_.get())) {
    window_->resize(200, 100);
    // Besides recording, the click handler checks that the component passes itself as the sender.
    tray_->OnClick = [this](QObject* sender) {
      EXPECT_EQ(sender, tray_);
      events_.push_back("click");
    };
    tray_->OnDblClick = [this](QObject*) { events_.push_back("dblclick"); };
    // Each handler appends a fixed-form string, so tests can compare whole sequences such as "down
    // left", "click", "up left".
    tray_->OnMouseDown = [this](QObject*, TMouseButton button, TShiftState shift, int, int) {
      EXPECT_TRUE(shift & ButtonState(button)) << "the pressed button is in the shift state";
      events_.push_back(std::string("down ") + ButtonName(button));
    };
    tray_->OnMouseUp = [this](QObject*, TMouseButton button, TShiftState shift, int, int) {
      EXPECT_TRUE(shift & ButtonState(button));
      events_.push_back(std::string("up ") + ButtonName(button));
    };
    tray_->OnMouseMove = [this](QObject*, TShiftState, int, int) { events_.push_back("move"); };
    // Records the frame index the component reports, so animation tests compare index sequences.
    tray_->OnCycle = [this](QObject*, int current) { cycles_.push_back(current); };
  }

  ~TrayIconTest() override {
    // Closes any menu a test opened before the window and its component are freed.
    menu_.hide();
    window_.reset();  // frees the component while the fake is installed
  }

  // The main window's settings of its instance.
  void SetUpLikeTheMainWindow() {
    // IconList is a raw pointer. images_ is declared before window_, and the destructor frees
    // window_ first, so the list outlives the component.
    tray_->IconList = images_.get();
    // 400 ms is the interval the animation tests later read back from the timer.
    tray_->SetCycleInterval(400);
    tray_->SetHint("时间服务器");
    tray_->SetShowHint(true);
    tray_->SetIcon(CreateTrayIcon1Icon());
    // menu_ is a fixture member, so this pointer stays valid for as long as the component exists.
    tray_->PopupMenu = &menu_;
    tray_->MinimizeToTray = true;
  }

  // Posts the activations' mouse messages as the desktop would and delivers them.
  void Activate(std::initializer_list<TrayActivation> activations) {
    // Posts every activation first, stopping the test at the first one the fake refuses, then
    // delivers them all in one pump, as a burst from the desktop would arrive.
    for (TrayActivation activation : activations) {
      ASSERT_TRUE(fake_.Activate(tray_->Window(), kTrayIconId, activation));
    }
    platform::PumpMessages();
  }

  // One step of the animation, as the timer's expiry gives it.
  void Step() {
    // Emits the timer's timeout signal by name through the meta-object system, so exactly one
    // frame advances at once without waiting for the interval; the const_cast is there because
    // CycleTimer returns a const pointer.
    ASSERT_TRUE(QMetaObject::invokeMethod(const_cast<QTimer*>(tray_->CycleTimer()), "timeout"));
  }

  // Declared first, so the fake exists before use_fake_ installs it and is destroyed after
  // everything that could still call it.
  FakeTray fake_;
  platform::ScopedTray use_fake_{&fake_};
  std::unique_ptr<TImageList> images_ = CreateImageList1();
  QMenu menu_;
  std::unique_ptr<QWidget> window_;
  // Raw pointer into window_'s children; it dangles once window_ is reset.
  TTrayIcon* tray_;  // owned by window_
  std::vector<std::string> events_;
  std::vector<int> cycles_;
};

// ---- The record ------------------------------------------------------------------

TEST_F(TrayIconTest, LoadedAddsTheIconWithTheRecordsFields) {
  SetUpLikeTheMainWindow();
  // No tray call happens at construction or at property setup; only Loaded adds the icon.
  EXPECT_EQ(fake_.Icon(tray_->Window()), nullptr) << "nothing enters the tray before Loaded";
  tray_->Loaded();

  const FakeTray::Call* icon = fake_.Icon(tray_->Window());
  ASSERT_NE(icon, nullptr);
  // The record's fields are compared with fixed values. szTip carries the hint because
  // SetShowHint(true) was called during setup.
  EXPECT_EQ(icon->data.cbSize, 88u);
  EXPECT_EQ(icon->data.hWnd, tray_->Window());
  EXPECT_EQ(icon->data.uID, 1u);
  EXPECT_EQ(icon->data.uFlags, 7u);
  EXPECT_EQ(icon->data.uCallbackMessage, 0x800u);
  EXPECT_EQ(icon->data.szTip, "时间服务器");
  // The first clock frame is the icon that CreateTrayIcon1Icon gave.
  EXPECT_EQ(Normalised(icon->image), Normalised(PaintClockFrame(0)));
  EXPECT_TRUE(tray_->IconVisible());
}

TEST_F(TrayIconTest, PropertiesAddChangeAndDeleteTheIcon) {
  tray_->Loaded();
  // Loaded issues an add followed by a modify, so the last two entries of the call log are
  // checked.
  const size_t loaded = fake_.calls.size();
  ASSERT_GE(loaded, 2u);
  EXPECT_EQ(fake_.calls[loaded - 2].message, platform::kNimAdd);
  EXPECT_EQ(fake_.calls[loaded - 1].message, platform::kNimModify);

  struct Row {
    const char* name;
    std::function<void(TTrayIcon*)> change;
    uint32_t message;
    bool present_after;
  };
  // Each row changes one property and expects exactly one call of the given kind, plus the icon's
  // presence afterwards. Row order matters: the "IconVisible true" row re-adds what the "false"
  // row removed, and the two DesignPreview rows pair up the same way.
  const std::vector<Row> rows = {
      {"Hint", [](TTrayIcon* t) { t->SetHint("新提示"); }, platform::kNimModify, true},
      {"ShowHint", [](TTrayIcon* t) { t->SetShowHint(true); }, platform::kNimModify, true},
      {"Icon", [](TTrayIcon* t) { t->SetIcon(CreateTrayIcon1Icon()); }, platform::kNimModify, true},
      {"IconVisible false", [](TTrayIcon* t) { t->SetIconVisible(false); }, platform::kNimDelete,
       false},
      {"IconVisible true", [](TTrayIcon* t) { t->SetIconVisible(true); }, platform::kNimAdd, true},
      {"DesignPreview false", [](TTrayIcon* t) { t->SetDesignPreview(false); },
       platform::kNimDelete, false},
      {"DesignPreview true", [](TTrayIcon* t) { t->SetDesignPreview(true); }, platform::kNimAdd,
       true},
  };
  for (const Row& row : rows) {
    const size_t before = fake_.calls.size();
    row.change(tray_);
    // ASSERT rather than EXPECT, so a row that made no call stops before calls.back() reads a
    // stale entry.
    ASSERT_EQ(fake_.calls.size(), before + 1) << row.name;
    EXPECT_EQ(fake_.calls.back().message, row.message) << row.name;
    EXPECT_TRUE(fake_.calls.back().result) << row.name;
    EXPECT_EQ(fake_.Icon(tray_->Window()) != nullptr, row.present_after) << row.name;
  }
  // A preview switches the icon without touching IconVisible.
  EXPECT_TRUE(tray_->IconVisible());
  EXPECT_TRUE(tray_->ShowHint());
  // The tip still shows the hint from the first row, because no later row changed it.
  EXPECT_EQ(fake_.Icon(tray_->Window())->data.szTip, "新提示");
}

TEST_F(TrayIconTest, LoadedWithIconVisibleFalseKeepsTheIconOut) {
  tray_->SetIconVisible(false);
  tray_->Loaded();
  // Hidden from the start: Loaded makes no add call at all.
  EXPECT_EQ(fake_.Icon(tray_->Window()), nullptr);
  EXPECT_FALSE(tray_->IconVisible());
}

TEST_F(TrayIconTest, DestroyingTheComponentRemovesTheIcon) {
  tray_->Loaded();
  // The handle is kept before the reset, since tray_ dangles afterwards.
  const platform::WindowHandle window = tray_->Window();
  ASSERT_NE(fake_.Icon(window), nullptr);

  window_.reset();  // the window frees the component it owns

  EXPECT_EQ(fake_.Icon(window), nullptr);
  ASSERT_FALSE(fake_.calls.empty());
  // The last call logged is the delete issued while the component was destroyed, and the fake
  // reports it as successful.
  EXPECT_EQ(fake_.calls.back().message, platform::kNimDelete);
  EXPECT_TRUE(fake_.calls.back().result);
  EXPECT_FALSE(platform::IsWindow(window)) << "the hidden window goes with the component";
}

// Row for the tip test: the hint, whether ShowHint is on, and the szTip expected in the record.
struct TipRow {
  const char* name;
  std::string hint;
  bool show_hint;
  std::string tip;
};

class TrayTipTest : public TrayIconTest, public ::testing::WithParamInterface<TipRow> {};

TEST_P(TrayTipTest, TipIsTheHintCutTo63Characters) {
  tray_->Loaded();
  tray_->SetHint(GetParam().hint);
  tray_->SetShowHint(GetParam().show_hint);
  // With show_hint false the record's tip is empty, while the Hint property still returns the full
  // text.
  EXPECT_EQ(tray_->Hint(), GetParam().hint) << "the property keeps the whole hint";
  ASSERT_NE(fake_.Icon(tray_->Window()), nullptr);
  EXPECT_EQ(fake_.Icon(tray_->Window())->data.szTip, GetParam().tip);
}

// 63 is kept whole, 100 ASCII letters are cut to 63, and 70 Chinese characters are cut to 63
// characters rather than 63 bytes, so the cut counts characters.
INSTANTIATE_TEST_SUITE_P(
    Hints, TrayTipTest,
    ::testing::Values(TipRow{"shown", "时间服务器", true, "时间服务器"},
                      TipRow{"not shown", "时间服务器", false, ""}, TipRow{"empty", "", true, ""},
                      TipRow{"exactly 63", Repeat("a", 63), true, Repeat("a", 63)},
                      TipRow{"100 ASCII", Repeat("a", 100), true, Repeat("a", 63)},
                      TipRow{"70 Chinese", Repeat("时", 70), true, Repeat("时", 63)}),
    [](const ::testing::TestParamInfo<TipRow>& info) {
      // Test names may only hold letters, digits and underscores, so spaces become underscores.
      std::string name = info.param.name;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

// ---- Mouse messages --------------------------------------------------------------------

TEST_F(TrayIconTest, DoubleClickGivesDownClickUpDoubleClickUpWithOneClick) {
  SetUpLikeTheMainWindow();
  tray_->Loaded();
  // The desktop reports the first click of a double click as a Trigger.
  Activate({TrayActivation::kTrigger, TrayActivation::kDoubleClick});
  // The double click adds a second "up left" but no second "click": the expected sequence has
  // exactly one click.
  EXPECT_EQ(events_,
            (std::vector<std::string>{"down left", "click", "up left", "dblclick", "up left"}));
}

// Row for the mouse test: raw messages to post, the component's LeftPopup and Enabled settings,
// the menu's auto-popup property, the expected events and whether the menu ends up visible.
struct MouseRow {
  const char* name;
  std::vector<uint32_t> messages;
  bool left_popup;
  bool enabled;
  bool auto_popup;
  std::vector<std::string> events;
  bool menu_opens;
};

class TrayMouseTest : public TrayIconTest, public ::testing::WithParamInterface<MouseRow> {};

TEST_P(TrayMouseTest, MouseMessagesRaiseTheirEventsAndOpenTheMenu) {
  const MouseRow& row = GetParam();
  // The menu gets an item so it has something to show when it opens.
  menu_.addAction(QString::fromUtf8("显示"));
  tray_->PopupMenu = &menu_;
  tray_->LeftPopup = row.left_popup;
  tray_->Enabled = row.enabled;
  // The auto-popup switch is read from a dynamic property on the menu, set here per row.
  menu_.setProperty(kAutoPopupProperty, row.auto_popup);
  tray_->Loaded();
  for (uint32_t message : row.messages) {
    ASSERT_TRUE(fake_.PostMouse(tray_->Window(), kTrayIconId, message));
  }
  // All of a row's messages are queued before a single pump delivers them in order.
  platform::PumpMessages();
  EXPECT_EQ(events_, row.events);
  EXPECT_EQ(menu_.isVisible(), row.menu_opens);
  if (row.menu_opens) {
    // When it opens the menu, the component records itself on it under kPopupComponentProperty.
    EXPECT_EQ(menu_.property(kPopupComponentProperty).value<QObject*>(), tray_);
  }
}

using M = std::vector<uint32_t>;
using E = std::vector<std::string>;
// A right click opens the menu only with auto popup, and a left click only with LeftPopup; the
// middle button never opens it. A lone release still raises "up left" but no click, right and
// middle double clicks raise nothing, and a disabled component raises nothing for any message.
INSTANTIATE_TEST_SUITE_P(
    Messages, TrayMouseTest,
    ::testing::Values(
        MouseRow{"right", M{platform::kWmRButtonDown, platform::kWmRButtonUp}, false, true, true,
                 E{"down right", "up right"}, true},
        MouseRow{"right without auto popup", M{platform::kWmRButtonDown, platform::kWmRButtonUp},
                 false, true, false, E{"down right", "up right"}, false},
        MouseRow{"left", M{platform::kWmLButtonDown, platform::kWmLButtonUp}, false, true, true,
                 E{"down left", "click", "up left"}, false},
        MouseRow{"left with LeftPopup", M{platform::kWmLButtonDown, platform::kWmLButtonUp}, true,
                 true, true, E{"down left", "click", "up left"}, true},
        MouseRow{"middle", M{platform::kWmMButtonDown, platform::kWmMButtonUp}, false, true, true,
                 E{"down middle", "up middle"}, false},
        MouseRow{"move", M{platform::kWmMouseMove}, false, true, true, E{"move"}, false},
        MouseRow{"release without press", M{platform::kWmLButtonUp}, false, true, true,
                 E{"up left"}, false},
        MouseRow{"other buttons' double clicks",
                 M{platform::kWmRButtonDblClk, platform::kWmMButtonDblClk}, false, true, true, E{},
                 false},
        MouseRow{"disabled",
                 M{platform::kWmLButtonDown, platform::kWmLButtonUp, platform::kWmRButtonDown,
                   platform::kWmLButtonDblClk},
                 false, false, true, E{}, false}),
    [](const ::testing::TestParamInfo<MouseRow>& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        // Apostrophes are replaced as well, because of the "other buttons' double clicks" row.
        if (c == ' ' || c == '\'') c = '_';
      }
      return name;
    });

TEST_F(TrayIconTest, DoubleClickRunsTheMenusDefaultItemOnlyWhenTheMenuIsRightButtonOnly) {
  struct Row {
    const char* name;
    bool left_popup;
    bool auto_popup;
    bool has_default;
    int runs;
  };
  // Only the first row runs the default item; LeftPopup, a missing default and no auto popup each
  // leave it unrun.
  const std::vector<Row> rows = {
      {"default item", false, true, true, 1},
      {"no default item", false, true, false, 0},
      {"LeftPopup", true, true, true, 0},
      {"no auto popup", false, false, true, 0},
  };
  // Two actions: the first may be made the default, and exit is counted to show that a double
  // click never runs an item that is not the default.
  QAction* first = menu_.addAction(QString::fromUtf8("显示"));
  QAction* exit = menu_.addAction(QString::fromUtf8("退出"));
  int first_runs = 0;
  int exit_runs = 0;
  QObject::connect(first, &QAction::triggered, [&] { ++first_runs; });
  QObject::connect(exit, &QAction::triggered, [&] { ++exit_runs; });
  tray_->PopupMenu = &menu_;
  tray_->Loaded();
  for (const Row& row : rows) {
    // The component and menu are reused across rows, so the counters restart for each row.
    first_runs = exit_runs = 0;
    tray_->LeftPopup = row.left_popup;
    menu_.setProperty(kAutoPopupProperty, row.auto_popup);
    // nullptr clears the default action for the "no default item" row.
    menu_.setDefaultAction(row.has_default ? first : nullptr);
    ASSERT_TRUE(fake_.PostMouse(tray_->Window(), kTrayIconId, platform::kWmLButtonDblClk));
    platform::PumpMessages();
    EXPECT_EQ(first_runs, row.runs) << row.name;
    EXPECT_EQ(exit_runs, 0) << row.name;
  }
}

TEST_F(TrayIconTest, HandlerThatFreesTheComponentEndsTheMessage) {
  struct Row {
    const char* name;
    std::vector<uint32_t> messages;
    bool free_on_click;  // else on the right button's press
    std::vector<std::string> events;
  };
  // Each row frees the window from inside a handler, either in OnClick after the left press or in
  // OnMouseDown on the right press; the expected events stop there, with no "up" after the free.
  const std::vector<Row> rows = {
      {"OnClick", {platform::kWmLButtonDown, platform::kWmLButtonUp}, true, {"down left"}},
      {"OnMouseDown right",
       {platform::kWmRButtonDown, platform::kWmRButtonUp},
       false,
       {"down right"}},
  };
  for (const Row& row : rows) {
    // A fresh window for each row, because the handler destroys it; the fixture's window_ is not
    // used here.
    auto window = std::make_unique<QWidget>();
    auto* tray = new TTrayIcon(window.get());
    std::vector<std::string> events;
    // Captures window by reference, so the reset inside the handler frees the window and the
    // component it owns.
    tray->OnMouseDown = [&](QObject*, TMouseButton button, TShiftState, int, int) {
      events.push_back(std::string("down ") + ButtonName(button));
      if (button == mbRight && !row.free_on_click) window.reset();
    };
    tray->OnMouseUp = [&](QObject*, TMouseButton button, TShiftState, int, int) {
      events.push_back(std::string("up ") + ButtonName(button));
    };
    if (row.free_on_click) tray->OnClick = [&](QObject*) { window.reset(); };
    tray->PopupMenu = &menu_;
    tray->Loaded();
    // The handle is taken now, because tray is freed during the pump.
    const platform::WindowHandle handle = tray->Window();
    for (uint32_t message : row.messages) {
      ASSERT_TRUE(fake_.PostMouse(handle, kTrayIconId, message)) << row.name;
    }
    platform::PumpMessages();
    EXPECT_EQ(window, nullptr) << row.name;
    EXPECT_EQ(events, row.events) << row.name;
    // The freed component took its icon out of the tray.
    EXPECT_EQ(fake_.Icon(handle), nullptr) << row.name;
    EXPECT_FALSE(menu_.isVisible()) << row.name << ": no menu for a freed component";
  }
}

TEST_F(TrayIconTest, ExceptionsFromHandlersAreReportedAndTheComponentGoesOn) {
  std::vector<std::string> reported;
  // Collects each reported exception's what() text in the order reported.
  platform::SetExceptionHandler(
      [&](const std::exception& error) { reported.push_back(error.what()); });
  SetUpLikeTheMainWindow();
  tray_->Loaded();
  // Set after the fixture's handlers, replacing only click and cycle; OnMouseDown and OnMouseUp
  // still record.
  tray_->OnClick = [](QObject*) { throw std::runtime_error("click failed"); };
  tray_->OnCycle = [](QObject*, int) { throw std::runtime_error("cycle failed"); };
  tray_->SetCycleIcons(true);
  Step();
  Activate({TrayActivation::kTrigger});
  Activate({TrayActivation::kContext});
  platform::SetExceptionHandler(nullptr);

  // The cycle error comes first because Step runs before the activations. After the click throws
  // there is no "up left", yet the context activation that follows still raises its press and
  // release.
  EXPECT_EQ(reported, (std::vector<std::string>{"cycle failed", "click failed"}));
  // The animation timer keeps running after OnCycle has thrown.
  EXPECT_TRUE(tray_->CycleTimer()->isActive());
  EXPECT_EQ(events_, (std::vector<std::string>{"down left", "down right", "up right"}));
}

TEST_F(TrayIconTest, HiddenWindowAgreesToEndTheSession) {
  // The hidden window answers the end-of-session query with 1.
  EXPECT_EQ(platform::SendWindowMessage(tray_->Window(), platform::kWmQueryEndSession, 0, 0), 1);
}

// ---- Animation ---------------------------------------------------------------------------

TEST_F(TrayIconTest, AnimationStartsAtTheFirstImageAndAlternates) {
  SetUpLikeTheMainWindow();
  tray_->Loaded();
  EXPECT_FALSE(tray_->CycleTimer()->isActive()) << "the timer is off until the first visit";
  tray_->SetCycleIcons(true);
  EXPECT_TRUE(tray_->CycleTimer()->isActive());
  EXPECT_EQ(tray_->CycleTimer()->interval(), 400);

  std::vector<QImage> shown;
  for (int step = 0; step < 3; ++step) {
    // With two images in the list, the steps show frames 0, 1 and then 0 again.
    Step();
    shown.push_back(Normalised(fake_.Icon(tray_->Window())->image));
  }
  EXPECT_EQ(cycles_, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(shown[0], Normalised(PaintClockFrame(0)));
  EXPECT_EQ(shown[1], Normalised(PaintClockFrame(1)));
  EXPECT_EQ(shown[2], Normalised(PaintClockFrame(0)));
  EXPECT_NE(shown[0], shown[1]) << "the two frames must look different";

  // A new visit while image 1 is next starts again from the first image.
  tray_->SetCycleIcons(true);
  // After the restart the next frame is 0, not the 1 that was due.
  Step();
  EXPECT_EQ(cycles_, (std::vector<int>{0, 1, 0, 0}));
}

TEST_F(TrayIconTest, AnimationRunsOnItsTimerEvery400Ms) {
  SetUpLikeTheMainWindow();
  tray_->Loaded();
  // Re-set here so the test states what it counts; it records exactly as the fixture's handler
  // does.
  tray_->OnCycle = [&](QObject*, int current) { cycles_.push_back(current); };
  tray_->SetCycleIcons(true);
  // The pace is the timer's interval; wall-clock gaps on a loaded machine say nothing.
  EXPECT_EQ(tray_->CycleTimer()->interval(), 400);
  EXPECT_TRUE(tray_->CycleTimer()->isActive());
  // Lets real timer events run for up to 5000 ms until three cycles arrive; only the order of the
  // first three is checked.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return cycles_.size() >= 3; }, 5000));
  EXPECT_EQ(std::vector<int>(cycles_.begin(), cycles_.begin() + 3), (std::vector<int>{0, 1, 0}));
}

TEST_F(TrayIconTest, StoppingLeavesTheLastImageShown) {
  SetUpLikeTheMainWindow();
  tray_->Loaded();
  tray_->SetCycleIcons(true);
  Step();
  Step();  // image 1 is shown
  tray_->SetCycleIcons(false);
  EXPECT_FALSE(tray_->CycleTimer()->isActive());
  // After stopping, the component's Icon and the tray record both hold frame 1, the last one
  // stepped to.
  EXPECT_EQ(Normalised(tray_->Icon().pixmap(16, 16).toImage()), Normalised(PaintClockFrame(1)));
  EXPECT_EQ(Normalised(fake_.Icon(tray_->Window())->image), Normalised(PaintClockFrame(1)));
}

TEST_F(TrayIconTest, TimerRunsOnlyWithCycleIconsAndANonZeroInterval) {
  struct Row {
    bool cycle;
    uint32_t interval;
    bool active;
    int timer_interval;
  };
  // With cycling on, an interval of 0 leaves the timer off. Cycling off stops the timer but keeps
  // its interval. 0xFFFFFFFF becomes the largest int a QTimer interval holds, while CycleInterval
  // still reports the unsigned value that was set.
  const std::vector<Row> rows = {
      {true, 0, false, 0},
      {true, 400, true, 400},
      {false, 400, false, 400},
      {true, 0xFFFFFFFFu, true, 0x7FFFFFFF},
  };
  for (const Row& row : rows) {
    tray_->SetCycleInterval(row.interval);
    tray_->SetCycleIcons(row.cycle);
    EXPECT_EQ(tray_->CycleTimer()->isActive(), row.active) << row.interval;
    EXPECT_EQ(tray_->CycleTimer()->interval(), row.timer_interval) << row.interval;
    EXPECT_EQ(tray_->CycleInterval(), row.interval);
  }
}

TEST_F(TrayIconTest, StepWithoutImagesChangesNothing) {
  tray_->SetIcon(CreateTrayIcon1Icon());
  tray_->Loaded();
  tray_->SetCycleInterval(400);
  tray_->SetCycleIcons(true);
  Step();  // no IconList
  // A 16-by-16 list with no images, so the second Step meets an empty list rather than none.
  TImageList empty(16, 16);
  tray_->IconList = &empty;
  Step();
  // Neither step calls OnCycle, and the icon stays on the one CreateTrayIcon1Icon gave.
  EXPECT_TRUE(cycles_.empty());
  EXPECT_EQ(Normalised(fake_.Icon(tray_->Window())->image), Normalised(PaintClockFrame(0)));
}

TEST_F(TrayIconTest, RestoringDoesNotStopTheAnimation) {
  SetUpLikeTheMainWindow();
  window_->show();
  tray_->Loaded();
  tray_->HideToTray();
  tray_->SetCycleIcons(true);  // a visit
  tray_->RestoreFromTray();    // "显示"
  // Restoring the window leaves both the CycleIcons flag and the timer as they were.
  EXPECT_TRUE(tray_->CycleIcons());
  EXPECT_TRUE(tray_->CycleTimer()->isActive());
  Step();
  EXPECT_EQ(cycles_, std::vector<int>{0});
}

// ---- Hiding and restoring ------------------------------------------------------------------

class TrayHideTest : public TrayIconTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TrayHideTest, HideToTrayAndRestoreFromTray) {
  const bool tray_available = GetParam();
  // Whether the fake offers a notification area; without one the window has nowhere to hide to.
  fake_.available = tray_available;
  SetUpLikeTheMainWindow();
  window_->show();
  tray_->Loaded();

  tray_->HideToTray();
  if (tray_available) {
    EXPECT_FALSE(window_->isVisible());
  } else {
    // Nowhere to come back from: the window is minimised instead of hidden.
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->isMinimized());
  }
  // The icon stays in the tray whether or not the window could be hidden.
  EXPECT_NE(fake_.Icon(tray_->Window()), nullptr) << "the icon stays";

  tray_->RestoreFromTray();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->isMinimized());
  EXPECT_NE(fake_.Icon(tray_->Window()), nullptr);
}

TEST_P(TrayHideTest, MinimisingHidesToTheTrayWhenAsked) {
  const bool tray_available = GetParam();
  fake_.available = tray_available;
  SetUpLikeTheMainWindow();
  window_->show();
  tray_->Loaded();

  window_->showMinimized();
  platform::PumpMessages();
  // The window is still visible only when there is no tray, because minimising then does not hide
  // it.
  EXPECT_EQ(window_->isVisible(), !tray_available);
  EXPECT_TRUE(window_->isMinimized());
  EXPECT_NE(fake_.Icon(tray_->Window()), nullptr);
  // Minimising makes an add call, which is the last one logged.
  EXPECT_EQ(fake_.calls.back().message, platform::kNimAdd) << "minimising adds the icon";

  tray_->RestoreFromTray();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->isMinimized());
}

INSTANTIATE_TEST_SUITE_P(NotificationArea, TrayHideTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "present" : "absent";
                         });

// No SetUpLikeTheMainWindow, so MinimizeToTray stays at its default and minimising makes no tray
// call.
TEST_F(TrayIconTest, MinimisingWithoutMinimizeToTrayOnlyMinimises) {
  window_->show();
  tray_->Loaded();
  const size_t calls = fake_.calls.size();
  window_->showMinimized();
  platform::PumpMessages();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(fake_.calls.size(), calls);
}

TEST_F(TrayIconTest, StartMinimizedHidesAndTheFirstRestoreShowsTheChildren) {
  // panel and button are shown along with the window; hidden is hidden before Loaded to show that
  // a restore leaves it alone.
  auto* panel = new QWidget(window_.get());
  auto* button = new QWidget(panel);
  auto* hidden = new QWidget(window_.get());
  hidden->hide();
  tray_->StartMinimized = true;
  tray_->Loaded();
  EXPECT_FALSE(window_->isVisible());
  // ChildrenShown stays false until a first restore has shown the children.
  EXPECT_FALSE(tray_->ChildrenShown());

  tray_->RestoreFromTray();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(button->isVisible());
  EXPECT_FALSE(hidden->isVisible()) << "a control hidden on purpose stays hidden";
  EXPECT_TRUE(tray_->ChildrenShown());

  tray_->HideToTray();
  EXPECT_FALSE(window_->isVisible());
  // A second hide and restore still shows the children.
  tray_->RestoreFromTray();
  EXPECT_TRUE(panel->isVisible());
}

// ---- Images ------------------------------------------------------------------------------

TEST_F(TrayIconTest, ImageList1HoldsTwoDistinct16PixelClockFrames) {
  std::unique_ptr<TImageList> list = CreateImageList1();
  ASSERT_EQ(list->Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const QImage frame = list->Image(i);
    EXPECT_EQ(frame.size(), QSize(16, 16)) << i;
    // A round face: opaque in the middle, transparent in the corners.
    EXPECT_EQ(qAlpha(frame.pixel(8, 3)), 255) << i;
    EXPECT_EQ(qAlpha(frame.pixel(0, 0)), 0) << i;
    EXPECT_EQ(qAlpha(frame.pixel(15, 15)), 0) << i;
  }
  EXPECT_NE(list->Image(0), list->Image(1));
  // Indexes out of range give null results: 2 is past the two frames, and -1 is below them.
  EXPECT_TRUE(list->Image(2).isNull());
  EXPECT_TRUE(list->GetIcon(-1).isNull());
}

}  // namespace
