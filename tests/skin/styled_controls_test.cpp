// Controls drawn with the application's style, and labels that share a line: pixels
// compared with the parent's colour, the caption's gap and the text's baseline.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QWidget>
#include <optional>

#include "skin/skin_button.h"
#include "skin/skin_group_box.h"
#include "skin/skin_label.h"
#include "tests/skin/control_fixture.h"

namespace {

using control_test::Fill;

const QColor kParent(200, 230, 150);  // light: text and frame lines are darker

// Made before any widget of a fixture.
struct WidgetApp {
  WidgetApp() { testing_support::EnsureWidgetApplication(); }
};

// Controls on a parent filled with kParent, drawn with the style.
class LookTest : public ::testing::Test, private WidgetApp {
 protected:
  LookTest() {
    SetVisualStylesForTesting(true);
    parent_.resize(400, 200);
    Fill(parent_, kParent);
  }
  ~LookTest() override { SetVisualStylesForTesting(std::nullopt); }
  QImage Render() { return control_test::Render(parent_); }
  QWidget parent_;
};

// The vertical extent [top, bottom] of pixels unlike background in the columns
// [x0, x1) and rows [y0, y1); nullopt when there are none.
std::optional<std::pair<int, int>> InkRows(const QImage& image, QRgb background, int x0, int x1,
                                           int y0, int y1) {
  std::optional<std::pair<int, int>> rows;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (image.pixel(x, y) == background) continue;
      if (!rows) rows = {y, y};
      rows->second = y;
      break;
    }
  }
  return rows;
}

class StyledGroupBoxTest : public LookTest {
 protected:
  StyledGroupBoxTest() {
    box_ = new TSeSkinGroupBox(&parent_);
    box_->setGeometry(16, 24, 305, 105);
    box_->Transparent = true;
  }
  TSeSkinGroupBox* box_;
};

// The frame's top line runs up to the caption's rectangle and on after it; inside it,
// the parent shows.
TEST_F(StyledGroupBoxTest, FrameLeavesAGapAtTheCaptionMargin) {
  box_->SetCaption("   ");  // a caption wide enough for a gap, with no ink of its own
  const QImage image = Render();
  const QRect c = box_->CaptionRect().translated(box_->pos());
  const QRect f = box_->FrameRect().translated(box_->pos());
  ASSERT_EQ(c.left(), 16 + 12 - 3);
  const QRgb parent = kParent.rgb();
  // The row of the top line: the first one unlike the parent right of the caption.
  const auto line = InkRows(image, parent, c.right() + 4, c.right() + 40, box_->y(), f.top() + 4);
  ASSERT_TRUE(line.has_value()) << "no top line right of the caption";
  const int y = line->first;
  EXPECT_EQ(y, f.top()) << "the frame starts where the frame rectangle does";
  for (int x = c.left(); x <= c.right(); ++x) {
    EXPECT_EQ(image.pixel(x, y), parent) << "x " << x << " inside the caption's gap";
  }
  EXPECT_NE(image.pixel(c.left() - 1, y), parent) << "the line comes up to the gap";
  EXPECT_NE(image.pixel(c.right() + 1, y), parent) << "and goes on after it";
}

TEST_F(StyledGroupBoxTest, CaptionIsCentredInItsRectangle) {
  box_->SetCaption("自动校时设置");
  const QImage image = Render();
  const QRect c = box_->CaptionRect().translated(box_->pos());
  const QRgb parent = kParent.rgb();
  // The caption's ink, columns first.
  int left = -1, right = -1;
  for (int x = box_->x(); x < box_->x() + box_->width(); ++x) {
    for (int y = c.top(); y <= c.bottom(); ++y) {
      const QColor px = image.pixelColor(x, y);
      // Text is dark; the frame's lines lie below the caption's middle row.
      if (px.rgb() != parent && px.lightness() < 90 && y < c.center().y() + 3) {
        if (left < 0) left = x;
        right = x;
        break;
      }
    }
  }
  ASSERT_GE(left, 0) << "no caption drawn";
  EXPECT_GE(left, c.left() + 2) << "caption starts at the margin, not the box's edge";
  EXPECT_LE(right, c.right() - 2);
  EXPECT_LE(std::abs((left - c.left()) - (c.right() - right)), 2) << "centred";
}

// A push button drawn by the style: what its rounded corners leave shows the parent,
// not the button's own grey.
TEST_F(LookTest, StyledButtonCornersShowTheParent) {
  auto* button = new TSeSkinButton(&parent_);
  button->setGeometry(16, 128, 90, 25);
  button->SetCaption("清空");
  ASSERT_FALSE(button->Transparent());
  const QImage image = Render();
  const QRgb grey = se_classic::kButtonFace.rgb();
  for (const QPoint corner :
       {QPoint(16, 128), QPoint(16 + 89, 128), QPoint(16, 128 + 24), QPoint(16 + 89, 128 + 24)}) {
    EXPECT_EQ(image.pixel(corner), kParent.rgb()) << corner.x() << "," << corner.y();
    EXPECT_NE(image.pixel(corner), grey);
  }
  // Transparent, it shows the parent there too.
  button->Transparent = true;
  EXPECT_EQ(Render().pixel(16, 128), kParent.rgb());
}

// Two fixed-height labels of one font at one top, the font's line taller than the
// labels: the digit stands on the same baseline whether or not taller glyphs follow it.
TEST_F(LookTest, LabelsOfOneFontShareTheBaseline) {
  QFont font;
  font.setPixelSize(19);
  auto make = [&](int x, const char* caption) {
    auto* label = new TSeSkinLabel(&parent_);
    label->setFont(font);
    label->SetAutoSize(false);
    label->setGeometry(x, 10, 80, 20);  // shorter than the line, taller than the ink
    label->SetCaption(caption);
    label->SetFontColor(Qt::black);
    return label;
  };
  TSeSkinLabel* digit = make(10, "8");
  TSeSkinLabel* mixed = make(110, "8g");
  ASSERT_GT(QFontMetrics(font).height(), digit->height());
  const QImage image = Render();
  const int w = QFontMetrics(font).horizontalAdvance(QStringLiteral("8"));
  const auto a = InkRows(image, kParent.rgb(), digit->x(), digit->x() + w, 0, 40);
  const auto b = InkRows(image, kParent.rgb(), mixed->x(), mixed->x() + w, 0, 40);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->first, b->first);
  EXPECT_EQ(a->second, b->second);
}

}  // namespace
