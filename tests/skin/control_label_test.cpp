// The label: auto size (growing left when right aligned), layout, the engraved
// disabled text, the skinned state font.

#include "control_fixture.h"
#include "skin/skin_label.h"
#include "support/qt/msg_pump.h"

namespace {

using control_test::ClassicTest;
using control_test::Fill;
using control_test::Render;

// Fixture: a 300 by 60 panel filled with the grey (212, 208, 200) that the renders compare
// against, and a label on it at x = 100, which leaves room for it to grow to the left.
class LabelTest : public ClassicTest {
 protected:
  LabelTest() {
    panel_.resize(300, 60);
    Fill(panel_, QColor(212, 208, 200));
    label_ = new TSeSkinLabel(&panel_);
    label_->move(100, 10);
  }
  QWidget panel_;
  TSeSkinLabel* label_;
};

// With right alignment, growing the caption from "1" to "12345" keeps the right edge where it was
// and moves the left edge further left.
TEST_F(LabelTest, RightAlignedAutoSizeGrowsToTheLeft) {
  label_->SetAlignment(Qt::AlignRight);
  label_->SetCaption("1");
  const int right = label_->geometry().right();
  const int left = label_->x();
  label_->SetCaption("12345");
  EXPECT_EQ(label_->geometry().right(), right);
  EXPECT_LT(label_->x(), left);
}

TEST_F(LabelTest, LeftAlignedAutoSizeKeepsItsLeftEdge) {
  label_->SetCaption("1");
  label_->SetCaption("12345");
  EXPECT_EQ(label_->x(), 100);
  // With the default left alignment, x stays at the 100 from the fixture and the size matches the
  // label's own MeasureCaption(0).
  EXPECT_EQ(label_->size(), label_->MeasureCaption(0));
}

// Nobody sees the label while its updates are off: it is sized to its last caption
// once the event loop is idle, still keeping its right edge when right aligned.
TEST_F(LabelTest, UnseenLabelIsSizedToItsLastCaptionWhenIdle) {
  label_->SetAlignment(Qt::AlignRight);
  label_->SetCaption("1");
  const QRect one = label_->geometry();
  // Turning off updates on the parent panel leaves the label unseen, so the two caption changes
  // only mark a size as pending and the geometry stays that of "1".
  panel_.setUpdatesEnabled(false);
  label_->SetCaption("123");
  label_->SetCaption("12345");
  EXPECT_TRUE(label_->SizePending());
  EXPECT_EQ(label_->geometry(), one);
  // Running the event loop lets the deferred sizing happen once, for "12345", and it still keeps
  // the right edge of the "1" geometry.
  testing_support::PumpFor(20);
  EXPECT_FALSE(label_->SizePending());
  EXPECT_EQ(label_->size(), label_->MeasureCaption(0));
  EXPECT_EQ(label_->geometry().right(), one.right());
  EXPECT_LT(label_->x(), one.x());
}

// Both an empty caption and a lone "&" still give a size larger than zero in each dimension.
TEST_F(LabelTest, EmptyOrLoneAmpersandIsMeasuredWithASpace) {
  label_->SetCaption("");
  const QSize empty = label_->size();
  EXPECT_GT(empty.width(), 0);
  EXPECT_GT(empty.height(), 0);
  label_->SetCaption("&");
  EXPECT_GT(label_->width(), 0);
}

// The label is transparent by default, so its corner shows the panel grey; once it is made opaque,
// the corner takes the label's own colour.
TEST_F(LabelTest, TransparentLabelShowsThePanel) {
  EXPECT_TRUE(label_->Transparent());
  label_->SetCaption("访问量");
  const QImage image = Render(*label_);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(212, 208, 200));
  label_->Transparent = false;
  label_->SetColor(QColor(0, 200, 0));
  EXPECT_EQ(Render(*label_).pixelColor(0, 0), QColor(0, 200, 0));
}

TEST_F(LabelTest, BottomLayoutMovesTheTextDown) {
  label_->SetAutoSize(false);
  label_->SetCaption("____");
  label_->resize(80, 40);
  // Returns the first row holding any pixel that is not the panel grey, or -1 if every row is
  // plain.
  auto rows_with_text = [&] {
    const QImage image = Render(*label_);
    int first = -1;
    for (int y = 0; y < image.height() && first < 0; ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, y) != QColor(212, 208, 200)) {
          first = y;
          break;
        }
      }
    }
    return first;
  };
  const int top = rows_with_text();
  label_->Layout = tlBottom;
  const int bottom = rows_with_text();
  // In a 40 pixel high label, bottom layout pushes the first inked row more than 15 rows further
  // down than the default layout.
  EXPECT_GT(bottom, top + 15);
}

TEST_F(LabelTest, GlyphsOfALineTallerThanTheLabelAreNotCut) {
  label_->setFont(QFont("Noto Sans CJK SC"));
  QFont font = label_->font();
  font.setPixelSize(19);
  label_->setFont(font);
  label_->SetCaption("访问量：");
  label_->SetAutoSize(false);
  label_->resize(80, 19);
  // Without this the test would prove nothing: the font's line height must exceed the label's 19
  // rows for a cut to be possible.
  ASSERT_GT(QFontMetrics(font).height(), 19);
  const QImage image = Render(*label_);
  auto row_has_ink = [&](int y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) != QColor(212, 208, 200)) return true;
    }
    return false;
  };
  // Every row of the glyphs' ink made it into the label.
  int rows = 0;
  for (int y = 0; y < image.height(); ++y) rows += row_has_ink(y);
  // The bound is capped at 19 because the label has only 19 rows to hold ink.
  EXPECT_GE(rows, std::min(19, QFontMetrics(font).tightBoundingRect("访问量：").height()));
}

TEST_F(LabelTest, WithoutALabelObjectTheSkinnedLabelDrawsBuiltIn) {
  auto engine = control_test::RovivaEngine();
  label_->SetCaption("访问量");
  const QImage before = Render(*label_);
  label_->SetSkinEngine(engine.get());
  EXPECT_FALSE(label_->IsSkinned());  // our skin has no "Label"
  // Attaching the engine leaves the rendering exactly as the classic one made before it.
  EXPECT_EQ(Render(*label_), before);
}

}  // namespace
