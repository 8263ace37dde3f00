// The outer parts of two controls: the skinned status bar's "Frame" over its border
// ring, and the memo's classic corner between its two scroll bars.

#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>

#include "skin/skin_memo.h"
#include "skin/skin_object.h"
#include "skin/skin_radio_button.h"
#include "skin/skin_status_bar.h"
#include "tests/skin/control_fixture.h"

namespace {

class FramePartsTest : public control_test::ClassicTest {};

TEST_F(FramePartsTest, SkinnedStatusBarFrameCoversTheBorderRing) {
  auto engine = control_test::RovivaEngine();
  TSeSkinStatusBar bar;
  bar.resize(535, 22);
  ASSERT_EQ(bar.BorderWidth(), 2);
  bar.SetSkinEngine(engine.get());
  ASSERT_TRUE(bar.IsSkinned());
  const QImage image = control_test::Render(bar);

  // "Frame" alone, laid out to the whole bar.
  QImage frame(bar.size(), QImage::Format_ARGB32);
  frame.fill(Qt::magenta);
  QPainter p(&frame);
  ASSERT_TRUE(PaintSkinPart(bar.SkinCopy(), "Frame", 0, bar.rect(), p));
  p.end();

  for (const QPoint at : {QPoint(0, 11), QPoint(1, 11), QPoint(300, 0), QPoint(300, 1),
                          QPoint(400, 20), QPoint(534, 11)}) {
    EXPECT_EQ(image.pixel(at), frame.pixel(at)) << at.x() << "," << at.y();
  }
  // The ring of the plain bar would be the bar's colour there.
  EXPECT_NE(frame.pixelColor(0, 11), bar.Color());
}

TEST_F(FramePartsTest, ClassicMemoFillsTheCornerBetweenItsScrollBars) {
  TSeSkinMemo memo;
  memo.resize(209, 241);
  std::vector<std::string> lines(60, std::string(80, 'w'));
  memo.SetLines(lines);
  memo.SetColor(QColor(192, 220, 192));
  memo.show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(memo.verticalScrollBar()->isVisible());
  ASSERT_TRUE(memo.horizontalScrollBar()->isVisible());
  const QImage image = control_test::Render(memo);
  // Across from the vertical bar's middle, below the horizontal bar's.
  const QScrollBar* v = memo.verticalScrollBar();
  const QScrollBar* h = memo.horizontalScrollBar();
  const int corner_x = v->mapTo(&memo, v->rect().center()).x();
  const int corner_y = h->mapTo(&memo, h->rect().center()).y();
  ASSERT_GT(corner_x, h->mapTo(&memo, h->rect().bottomRight()).x());
  ASSERT_GT(corner_y, v->mapTo(&memo, v->rect().bottomRight()).y());
  EXPECT_EQ(image.pixelColor(corner_x, corner_y), se_classic::kBtnFace);
}

}  // namespace
