// The skinned controls' behaviour that the windows rely on: the radio group rule,
// button clicks by mouse and key, status panel texts, the group box's caption gap.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/form2.h"
#include "skin/skin_button.h"
#include "skin/skin_engine.h"
#include "skin/skin_form.h"
#include "skin/skin_group_box.h"
#include "skin/skin_label.h"
#include "skin/skin_radio_button.h"
#include "skin/skin_status_bar.h"
#include "support/qt/widget_app.h"

namespace {

// buttons() is the left button for a press or move, so the move counts as a drag, and none for a
// release, because the button is already up by then.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at) {
  QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(w, &event);
}

// Makes the application before any widget member of a fixture is built; the pixel
// checks below are of the classic drawing.
struct WithApplication {
  // Inherited privately ahead of the fixture's own members, so its constructor runs before any
  // widget member is built.
  WithApplication() {
    testing_support::EnsureWidgetApplication();
    SetVisualStylesForTesting(false);
  }
};

// Runs during static initialisation, so visual styles are off even for the plain TEST cases that
// never construct WithApplication.
const bool kClassic = [] {
  SetVisualStylesForTesting(false);
  return true;
}();

// Three radio buttons share box_ as their parent, and one already-checked button sits under
// other_box_. That one shows whether the one-checked rule reaches across parents.
class RadioGroupTest : public ::testing::Test, private WithApplication {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      group_[i] = new TSeSkinRadioButton(&box_);
      // Each handler records its button's index, so the tests can see which checks ran a handler
      // and how many times.
      group_[i]->OnClick = [this, i] { clicks_.push_back(i); };
    }
    other_parent_ = new TSeSkinRadioButton(&other_box_);
    other_parent_->SetChecked(true);
  }

  QWidget box_;
  QWidget other_box_;
  TSeSkinRadioButton* group_[3];
  TSeSkinRadioButton* other_parent_;
  std::vector<int> clicks_;
};

TEST_F(RadioGroupTest, CheckingOneUnchecksTheOthersOfItsParentOnly) {
  group_[0]->SetChecked(true);
  group_[2]->SetChecked(true);
  EXPECT_FALSE(group_[0]->Checked());
  EXPECT_FALSE(group_[1]->Checked());
  EXPECT_TRUE(group_[2]->Checked());
  EXPECT_TRUE(other_parent_->Checked());
  // Each check ran its own click handler once; the unchecking ran none.
  EXPECT_EQ(clicks_, (std::vector<int>{0, 2}));
}

// Checking the button that is already checked, and unchecking it, must each leave the record at
// the single first click.
TEST_F(RadioGroupTest, CheckingTheCheckedOneOrUncheckingRunsNoHandler) {
  group_[1]->SetChecked(true);
  group_[1]->SetChecked(true);
  group_[1]->SetChecked(false);
  EXPECT_FALSE(group_[1]->Checked());
  EXPECT_EQ(clicks_, std::vector<int>{1});
}

// Buttons under the same parent with different GroupIndex values do not uncheck each other.
TEST_F(RadioGroupTest, AnotherGroupIndexIsAnotherGroup) {
  group_[2]->GroupIndex = 1;
  group_[0]->SetChecked(true);
  group_[2]->SetChecked(true);
  EXPECT_TRUE(group_[0]->Checked());
  EXPECT_TRUE(group_[2]->Checked());
}

// A release at x = 200, outside the 57-pixel width, cancels the press. Only a press and a release
// both inside check the button, and they run one click.
TEST_F(RadioGroupTest, AClickChecksAndAReleaseOutsideDoesNot) {
  group_[0]->resize(57, 20);
  SendMouse(group_[0], QEvent::MouseButtonPress, {5, 5});
  SendMouse(group_[0], QEvent::MouseButtonRelease, {200, 5});
  EXPECT_FALSE(group_[0]->Checked());
  SendMouse(group_[0], QEvent::MouseButtonPress, {5, 5});
  SendMouse(group_[0], QEvent::MouseButtonRelease, {5, 5});
  EXPECT_TRUE(group_[0]->Checked());
  EXPECT_EQ(clicks_, std::vector<int>{0});
}

class SkinButtonTest : public ::testing::Test, private WithApplication {
 protected:
  void SetUp() override {
    button_.resize(90, 25);
    button_.OnClick = [this] { ++clicks_; };
  }
  TSeSkinButton button_;
  int clicks_ = 0;
};

// The state is pressed between press and release, and back to normal after the click.
TEST_F(SkinButtonTest, PressAndReleaseInsideClicks) {
  SendMouse(&button_, QEvent::MouseButtonPress, {10, 10});
  EXPECT_EQ(button_.State(), kbsPressed);
  SendMouse(&button_, QEvent::MouseButtonRelease, {10, 10});
  EXPECT_EQ(button_.State(), kbsNormal);
  EXPECT_EQ(clicks_, 1);
}

// Dragging out shows the button as normal, and releasing there does not click. (89, 24) is the
// last pixel inside the 90 by 25 button, so moving back there shows it pressed again, and the
// release clicks.
TEST_F(SkinButtonTest, ReleaseOutsideDoesNotClickButMovingBackDoes) {
  SendMouse(&button_, QEvent::MouseButtonPress, {10, 10});
  SendMouse(&button_, QEvent::MouseMove, {120, 10});
  EXPECT_EQ(button_.State(), kbsNormal);
  SendMouse(&button_, QEvent::MouseButtonRelease, {120, 10});
  EXPECT_EQ(clicks_, 0);
  SendMouse(&button_, QEvent::MouseButtonPress, {10, 10});
  SendMouse(&button_, QEvent::MouseMove, {120, 10});
  SendMouse(&button_, QEvent::MouseMove, {89, 24});
  EXPECT_EQ(button_.State(), kbsPressed);
  SendMouse(&button_, QEvent::MouseButtonRelease, {89, 24});
  EXPECT_EQ(clicks_, 1);
}

// The space key clicks on release, not on press.
TEST_F(SkinButtonTest, SpaceClicksOnRelease) {
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
  QCoreApplication::sendEvent(&button_, &down);
  EXPECT_EQ(clicks_, 0);
  QCoreApplication::sendEvent(&button_, &up);
  EXPECT_EQ(clicks_, 1);
}

// Click with no handler assigned must not throw.
TEST_F(SkinButtonTest, UnassignedClickDoesNothing) {
  button_.OnClick = nullptr;
  EXPECT_NO_THROW(button_.Click());
}

// With the 2-pixel border the content rect is 2, 2, 535 - 4, 22 - 4. Panel 1 spans 2 + 10 = 12 to
// 312, and with border 0 it spans 10 to 310. At width 100, panel 2 would start at 310, past the
// content, so it is hidden. Panel 1 starts at 10 and stays visible even though it runs past the
// edge.
TEST(SkinStatusBarTest, PanelsAreLaidOutFromTheBorder) {
  testing_support::EnsureWidgetApplication();
  TSeSkinStatusBar bar;
  bar.resize(535, 22);
  bar.Panels().Add().SetWidth(10);
  bar.Panels().Add().SetWidth(300);
  EXPECT_EQ(bar.ContentRect(), QRect(2, 2, 531, 18));
  EXPECT_EQ(bar.Panels()[1].Left(), 12);
  EXPECT_EQ(bar.Panels()[1].Right(), 312);
  bar.SetBorderWidth(0);
  EXPECT_EQ(bar.Panels()[0].Left(), 0);
  EXPECT_EQ(bar.Panels()[1].Right(), 310);
  bar.resize(100, 22);  // a panel that starts past the content is hidden
  bar.Panels().Add().SetWidth(50);
  EXPECT_TRUE(bar.Panels()[1].Visible());
  EXPECT_FALSE(bar.Panels()[2].Visible());
}

// The magenta fill makes any pixel the widget leaves unpainted stand out from the colours it
// draws.
QImage Render(QWidget& w) {
  QImage image(w.size(), QImage::Format_ARGB32);
  image.fill(Qt::magenta);
  w.render(&image);
  return image;
}

TEST(SkinStatusBarTest, DrawsSunkenPanelFramesAndLeavesTheRestPlain) {
  testing_support::EnsureWidgetApplication();
  TSeSkinStatusBar bar;
  bar.resize(535, 22);
  bar.Panels().Add().SetWidth(10);
  bar.Panels().Add().SetWidth(300);
  // Panel 0 spans x 2..11 and panel 1 spans 12..311. So (2, 10) and (12, 2) are their left and top
  // edges, and (11, 10) and (311, 10) their right edges.
  const QImage image = Render(bar);
  // Panel frames: shadow at the top-left, highlight at the bottom-right.
  EXPECT_EQ(image.pixelColor(2, 10), se_classic::kBtnShadow);
  EXPECT_EQ(image.pixelColor(11, 10), se_classic::kBtnHighlight);
  EXPECT_EQ(image.pixelColor(12, 2), se_classic::kBtnShadow);
  EXPECT_EQ(image.pixelColor(311, 10), se_classic::kBtnHighlight);
  // The border ring and the bar beyond the panels are the face colour.
  EXPECT_EQ(image.pixelColor(0, 0), se_classic::kBtnFace);
  EXPECT_EQ(image.pixelColor(400, 10), se_classic::kBtnFace);
}

TEST(SkinButtonDrawingTest, PressedFaceLosesItsRaisedEdges) {
  testing_support::EnsureWidgetApplication();
  TSeSkinButton button;
  button.resize(90, 25);
  // Without focus the rendered edges depend only on the pressed state.
  button.setFocusPolicy(Qt::NoFocus);
  QImage normal = Render(button);
  EXPECT_EQ(normal.pixelColor(0, 0), se_classic::kBtnHighlight);
  EXPECT_EQ(normal.pixelColor(89, 24), QColor(Qt::black));
  EXPECT_EQ(normal.pixelColor(45, 3), se_classic::kButtonFace);
  SendMouse(&button, QEvent::MouseButtonPress, {10, 10});
  QImage pressed = Render(button);
  EXPECT_EQ(pressed.pixelColor(0, 0), se_classic::kBtnShadow);
  EXPECT_EQ(pressed.pixelColor(89, 24), se_classic::kBtnShadow);
}

TEST(SkinStatusBarTest, WidthIsClampedToMaxWidth) {
  testing_support::EnsureWidgetApplication();
  TSeSkinStatusBar bar;
  TSeStatusPanel& panel = bar.Panels().Add();
  panel.SetWidth(-5);
  EXPECT_EQ(panel.Width(), 0);
  panel.SetWidth(300);
  // Lowering the maximum cuts an existing width of 300 down to 120. A negative width became 0.
  panel.SetMaxWidth(120);
  EXPECT_EQ(panel.Width(), 120);
}

TEST(SkinStatusBarTest, TextTooWideEndsInDots) {
  testing_support::EnsureWidgetApplication();
  const QFontMetrics fm(QFont("Noto Sans CJK SC", 12));
  const QString text = QStringLiteral("与服务器的校时已经完成。");
  EXPECT_EQ(TSeSkinStatusBar::ShortenText(fm, text, 1000), text);
  const QString cut = TSeSkinStatusBar::ShortenText(fm, text, 60);
  EXPECT_TRUE(cut.endsWith("...")) << cut.toStdString();
  EXPECT_LE(fm.horizontalAdvance(cut), 60);
  // Adding back the next character before the dots must overflow 60 pixels, so the cut keeps the
  // longest prefix that fits.
  EXPECT_GT(fm.horizontalAdvance(cut.left(cut.size() - 3) + text[cut.size() - 3] + "..."), 60);
  // When not even one character fits, the result is the bare dots, even though they may be wider
  // than 2 pixels.
  EXPECT_EQ(TSeSkinStatusBar::ShortenText(fm, text, 2), "...");
}

TEST(SkinGroupBoxTest, EmptyCaptionLeavesNoGapInTheFrame) {
  testing_support::EnsureWidgetApplication();
  TSeSkinGroupBox box;
  box.resize(305, 105);
  EXPECT_EQ(box.CaptionRect().width(), 0);
  box.SetCaption("自动校时设置");
  // An empty caption has zero width, so the frame's top edge is unbroken. With a caption, the
  // caption rect starts at x = 9, and its width must exceed 6.
  EXPECT_EQ(box.CaptionRect().left(), 12 - 3);
  EXPECT_GT(box.CaptionRect().width(), 6);
  // Right and bottom edges 2 pixels in from the box's (exclusive) edges.
  EXPECT_EQ(box.FrameRect().right() + 1, 305 - 2);
  EXPECT_EQ(box.FrameRect().bottom() + 1, 105 - 2);
  // The frame is drawn except under the caption.
  QImage image(box.size(), QImage::Format_ARGB32);
  image.fill(Qt::magenta);
  box.render(&image);
  // The pixel at x = 6 on the top frame line lies left of the caption, so it must be painted. The
  // caption's centre must not carry the frame's highlight colour.
  const int y = box.FrameRect().top();
  EXPECT_NE(image.pixelColor(6, y), QColor(Qt::magenta));
  const int inside_caption = box.CaptionRect().center().x();
  EXPECT_NE(image.pixelColor(inside_caption, y), se_classic::kBtnHighlight);
}

TEST(SkinLabelTest, AutoSizeFollowsTheCaption) {
  testing_support::EnsureWidgetApplication();
  TSeSkinLabel label;
  label.SetCaption("1");
  const int narrow = label.width();
  label.SetCaption("12345");
  EXPECT_GT(label.width(), narrow);
  // With auto size off, a manual size of 60 by 19 survives a caption change.
  label.SetAutoSize(false);
  label.resize(60, 19);
  label.SetCaption("1");
  EXPECT_EQ(label.size(), QSize(60, 19));
}

// ---- The counter window --------------------------------------------------------------

class CounterWindowTest : public ::testing::Test, private WithApplication {
 protected:
  // Every reading of the animation clock is 20 ms after the one before.
  void UseSteppingClock() {
    // Each call returns the current value and then moves it 20 ms on, in nanoseconds. This makes
    // the frame count independent of real time.
    form2_.SeSkinForm1->AnimationClock = [this] {
      const int64_t t = now_ns_;
      now_ns_ += 20'000'000;
      return t;
    };
  }
  // Lets the animation's timer run until it is over.
  bool WaitForTheAnimation() {
    // Pumps events in slices of up to 10 ms until no animation is running. It gives up after 5
    // seconds and returns false, so a stuck animation fails the assertion instead of hanging the
    // test.
    QElapsedTimer deadline;
    deadline.start();
    while (form2_.SeSkinForm1->RunningAnimation() != nullptr && deadline.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return form2_.SeSkinForm1->RunningAnimation() == nullptr;
  }
  TForm2 form2_;
  int64_t now_ns_ = 0;
};

TEST_F(CounterWindowTest, TakesColourAndFontFromOurSkinWithoutAFrame) {
  TSeSkinForm* form = form2_.SeSkinForm1;
  EXPECT_EQ(form->SkinEngine(), form2_.SeSkinEngine1);
  ASSERT_TRUE(form->IsSkinned());
  EXPECT_FALSE(form->HasSkinnedFrame());
  EXPECT_EQ(form->SkinCopy()->Name, "Form");
  EXPECT_EQ(form2_.palette().color(QPalette::Window), QColor(0xF5, 0xF7, 0xFA));
  // 156 by 39 with an empty mask: the window is not clipped to a shape.
  EXPECT_EQ(form2_.size(), QSize(156, 39));
  EXPECT_TRUE(form2_.mask().isEmpty());
  // The count keeps its own look: "幼圆" 19 px in green, drawn built in.
  EXPECT_EQ(form2_.timecountshow->SkinEngine(), form2_.SeSkinEngine1);
  EXPECT_FALSE(form2_.timecountshow->IsSkinned());
  EXPECT_EQ(form2_.timecountshow->font().pixelSize(), 19);
  EXPECT_EQ(form2_.timecountshow->FontColor(), QColor(0, 128, 0));
}

// The fade runs on each show, not only the first. 500 ms at 20 ms per clock reading is 25 frames,
// and the window ends fully opaque.
TEST_F(CounterWindowTest, FadesInOverFiveHundredMillisecondsEachTimeItIsShown) {
  UseSteppingClock();
  for (int shown = 0; shown < 2; ++shown) {
    form2_.show();
    ASSERT_NE(form2_.SeSkinForm1->RunningAnimation(), nullptr);
    EXPECT_EQ(form2_.SeSkinForm1->RunningAnimation()->Effect(), keFade);
    ASSERT_TRUE(WaitForTheAnimation());
    // 500 ms at 20 ms a frame.
    EXPECT_EQ(form2_.SeSkinForm1->LastAnimationFrames(), 25);
    EXPECT_EQ(form2_.windowOpacity(), 1.0);
    form2_.hide();
  }
}

// With animation disabled, show starts no animation and the window is visible at once.
TEST_F(CounterWindowTest, WithoutAnimationItIsShownAtOnce) {
  form2_.SeSkinForm1->Animation.Enabled = false;
  form2_.show();
  EXPECT_EQ(form2_.SeSkinForm1->RunningAnimation(), nullptr);
  EXPECT_TRUE(form2_.isVisible());
}

}  // namespace
