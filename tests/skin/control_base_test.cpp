// The control base's paint pipeline: transparency over the parent, the key colour of
// the buffers, borders and bevels, the content rectangle, hover.

#include "skin/control_base.h"

#include <QEnterEvent>
#include <QPainter>

#include "control_fixture.h"

namespace {

using control_test::ClassicTest;
using control_test::Fill;
using control_test::Render;

// The panel's colour should appear in a control's image only where the control lets the parent
// show through.
const QColor kPanel(0, 0, 200);
const QColor kWhite(255, 255, 255);
const QColor kGreen(0, 160, 0);
const QColor kBlue(0, 0, 255);

// Paints a 4 x 4 white square at (2, 2) and, unless told otherwise, nothing else.
class SquareControl : public TSeCustomControl {
 public:
  using TSeCustomControl::TSeCustomControl;
  // When set, the base class paints first, giving its own fill or leaving a transparent control's
  // pixels alone.
  bool base_content = false;
  QColor content;  // when valid: the content rectangle in this colour
 protected:
  void PaintContent(QPainter& p) override {
    if (base_content) TSeCustomControl::PaintContent(p);
    // ContentRect is inside the border and bevels, so this fill shows how much they take.
    if (content.isValid()) p.fillRect(ContentRect(), content);
    // Drawn last, so the square stays on top of the base fill and the content colour.
    p.fillRect(2, 2, 4, 4, kWhite);
  }
};

class ControlBaseTest : public ClassicTest {
 protected:
  ControlBaseTest() {
    panel_.resize(60, 40);
    Fill(panel_, kPanel);
    control_ = new SquareControl(&panel_);
    // Control pixel (x, y) is panel pixel (x + 10, y + 10) within the 60 x 40 panel.
    control_->setGeometry(10, 10, 20, 10);
  }
  QWidget panel_;
  SquareControl* control_;
};

class TransparentTest : public ControlBaseTest,
                        public ::testing::WithParamInterface<TSePerformance> {};

TEST_P(TransparentTest, ShowsTheParentInEveryPixelItDoesNotPaint) {
  control_->SetPerformance(GetParam());
  control_->base_content = true;  // the base leaves a transparent content alone
  control_->Transparent = true;
  // Rendered alone, so the panel's colour can only come from the control itself.
  const QImage image = Render(*control_);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The square covers 2 to 5 inclusive on both axes.
      const bool square = x >= 2 && x < 6 && y >= 2 && y < 6;
      // ASSERT stops at the first wrong pixel instead of reporting all 200.
      ASSERT_EQ(image.pixelColor(x, y), square ? kWhite : kPanel) << x << "," << y;
    }
  }
}

// Every buffering mode must give the same picture.
INSTANTIATE_TEST_SUITE_P(Buffers, TransparentTest,
                         ::testing::Values(kspNoBuffer, kspSharedBuffer, kspDoubleBuffer));

TEST_F(ControlBaseTest, OpaqueControlFillsWithItsColour) {
  control_->base_content = true;
  control_->SetColor(kGreen);
  const QImage image = Render(*control_);
  // (0, 0) and (19, 9) are the first and last pixels of the 20 x 10 control.
  EXPECT_EQ(image.pixelColor(0, 0), kGreen);
  EXPECT_EQ(image.pixelColor(19, 9), kGreen);
  EXPECT_EQ(image.pixelColor(3, 3), kWhite);
}

TEST_F(ControlBaseTest, KeyColourOfTheDoubleBufferShowsWhatWasBelow) {
  for (TSePerformance performance : {kspDoubleBuffer, kspSharedBuffer}) {
    control_->SetPerformance(performance);
    // Renders the panel, so the control is drawn over it at its offset.
    const QImage image = Render(panel_);
    // Unpainted pixels of the buffer stay key-coloured and are skipped by the copy.
    EXPECT_EQ(image.pixelColor(10, 10), kPanel) << performance;
    EXPECT_EQ(image.pixelColor(29, 19), kPanel) << performance;
    EXPECT_EQ(image.pixelColor(13, 13), kWhite) << performance;
  }
}

TEST_F(ControlBaseTest, BorderWidthTwoShrinksTheContentAndPaintsTwoRings) {
  control_->SetColor(kGreen);
  control_->content = kBlue;
  control_->SetBorderWidth(2);
  // Border 2 on a 20 x 10 control: left 2, width 20 - 2 * 2 = 16, height 10 - 4 = 6.
  EXPECT_EQ(control_->ContentRect(), QRect(2, 2, 16, 6));
  const QImage image = Render(*control_);
  // Points on both rings: the corners, the top edge at x 10, and the left and right edges at y 5.
  for (QPoint ring : {QPoint(0, 0), QPoint(1, 1), QPoint(19, 9), QPoint(18, 8), QPoint(10, 0),
                      QPoint(10, 1), QPoint(0, 5), QPoint(18, 5)}) {
    EXPECT_EQ(image.pixelColor(ring), kGreen) << ring.x() << "," << ring.y();
  }
  // (17, 7) and (2, 7) are bottom corners of content (2, 2, 16, 6).
  EXPECT_EQ(image.pixelColor(17, 7), kBlue);
  EXPECT_EQ(image.pixelColor(2, 7), kBlue);
}

TEST_F(ControlBaseTest, RaisedOuterAndLoweredInnerBevelsPaintTheirColours) {
  control_->content = kBlue;
  control_->BevelOuter = kbvRaised;
  control_->BevelInner = kbvLowered;
  control_->BevelWidth = 1;
  // Two bevels of width 1 inset like a border of 2: 20 - 4 = 16 and 10 - 4 = 6.
  EXPECT_EQ(control_->ContentRect(), QRect(2, 2, 16, 6));
  const QImage image = Render(*control_);
  EXPECT_EQ(image.pixelColor(0, 5), se_classic::kBtnHighlight);  // outer left
  EXPECT_EQ(image.pixelColor(19, 5), se_classic::k3DDkShadow);   // outer right
  EXPECT_EQ(image.pixelColor(1, 5), se_classic::k3DDkShadow);    // inner left
  EXPECT_EQ(image.pixelColor(10, 8), se_classic::kBtnFace);      // inner bottom
  EXPECT_EQ(image.pixelColor(3, 7), kBlue);
}

TEST_F(ControlBaseTest, BevelsOnlyOnTheListedSides) {
  control_->content = kBlue;
  control_->BevelOuter = kbvFlatBorder;
  control_->BevelInner = kbvNone;
  control_->BevelWidth = 1;
  control_->BevelSides = kbsTop | kbsBottom;
  // Only the top and bottom bevels inset: x and width are untouched, y is 1, and height is 10 - 2
  // = 8.
  EXPECT_EQ(control_->ContentRect(), QRect(0, 1, 20, 8));
  const QImage image = Render(*control_);
  EXPECT_EQ(image.pixelColor(10, 0), se_classic::kBtnShadow);
  // The left side has no bevel, so (0, 5) is already content.
  EXPECT_EQ(image.pixelColor(0, 5), kBlue);
}

struct ContentRow {
  int border;
  int bevel_width;
  TSeBevelCut inner;
  TSeBevelCut outer;
  int sides;
  QRect expected;
};

class ContentRectTest : public ControlBaseTest, public ::testing::WithParamInterface<ContentRow> {};

TEST_P(ContentRectTest, InsetByBorderAndBevels) {
  const ContentRow& row = GetParam();
  control_->resize(100, 50);
  control_->SetBorderWidth(row.border);
  control_->BevelWidth = row.bevel_width;
  control_->BevelInner = row.inner;
  control_->BevelOuter = row.outer;
  control_->BevelSides = row.sides;
  EXPECT_EQ(control_->ContentRect(), row.expected);
}

// In these rows, each bevel other than kbvNone adds bevel_width on each listed side, and the
// border adds on all sides. For example, border 1 with two width-2 bevels insets 5, giving 100 -
// 10 = 90 and 50 - 10 = 40.
INSTANTIATE_TEST_SUITE_P(
    Rows, ContentRectTest,
    ::testing::Values(ContentRow{0, 0, kbvLowered, kbvLowered, kbsAllSides, {0, 0, 100, 50}},
                      ContentRow{2, 0, kbvSpace, kbvRaised, kbsAllSides, {2, 2, 96, 46}},
                      ContentRow{0, 3, kbvLowered, kbvNone, kbsAllSides, {3, 3, 94, 44}},
                      ContentRow{1, 2, kbvLowered, kbvRaised, kbsAllSides, {5, 5, 90, 40}},
                      ContentRow{0, 2, kbvNone, kbvNone, kbsAllSides, {0, 0, 100, 50}},
                      ContentRow{0, 2, kbvRaised, kbvNone, kbsLeft | kbsBottom, {2, 0, 98, 48}}));

TEST_F(ControlBaseTest, NoBufferIsRefusedWhileBlending) {
  control_->SetPerformance(kspDoubleBuffer);
  control_->Blending.Enabled = true;
  // While blending is enabled, the request for no buffer is ignored and the double buffer stays.
  control_->SetPerformance(kspNoBuffer);
  EXPECT_EQ(control_->Performance(), kspDoubleBuffer);
  control_->Blending.Enabled = false;
  control_->SetPerformance(kspNoBuffer);
  EXPECT_EQ(control_->Performance(), kspNoBuffer);
}

TEST_F(ControlBaseTest, BlendingMixesTheControlWithTheParent) {
  control_->SetPerformance(kspDoubleBuffer);
  control_->Blending.Enabled = true;
  // 127 of 255 is about half, so 200 red over the panel's 200 blue gives about 100 of each.
  control_->Blending.Value = 255 / 2;
  control_->content = QColor(200, 0, 0);
  const QImage image = Render(*control_);
  // The control has no border here, so (10, 8) is content.
  const QColor mixed = image.pixelColor(10, 8);
  EXPECT_NEAR(mixed.red(), 100, 2);
  EXPECT_NEAR(mixed.blue(), 100, 2);
}

TEST_F(ControlBaseTest, MouseEnterAndLeaveSetTheHotFlagAndFireTheirEvents) {
  std::vector<std::string> events;
  control_->OnMouseEnter = [&](QObject* sender, int x, int y) {
    EXPECT_EQ(sender, control_);
    events.push_back("enter " + std::to_string(x) + "," + std::to_string(y));
  };
  control_->OnMouseLeave = [&](QObject*, int, int) { events.push_back("leave"); };
  // The local point (3, 4) is what OnMouseEnter receives, not the global (13, 14).
  QEnterEvent enter(QPointF(3, 4), QPointF(13, 14), QPointF(13, 14));
  QCoreApplication::sendEvent(control_, &enter);
  EXPECT_TRUE(control_->Hot());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(control_, &leave);
  // Leaving clears Hot, and events shows enter and leave each fired once, in that order.
  EXPECT_FALSE(control_->Hot());
  EXPECT_EQ(events, (std::vector<std::string>{"enter 3,4", "leave"}));
}

TEST_F(ControlBaseTest, GraphicControlIsTransparentOverItsParentToo) {
  class Dot : public TSeGraphicControl {
   public:
    using TSeGraphicControl::TSeGraphicControl;

   protected:
    void PaintContent(QPainter& p) override {
      TSeGraphicControl::PaintContent(p);
      p.fillRect(0, 0, 1, 1, kWhite);
    }
  };
  auto* dot = new Dot(&panel_);
  // The dot's pixel (4, 4) lies over panel pixel (44, 24), which has the panel's colour.
  dot->setGeometry(40, 20, 5, 5);
  dot->Transparent = true;
  QImage image = Render(*dot);
  EXPECT_EQ(image.pixelColor(0, 0), kWhite);
  // Dot paints only (0, 0), so the transparent control shows the panel everywhere else.
  EXPECT_EQ(image.pixelColor(4, 4), kPanel);
  dot->Transparent = false;
  dot->SetColor(kGreen);
  image = Render(*dot);
  // Once opaque, unpainted pixels take the control's own colour instead of the panel's.
  EXPECT_EQ(image.pixelColor(4, 4), kGreen);
}

}  // namespace
