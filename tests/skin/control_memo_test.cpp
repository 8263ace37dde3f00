// The memo: its frame around the text area, its lines, the hot flag.

#include "control_fixture.h"
#include "skin/skin_memo.h"

namespace {

using control_test::ClassicTest;
using control_test::Render;

// A 120 by 60 memo in a light green that none of the frame colours uses, so the inside can be told
// apart from the frame.
class MemoTest : public ClassicTest {
 protected:
  MemoTest() {
    memo_.resize(120, 60);
    memo_.SetColor(QColor(192, 220, 192));
  }
  TSeSkinMemo memo_;
};

// Two rings: the outer one shadow at the top left and highlight at the bottom right, the inner one
// dark shadow at the top left and face at the bottom right.
TEST_F(MemoTest, ClassicFrameIsSunkenTwoPixelsAroundTheText) {
  const QImage image = Render(memo_);
  EXPECT_EQ(image.pixelColor(0, 0), se_classic::kBtnShadow);
  EXPECT_EQ(image.pixelColor(1, 1), se_classic::k3DDkShadow);
  EXPECT_EQ(image.pixelColor(119, 59), se_classic::kBtnHighlight);
  EXPECT_EQ(image.pixelColor(118, 58), se_classic::kBtnFace);
  // Inside the frame: the memo's colour.
  EXPECT_EQ(image.pixelColor(110, 50), QColor(192, 220, 192));
}

// The empty middle line and the trailing spaces survive the round trip, and the memo is read only.
TEST_F(MemoTest, LinesRoundTripIncludingEmptyOnes) {
  const std::vector<std::string> lines{"本客户端", "", "2002/9/10  "};
  memo_.SetLines(lines);
  EXPECT_EQ(memo_.Lines(), lines);
  EXPECT_TRUE(memo_.isReadOnly());
}

// Hover enter sets Hot and skin state 5; leaving clears Hot; disabling gives skin state 8.
TEST_F(MemoTest, HoverSetsTheHotFlagAndTheSkinState) {
  QHoverEvent enter(QEvent::HoverEnter, QPointF(5, 5), QPointF(5, 5), QPointF(-1, -1));
  QCoreApplication::sendEvent(&memo_, &enter);
  EXPECT_TRUE(memo_.Hot());
  EXPECT_EQ(memo_.SkinState(), 5);
  QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(5, 5));
  QCoreApplication::sendEvent(&memo_, &leave);
  EXPECT_FALSE(memo_.Hot());
  memo_.setEnabled(false);
  EXPECT_EQ(memo_.SkinState(), 8);
}

TEST_F(MemoTest, SkinnedFrameComesFromTheEditObject) {
  auto engine = control_test::RovivaEngine();
  const QImage classic = Render(memo_);
  memo_.SetSkinEngine(engine.get());
  ASSERT_TRUE(memo_.IsSkinned());
  // The skin changes the left edge pixel at mid height.
  EXPECT_NE(Render(memo_).pixelColor(0, 30), classic.pixelColor(0, 30));
}

}  // namespace
