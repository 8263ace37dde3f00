// Radio buttons in group boxes, the check box's state cycle, and the group box frame.

#include <QKeyEvent>

#include "control_fixture.h"
#include "skin/skin_check_box.h"
#include "skin/skin_group_box.h"
#include "skin/skin_radio_button.h"

namespace {

using control_test::ClassicTest;
using control_test::Render;
using control_test::SendMouse;

// Fixture: two group boxes in one window, three radios in box_ and a single radio other_ checked
// in other_box_. Each radio in box_ appends its index to clicks_ when OnClick fires.
class RadioInGroupBoxTest : public ClassicTest {
 protected:
  RadioInGroupBoxTest() {
    box_ = new TSeSkinGroupBox(&window_);
    other_box_ = new TSeSkinGroupBox(&window_);
    for (int i = 0; i < 3; ++i) {
      radios_[i] = new TSeSkinRadioButton(box_);
      // Rows at y = 16, 40 and 64, 20 high, so the three radios never overlap.
      radios_[i]->setGeometry(24, 16 + 24 * i, 57, 20);
      radios_[i]->OnClick = [this, i] { clicks_.push_back(i); };
    }
    other_ = new TSeSkinRadioButton(other_box_);
    other_->SetChecked(true);
  }
  QWidget window_;
  TSeSkinGroupBox* box_;
  TSeSkinGroupBox* other_box_;
  TSeSkinRadioButton* radios_[3];
  TSeSkinRadioButton* other_;
  std::vector<int> clicks_;
};

TEST_F(RadioInGroupBoxTest, CheckingOneUnchecksTheOtherTwoButNotAnotherParent) {
  // Picks in the order 0, 2, 1. After each pick exactly the picked radio is checked, and other_
  // stays checked because it sits under a different parent.
  for (int pick : {0, 2, 1}) {
    SendMouse(radios_[pick], QEvent::MouseButtonPress, {5, 5});
    SendMouse(radios_[pick], QEvent::MouseButtonRelease, {5, 5});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(radios_[i]->Checked(), i == pick) << pick << " " << i;
    EXPECT_TRUE(other_->Checked());
  }
  // One OnClick per pick, in pick order.
  EXPECT_EQ(clicks_, (std::vector<int>{0, 2, 1}));
}

TEST_F(RadioInGroupBoxTest, SpaceChecksAndLoadingRunsNoHandler) {
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
  // Space checks only on key release; the press alone leaves the radio unchecked.
  QCoreApplication::sendEvent(radios_[1], &down);
  EXPECT_FALSE(radios_[1]->Checked());
  QCoreApplication::sendEvent(radios_[1], &up);
  EXPECT_TRUE(radios_[1]->Checked());
  // Checked while RadioLoading is set, radios_[2] still unchecks radios_[1], yet clicks_ gains no
  // entry for 2.
  radios_[2]->RadioLoading = true;
  radios_[2]->SetChecked(true);
  EXPECT_FALSE(radios_[1]->Checked());
  EXPECT_EQ(clicks_, std::vector<int>{1});
}

// Focus that comes back with window activation leaves the radio unchecked; tab focus checks it and
// fires OnClick once.
TEST_F(RadioInGroupBoxTest, KeyboardFocusChecksButTheWindowsActivationDoesNot) {
  QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(radios_[0], &back);
  EXPECT_FALSE(radios_[0]->Checked());
  QFocusEvent tab(QEvent::FocusIn, Qt::TabFocusReason);
  QCoreApplication::sendEvent(radios_[0], &tab);
  EXPECT_TRUE(radios_[0]->Checked());
  EXPECT_EQ(clicks_, std::vector<int>{0});
}

TEST_F(RadioInGroupBoxTest, DefaultsAndMarkPlacement) {
  TSeSkinRadioButton r;
  EXPECT_EQ(r.size(), QSize(98, 20));
  EXPECT_EQ(r.Caption(), "RadioButton");
  EXPECT_TRUE(r.Transparent());
  EXPECT_EQ(r.Performance(), kspDoubleBuffer);
  // A 13 by 13 mark at y = 3 in a 20 pixel row, that is (20 - 13) / 2 with integer division; the
  // text starts 5 pixels past the mark, at 18.
  EXPECT_EQ(r.MarkRect(), QRect(0, 3, 13, 13));
  EXPECT_EQ(r.TextArea().left(), 13 + 5);
  r.Alignment = ktaRightJustify;
  // Right justified, the mark moves to 98 - 13 = 85 and the text runs from 2 up to 80, again 5
  // pixels short of the mark.
  EXPECT_EQ(r.MarkRect(), QRect(98 - 13, 3, 13, 13));
  EXPECT_EQ(r.TextArea().left(), 2);
  EXPECT_EQ(r.TextArea().right() + 1, 98 - 13 - 5);
}

TEST_F(RadioInGroupBoxTest, SkinnedMarkTakesTheSkinsSize) {
  auto engine = control_test::RovivaEngine();
  radios_[0]->SetSkinEngine(engine.get());
  ASSERT_TRUE(radios_[0]->IsSkinned());
  // The skinned mark takes its size from the skin, 14 by 14 instead of the classic 13 by 13.
  EXPECT_EQ(radios_[0]->MarkRect().size(), QSize(14, 14));
  const QImage classic = Render(*radios_[1]);
  const QImage skinned = Render(*radios_[0]);
  // The classic mark of radios_[1] is compared with the same 13 by 13 spot on the skinned
  // radios_[0].
  EXPECT_NE(classic.copy(radios_[1]->MarkRect()), skinned.copy(QRect(0, 3, 13, 13)));
}

// One row: whether grayed is allowed, the state before a click and the state expected after it.
struct CycleRow {
  bool allow_grayed;
  TCheckBoxState from;
  TCheckBoxState to;
};

class CheckBoxCycleTest : public ClassicTest, public ::testing::WithParamInterface<CycleRow> {};

TEST_P(CheckBoxCycleTest, AClickMovesToTheNextState) {
  const CycleRow& row = GetParam();
  TSeSkinCheckBox box;
  box.AllowGrayed = row.allow_grayed;
  box.SetState(row.from);
  int clicks = 0;
  box.OnClick = [&] { ++clicks; };
  SendMouse(&box, QEvent::MouseButtonPress, {3, 10});
  SendMouse(&box, QEvent::MouseButtonRelease, {3, 10});
  EXPECT_EQ(box.State(), row.to);
  EXPECT_EQ(box.Checked(), row.to == cbChecked);
  EXPECT_EQ(clicks, 1);
}

// Without AllowGrayed, the state toggles between unchecked and checked; with it, the cycle runs
// unchecked, grayed, checked, unchecked.
INSTANTIATE_TEST_SUITE_P(States, CheckBoxCycleTest,
                         ::testing::Values(CycleRow{false, cbUnchecked, cbChecked},
                                           CycleRow{true, cbUnchecked, cbGrayed},
                                           CycleRow{true, cbChecked, cbUnchecked},
                                           CycleRow{false, cbChecked, cbUnchecked},
                                           CycleRow{true, cbGrayed, cbChecked}));

// Each of the three states draws a different mark, while the caption area stays pixel for pixel
// the same.
TEST_F(ClassicTest, CheckBoxMarkShowsItsState) {
  TSeSkinCheckBox box;
  const QImage unchecked = Render(box);
  box.SetChecked(true);
  const QImage checked = Render(box);
  box.SetState(cbGrayed);
  const QImage grayed = Render(box);
  const QRect mark = box.MarkRect();
  EXPECT_NE(unchecked.copy(mark), checked.copy(mark));
  EXPECT_NE(checked.copy(mark), grayed.copy(mark));
  // The caption beside the mark stays as it was.
  const QRect text = box.TextArea();
  EXPECT_EQ(unchecked.copy(text), checked.copy(text));
}

class GroupBoxTest : public ClassicTest {
 protected:
  // A 200 by 80 box with no caption unless a test sets one.
  GroupBoxTest() { box_.resize(200, 80); }
  TSeSkinGroupBox box_;
};

TEST_F(GroupBoxTest, WithoutCaptionTheTopLineHasNoGap) {
  const QImage image = Render(box_);
  const int top = box_.FrameRect().top();
  // Up to the right side, whose shadow line crosses the top line.
  for (int x = box_.FrameRect().left(); x < box_.FrameRect().right() - 1; ++x) {
    // Classic etched top line: a highlight row with a shadow row just above it.
    ASSERT_EQ(image.pixelColor(x, top), se_classic::kBtnHighlight) << x;
    ASSERT_EQ(image.pixelColor(x, top - 1), se_classic::kBtnShadow) << x;
  }
}

TEST_F(GroupBoxTest, CaptionCutsTheTopLine) {
  box_.SetCaption("      ");  // blanks: only the gap shows
  const QImage image = Render(box_);
  const QRect c = box_.CaptionRect();
  // The caption rectangle begins 3 pixels before the caption margin: 12 - 3 = 9 here, and 30 - 3 =
  // 27 in the test below.
  EXPECT_EQ(c.left(), 12 - 3);
  const int top = box_.FrameRect().top();
  // The line is still drawn at x = 5, before the gap, and 3 pixels past the caption's right edge.
  EXPECT_EQ(image.pixelColor(5, top), se_classic::kBtnHighlight);
  EXPECT_EQ(image.pixelColor(c.right() + 3, top), se_classic::kBtnHighlight);
  // Over the caption's width the shadow row is missing, which is the gap.
  for (int x = c.left(); x <= c.right(); ++x) {
    ASSERT_NE(image.pixelColor(x, top - 1), se_classic::kBtnShadow) << x;
  }
}

TEST_F(GroupBoxTest, RectanglesFollowTheCaptionHeight) {
  const int h = QFontMetrics(box_.font()).height();
  // The frame is inset by 3 on the left, right and bottom, and its top sits at the middle of a
  // caption line plus one. For example, a font height of 16 gives a frame from (3, 9) to (197, 77)
  // and a client area starting at y = 16.
  EXPECT_EQ(box_.FrameRect(), QRect(QPoint(3, h / 2 + 1), QPoint(200 - 3, 80 - 3)));
  EXPECT_EQ(box_.ClientRect().top(), h);
  box_.SetCaptionMargin(30);
  box_.SetCaption("x");
  EXPECT_EQ(box_.CaptionRect().left(), 27);
}

TEST_F(GroupBoxTest, SkinnedFrameAndCaptionComeFromTheSkin) {
  auto engine = control_test::RovivaEngine();
  box_.SetCaption("自动校时设置");
  const QImage classic = Render(box_);
  box_.SetSkinEngine(engine.get());
  ASSERT_TRUE(box_.IsSkinned());
  // The skin changes the rendering of the whole box compared with the classic drawing.
  EXPECT_NE(Render(box_), classic);
}

}  // namespace
