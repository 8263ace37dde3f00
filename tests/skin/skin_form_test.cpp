// The skinned form: skin binding and object choice, kbsNone, the skinned frame's client
// area, region and hit test, caption buttons, mouse routing, window states, gravitation
// and size limits.

#include "skin/skin_form.h"

#include <QPainter>

#include "control_fixture.h"
#include "skin/skin_object.h"
#include "support/qt/fake_tray.h"

namespace {

using control_test::ClassicTest;
using control_test::SendMouse;

// Fixture for TSeSkinForm. The form is a child of owner_, so owner_ deletes it. engine_ is
// declared before owner_ and so is destroyed after it, which means the engine outlives the form
// bound to it. The caption comes from the owner's window title.
class SkinFormTest : public ClassicTest {
 protected:
  SkinFormTest() {
    owner_.resize(300, 250);
    owner_.setWindowTitle(QStringLiteral("服务器"));
    form_ = new TSeSkinForm(&owner_);
  }
  // The border style is set before the engine is bound, and Loaded is called last, after both are
  // in place.
  void Bind(TSeBorderStyle style) {
    form_->SetBorderStyle(style);
    form_->SetSkinEngine(engine_.get());
    form_->Loaded();
  }
  std::vector<TSeSystemButton*> Buttons() {
    std::vector<TSeSystemButton*> out;
    // Walks the form's copy in pre-order and collects every TSeSystemButton, whether visible or
    // not.
    std::function<void(TSeSkinObject*)> walk = [&](TSeSkinObject* o) {
      if (auto* b = dynamic_cast<TSeSystemButton*>(o)) out.push_back(b);
      for (int i = 0; i < o->ChildCount(); ++i) walk(o->Child(i));
    };
    walk(form_->SkinCopy());
    return out;
  }
  // Returns the first button with that action, or null if the skin has none.
  TSeSystemButton* Button(TSeAction action) {
    for (TSeSystemButton* b : Buttons()) {
      if (b->Action == action) return b;
    }
    return nullptr;
  }

  std::unique_ptr<TSeSkinEngine> engine_ = control_test::RovivaEngine();
  QWidget owner_;
  TSeSkinForm* form_;
};

TEST_F(SkinFormTest, CreationDefaults) {
  EXPECT_TRUE(form_->Active);
  EXPECT_EQ(form_->Caption, "服务器");
  EXPECT_EQ(form_->BorderStyle(), kbsStandard);
  EXPECT_FALSE(form_->Animation.Enabled);
  EXPECT_EQ(form_->Animation.Time, 400);
  EXPECT_EQ(form_->Animation.Effect, keFade);
  EXPECT_EQ(form_->Blending.Value, 150);
  EXPECT_EQ(form_->BorderIcons.count(kbiHelp), 0u);
  // Six icons are on by default, and help is not one of them.
  EXPECT_EQ(form_->BorderIcons.size(), 6u);
  EXPECT_EQ(form_->Gravitation.Size, 20);
  EXPECT_TRUE(form_->Dragging.Moveable);
  EXPECT_EQ(form_->Shadow.Size, 4);
  EXPECT_EQ(form_->SkinObject(), "Form");
  EXPECT_EQ(form_->Version(), "3.1.3");
}

TEST_F(SkinFormTest, NoBorderTakesOnlyColourAndFont) {
  owner_.setFont(QFont("Noto Sans CJK SC", 20));
  // With kbsNone, the form is skinned but draws no frame. It takes only the skin's window colour
  // and a 12-pixel font, which replaces the owner's 20-point font.
  Bind(kbsNone);
  ASSERT_TRUE(form_->IsSkinned());
  EXPECT_FALSE(form_->HasSkinnedFrame());
  EXPECT_EQ(owner_.palette().color(QPalette::Window), QColor(0xF5, 0xF7, 0xFA));
  EXPECT_EQ(owner_.font().pixelSize(), 12);
  EXPECT_EQ(owner_.size(), QSize(300, 250));
  // With no frame, the client rectangle, the window region and the widget rectangle all coincide,
  // and there is no mask or margin.
  EXPECT_EQ(form_->ClientRect(), owner_.rect());
  EXPECT_EQ(form_->WindowRegion(), QRegion(owner_.rect()));
  EXPECT_TRUE(owner_.mask().isEmpty());
  EXPECT_EQ(owner_.contentsMargins(), QMargins());
  // Nothing of a frame is painted.
  QImage image(owner_.size(), QImage::Format_ARGB32);
  image.fill(Qt::magenta);
  QPainter p(&image);
  form_->PaintFrame(p);
  p.end();
  // (150, 5) is where a title bar would be drawn. The magenta there stays untouched.
  EXPECT_EQ(image.pixelColor(150, 5), QColor(Qt::magenta));
}

TEST_F(SkinFormTest, MissingSkinObjectFallsBackToTheFormObject) {
  // An unknown object name falls back to the skin's "Form" object, while a name the skin has
  // replaces it directly.
  form_->SetSkinObject("NoSuchObject");
  Bind(kbsNone);
  ASSERT_NE(form_->SkinCopy(), nullptr);
  EXPECT_EQ(form_->SkinCopy()->Name, "Form");
  form_->SetSkinObject("Button");  // a name the skin has is taken as it is
  EXPECT_EQ(form_->SkinCopy()->Name, "Button");
}

// A hand-built skin whose Form object has no client child makes the window take the object's own
// size, 123 x 77.
TEST_F(SkinFormTest, FormObjectWithoutClientFixesTheWindowSize) {
  TSeSkinEngine engine;
  auto form = std::make_unique<TSeSkinObject>();
  form->Name = "Form";
  form->Kind = skForm;
  form->SetBounds({0, 0, 123, 77});
  engine.SkinSource()->AddObject(std::move(form));
  form_->SetBorderStyle(kbsNone);
  form_->SetSkinEngine(&engine);
  EXPECT_EQ(owner_.size(), QSize(123, 77));
  // Unbinds before the local engine goes out of scope, since form_ lives on in the fixture.
  form_->SetSkinEngine(nullptr);
}

TEST_F(SkinFormTest, SkinnedFrameGivesTheClientAreaRegionAndMargins) {
  Bind(kbsStandard);
  ASSERT_TRUE(form_->HasSkinnedFrame());
  ASSERT_NE(form_->ClientObject(), nullptr);
  ASSERT_NE(form_->TitleObject(), nullptr);
  const QRect client = form_->ClientRect();
  // The client area starts at the left border width, 8, and below the 35-pixel title. The top
  // contents margin matches this because the frameless window paints its own frame.
  EXPECT_EQ(client.topLeft(), QPoint(8, 35));
  EXPECT_EQ(owner_.contentsMargins().top(), 35);
  EXPECT_TRUE(owner_.windowFlags().testFlag(Qt::FramelessWindowHint));
  // The client keeps its size: the window grew by the frame.
  EXPECT_EQ(owner_.height(), 250 + 35 + 8);
}

// Each row pairs a point with the area HitTest reports for it: the title, the side and bottom
// borders, the bottom-right corner, and the client area.
TEST_F(SkinFormTest, HitTestByObjectKind) {
  Bind(kbsStandard);
  const int w = owner_.width(), h = owner_.height();
  struct Row {
    QPoint at;
    TSeHitArea area;
  };
  for (Row row : {Row{{100, 15}, khtCaption}, Row{{2, 120}, khtLeft}, Row{{w - 3, 120}, khtRight},
                  Row{{150, h - 3}, khtBottom}, Row{{w - 2, h - 2}, khtBottomRight},
                  Row{{150, 150}, khtClient}}) {
    EXPECT_EQ(form_->HitTest(row.at), row.area) << row.at.x() << "," << row.at.y();
  }
  TSeSystemButton* close = Button(sbaClose);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(form_->HitTest({close->Left() + 5, close->Top() + 5}), khtMinButton);
  // With sizing and moving both off, border and caption points report khtClient, so they cannot be
  // dragged.
  form_->Dragging.Sizeable = false;
  form_->Dragging.Moveable = false;
  EXPECT_EQ(form_->HitTest({2, 120}), khtClient);
  EXPECT_EQ(form_->HitTest({100, 15}), khtClient);
}

TEST_F(SkinFormTest, EmptyBorderIconsHideEveryCaptionButton) {
  form_->BorderIcons.clear();
  Bind(kbsStandard);
  // The skin still has four caption buttons. With no border icons set, every one stays hidden in
  // each of the states 0, 2, 3 and 4.
  ASSERT_EQ(Buttons().size(), 4u);
  for (int state : {0, 2, 3, 4}) {
    form_->UpdateCaptionButtons(state);
    for (TSeSystemButton* b : Buttons()) EXPECT_FALSE(b->Visible) << b->Name << " " << state;
  }
}

TEST_F(SkinFormTest, CaptionButtonsByWindowState) {
  Bind(kbsStandard);
  struct Row {
    int state;
    bool close, restore, min, max;
  };
  // Close is shown in every state. Restore appears in states 2 and 3, minimize is hidden only in
  // 3, and maximize is shown only in 0 and 4.
  for (Row row : {Row{0, true, false, true, true}, Row{2, true, true, true, false},
                  Row{3, true, true, false, false}, Row{4, true, false, true, true}}) {
    form_->UpdateCaptionButtons(row.state);
    EXPECT_EQ(Button(sbaClose)->Visible, row.close) << row.state;
    EXPECT_EQ(Button(sbaRestore)->Visible, row.restore) << row.state;
    EXPECT_EQ(Button(sbaMinimize)->Visible, row.min) << row.state;
    EXPECT_EQ(Button(sbaMaximize)->Visible, row.max) << row.state;
  }
  // Without the maximize icon, the maximize button stays hidden in state 0 while minimize still
  // shows.
  form_->BorderIcons.erase(kbiMaximize);
  form_->UpdateCaptionButtons(0);
  EXPECT_FALSE(Button(sbaMaximize)->Visible);
  EXPECT_TRUE(Button(sbaMinimize)->Visible);
}

TEST_F(SkinFormTest, ClickOnTheCloseButtonAsksOnClose) {
  Bind(kbsStandard);
  owner_.show();
  int asked = 0;
  form_->OnClose = [&](QObject* sender, bool& allow) {
    EXPECT_EQ(sender, form_);
    ++asked;
    allow = false;
  };
  TSeSystemButton* close = Button(sbaClose);
  const QPoint on(close->Left() + 5, close->Top() + 5);
  // A press on the button followed by a release elsewhere is not a click, so OnClose is not asked.
  SendMouse(&owner_, QEvent::MouseButtonPress, on);
  SendMouse(&owner_, QEvent::MouseButtonRelease, {150, 150});  // released elsewhere
  EXPECT_EQ(asked, 0);
  SendMouse(&owner_, QEvent::MouseButtonPress, on);
  SendMouse(&owner_, QEvent::MouseButtonRelease, on);
  // A press and release on the button asks OnClose once with the form as sender. Since the handler
  // sets allow to false, the window stays visible.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(owner_.isVisible());
}

TEST_F(SkinFormTest, HoverTrackingEntersAndLeavesButtons) {
  Bind(kbsStandard);
  TSeSystemButton* close = Button(sbaClose);
  // TrackHover marks the button under the point as hot and clears the mark once the point leaves
  // it.
  form_->TrackHover({close->Left() + 5, close->Top() + 5});
  EXPECT_TRUE(close->ButtonHot);
  form_->TrackHover({150, 150});
  EXPECT_FALSE(close->ButtonHot);
}

TEST_F(SkinFormTest, MaximizeTwiceRestoresAndAHandlerMayRefuse) {
  Bind(kbsNone);
  owner_.setGeometry(40, 50, 200, 100);
  form_->StayOnTop();
  // Maximize saves the current geometry as RestoreRect and fills MaximizeRect. Calling it again
  // while maximized restores that geometry.
  form_->Maximize();
  EXPECT_EQ(form_->WindowState(), kwsMaximized);
  EXPECT_EQ(form_->RestoreRect(), QRect(40, 50, 200, 100));
  EXPECT_EQ(owner_.geometry(), form_->MaximizeRect());
  form_->Maximize();
  EXPECT_EQ(form_->WindowState(), kwsNormal);
  EXPECT_EQ(owner_.geometry(), QRect(40, 50, 200, 100));
  // A handler that sets allow to false leaves the window in its normal state.
  form_->OnMaximize = [](QObject*, bool& allow) { allow = false; };
  form_->Maximize();
  EXPECT_EQ(form_->WindowState(), kwsNormal);
}

TEST_F(SkinFormTest, RollUpAndBack) {
  Bind(kbsStandard);
  const QRect before = owner_.geometry();
  // Rolling up leaves only the 35-pixel title, and Restore brings back the earlier size.
  form_->Rollup();
  EXPECT_EQ(form_->WindowState(), kwsRollup);
  EXPECT_EQ(owner_.height(), 35);
  form_->Restore();
  EXPECT_EQ(form_->WindowState(), kwsNormal);
  EXPECT_EQ(owner_.size(), before.size());
}

TEST_F(SkinFormTest, TrayTipIsTheCaptionCutTo63Characters) {
  FakeTray tray;
  // ScopedTray installs the fake tray for the rest of this test.
  platform::ScopedTray use_tray(&tray);
  Bind(kbsNone);
  // With MinimizeApplication off, only this form goes to the tray.
  form_->MinimizeApplication = false;
  form_->Caption = std::string(40, 'a') + std::string(30, 'b');
  owner_.show();
  form_->MinToTray();
  EXPECT_EQ(form_->WindowState(), kwsTray);
  // The 70-character caption is cut to 63 characters: 40 'a' and 23 'b'.
  EXPECT_EQ(form_->TrayTip(), std::string(40, 'a') + std::string(23, 'b'));
  EXPECT_FALSE(owner_.isVisible());
  form_->Restore();
  EXPECT_TRUE(owner_.isVisible());
}

TEST_F(SkinFormTest, LimitsOfTheLargestSize) {
  Bind(kbsNone);
  form_->SetStayOnTop(true);
  // With the form kept on top and no constraints, the largest rectangle here is 10000 x 10000.
  // MaxWidth then caps its width at 640.
  EXPECT_EQ(form_->MaximizeRect(), QRect(0, 0, 10000, 10000));
  form_->Constraints.MaxWidth = 640;
  EXPECT_EQ(form_->MaximizeRect().width(), 640);
  form_->Constraints.MinHeight = 90;
  // ClampBounds raises a height of 20 to MinHeight 90 and cuts a width of 900 to MaxWidth 640.
  EXPECT_EQ(form_->ClampBounds(QRect(0, 0, 900, 20)).size(), QSize(640, 90));
}

struct GravityRow {
  QRect window;
  QRect expected;
};

class GravitateTest : public ::testing::TestWithParam<GravityRow> {};

TEST_P(GravitateTest, EdgesWithinTheSizeMeet) {
  // The window is snapped to the 800 x 600 area when an edge is within 20 pixels, with no shadow.
  // For example, a left edge at 15 goes to 0, 25 stays, and a right edge at 690 + 100 = 790 moves
  // the window to 700. A bottom edge at 595 moves it to 550, and the last row snaps two edges at
  // once.
  EXPECT_EQ(Gravitate(GetParam().window, QRect(0, 0, 800, 600), 20, 0), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, GravitateTest,
                         ::testing::Values(GravityRow{{15, 300, 100, 50}, {0, 300, 100, 50}},
                                           GravityRow{{25, 300, 100, 50}, {25, 300, 100, 50}},
                                           GravityRow{{690, 300, 100, 50}, {700, 300, 100, 50}},
                                           GravityRow{{300, 10, 100, 50}, {300, 0, 100, 50}},
                                           GravityRow{{300, 545, 100, 50}, {300, 550, 100, 50}},
                                           GravityRow{{-10, 560, 100, 50}, {0, 550, 100, 50}}));

TEST(GravitateShadowTest, RightEdgeIsTakenWithoutTheShadow) {
  // With a 4-pixel shadow, the right edge is taken as 690 + 104 - 4 = 790. That is within 20 of
  // 800, so the window moves to 700 and the shadow extends past the area.
  EXPECT_EQ(Gravitate(QRect(690, 300, 104, 54), QRect(0, 0, 800, 600), 20, 4),
            QRect(700, 300, 104, 54));
}

}  // namespace
