/*
 * Covers TSeBitmap and its helpers: sizing, turning colours into the key colour with a tolerance,
 * drawing whole, stretched, tiled or partial, with or without transparency, building a region from
 * non-key pixels, and taking in a QImage. It also covers name lookup in TSeBitmapList, when a
 * TSeBitmapLink is usable, and hue shifting of pixels, bitmaps and framework colours. Most drawing
 * tests use bitmaps whose pixels encode their own coordinates and a canvas filled with
 * kBackground. Each drawn pixel therefore shows which source pixel it came from, and any pixel
 * left untouched shows as background.
 */
#include "skin/skin_bitmap.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "support/qt/widget_app.h"

namespace {

// Its red byte is 0x10, while every coded pixel has a red byte of 0, so the background can never
// be mistaken for a drawn pixel.
constexpr uint32_t kBackground = 0xFF101010;

// A w x h bitmap whose pixel (x, y) is 0xFF000000 | x << 8 | y, unless key says otherwise.
std::unique_ptr<TSeBitmap> CodedBitmap(int w, int h) {
  // x goes in the green byte and y in the blue byte, so (2, 1) becomes 0xFF000201. The encoding
  // only stays distinct while w and h are below 256.
  auto b = std::make_unique<TSeBitmap>();
  b->SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) b->Pixels()[x + y * w] = 0xFF000000u | (x << 8) | y;
  }
  return b;
}

// This is the same encoding as CodedBitmap, used to state the expected pixels.
uint32_t Coded(int x, int y) { return 0xFF000000u | (x << 8) | y; }

QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(kBackground);
  return img;
}

uint32_t At(const QImage& img, int x, int y) { return img.pixel(x, y); }

class SkinBitmapTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::EnsureWidgetApplication(); }
};

// SetSize(-5, 3) gives 5 x 3. SetSize(0, 7) changes nothing, and SetSize(5, 3) repeats the current
// size, so OnResized fires once. Reading a pixel outside the bitmap, or from an empty bitmap,
// gives opaque black, and an empty bitmap has no pixel buffer.
TEST_F(SkinBitmapTest, SetSizeTakesAbsoluteValuesAndIgnoresZero) {
  TSeBitmap b;
  int resized = 0;
  b.OnResized = [&] { ++resized; };
  b.SetSize(-5, 3);
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(b.Height(), 3);
  b.SetSize(0, 7);
  b.SetSize(5, 3);
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(resized, 1);
  EXPECT_EQ(b.Pixel(5, 0), 0xFF000000u);
  EXPECT_EQ(b.Pixel(-1, 0), 0xFF000000u);
  TSeBitmap empty;
  EXPECT_EQ(empty.Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(empty.Pixels(), nullptr);
}

struct ToleranceRow {
  uint32_t pixel;
  bool becomes_key;
};

// A pixel becomes the key when each channel is within 5 of 0xFF00FF, and alpha is ignored. 0xFA is
// 5 away and becomes the key; 0xF9 and 0x06 are 6 away and stay as they are.
TEST_F(SkinBitmapTest, ReplaceColorUsesToleranceBelowSixPerChannel) {
  const std::vector<ToleranceRow> rows = {
      {0xFFFF00FF, true},  {0x00FF00FF, true},  {0xFFFA05FA, true},  {0xFFFA00FF, true},
      {0xFFF900FF, false}, {0xFFFF06FF, false}, {0xFFFF00F9, false}, {0xFF00FF00, false},
  };
  TSeBitmap b;
  b.SetSize(static_cast<int>(rows.size()), 1);
  for (size_t i = 0; i < rows.size(); ++i) b.Pixels()[i] = rows[i].pixel;
  b.ReplaceColor(0xFF00FF);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(b.Pixels()[i] == kSeKeyColor, rows[i].becomes_key) << std::hex << rows[i].pixel;
    if (!rows[i].becomes_key) {
      EXPECT_EQ(b.Pixels()[i], rows[i].pixel);
    }
  }
}

// The 3 x 2 bitmap is drawn at (1, 1). Index 1 is source (1, 0) and index 3 is source (0, 1), so
// canvas pixels (2, 1) and (1, 2) keep the background. Pixels outside the bitmap's area are
// untouched too.
TEST_F(SkinBitmapTest, TransparentDrawLeavesKeyPixelsOut) {
  auto b = CodedBitmap(3, 2);
  b->Pixels()[1] = kSeKeyColor;
  b->Pixels()[3] = 0xFF7F007F;  // key colour with alpha: still transparent
  QImage img = Canvas(5, 4);
  {
    QPainter p(&img);
    b->Draw(p, 1, 1, true);
  }
  EXPECT_EQ(At(img, 1, 1), Coded(0, 0));
  EXPECT_EQ(At(img, 2, 1), kBackground);
  EXPECT_EQ(At(img, 3, 1), Coded(2, 0));
  EXPECT_EQ(At(img, 1, 2), kBackground);
  EXPECT_EQ(At(img, 2, 2), Coded(1, 1));
  EXPECT_EQ(At(img, 0, 0), kBackground);
  EXPECT_EQ(At(img, 4, 3), kBackground);
}

// In an opaque draw the key pixel is painted as well, and it comes out as 0xFF7F007F. The canvas
// beyond the 2 x 2 bitmap is left alone.
TEST_F(SkinBitmapTest, OpaqueDrawCopiesEveryPixelOpaque) {
  auto b = CodedBitmap(2, 2);
  b->Pixels()[0] = kSeKeyColor;
  QImage img = Canvas(3, 3);
  {
    QPainter p(&img);
    b->Draw(p, 0, 0, false);
  }
  EXPECT_EQ(At(img, 0, 0), 0xFF7F007Fu);
  EXPECT_EQ(At(img, 1, 1), Coded(1, 1));
  EXPECT_EQ(At(img, 2, 2), kBackground);
}

// Growing 4 to 8 maps destination x to source x / 2. Shrinking 4 to 2 maps destination x to source
// 2 * x, so pixel 1 shows source 2.
TEST_F(SkinBitmapTest, StretchSamplesNearestNeighbour) {
  auto b = CodedBitmap(4, 1);
  QImage img = Canvas(8, 2);
  {
    QPainter p(&img);
    b->StretchPart(p, {0, 0, 8, 1}, {0, 0, 4, 1}, true);  // grow 2x
    b->StretchPart(p, {0, 1, 2, 2}, {0, 0, 4, 1}, true);  // shrink to half
  }
  for (int x = 0; x < 8; ++x) EXPECT_EQ(At(img, x, 0), Coded(x / 2, 0)) << x;
  EXPECT_EQ(At(img, 0, 1), Coded(0, 0));
  EXPECT_EQ(At(img, 1, 1), Coded(2, 0));
}

// The stretch is laid out 8 wide starting at -2 and then clipped. Canvas x 0 is column 2 of the
// stretch, so it shows source 1 rather than restarting at source 0.
TEST_F(SkinBitmapTest, StretchClippedAtTheCanvasEdgeKeepsTheSamplingPhase) {
  auto b = CodedBitmap(4, 1);
  QImage img = Canvas(6, 1);
  {
    QPainter p(&img);
    b->StretchPart(p, {-2, 0, 6, 1}, {0, 0, 4, 1}, true);  // 8 wide, first two cut off
  }
  // Destination x maps to source (x + 2) / 2.
  for (int x = 0; x < 6; ++x) EXPECT_EQ(At(img, x, 0), Coded((x + 2) / 2, 0)) << x;
}

// The destination runs from 1 to 8 across and from 1 to 6 down, with right and bottom exclusive.
// Tiles start at its top-left corner, so canvas (7, 5) shows source ((7 - 1) % 3, (5 - 1) % 2) =
// (0, 0).
TEST_F(SkinBitmapTest, TileRepeatsFromTheCornerAndClipsToTheDestination) {
  auto b = CodedBitmap(3, 2);
  QImage img = Canvas(10, 8);
  {
    QPainter p(&img);
    b->TilePart(p, {1, 1, 8, 6}, {0, 0, 3, 2}, true);
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 1 && x < 8 && y >= 1 && y < 6;
      EXPECT_EQ(At(img, x, y), inside ? Coded((x - 1) % 3, (y - 1) % 2) : kBackground)
          << x << "," << y;
    }
  }
}

// The source rectangle asks for 4 x 4 from a 2 x 2 bitmap; only the existing 2 x 2 is drawn and
// the rest keeps the background.
TEST_F(SkinBitmapTest, SourceRectanglePastTheImageDrawsOnlyWhatExists) {
  auto b = CodedBitmap(2, 2);
  QImage img = Canvas(4, 4);
  {
    QPainter p(&img);
    b->DrawPart(p, 0, 0, {0, 0, 4, 4}, true);
  }
  EXPECT_EQ(At(img, 1, 1), Coded(1, 1));
  EXPECT_EQ(At(img, 3, 3), kBackground);
}

// Row 0 has keys at indices 1 and 2, leaving the runs [0] and [3, 4]. Row 1 has a key only at
// index 9, which is (4, 1), leaving the run [0..3]. Offsetting by (10, 20) gives the three
// expected rectangles.
TEST_F(SkinBitmapTest, RegionIsOneRectanglePerRunOfNonKeyPixels) {
  TSeBitmap b;
  b.SetSize(5, 2);
  b.Fill(0xFF00FF00);
  b.Pixels()[1] = kSeKeyColor;
  b.Pixels()[2] = 0xFF7F007F;  // key colour whatever the alpha
  b.Pixels()[5 + 4] = kSeKeyColor;
  const QRegion region = b.Region(10, 20);
  std::vector<QRect> expected = {QRect(10, 20, 1, 1), QRect(13, 20, 2, 1), QRect(10, 21, 4, 1)};
  EXPECT_EQ(region, QRegion().united(expected[0]).united(expected[1]).united(expected[2]));
  EXPECT_FALSE(region.contains(QPoint(11, 20)));
  EXPECT_TRUE(region.contains(QPoint(13, 21)));
}

// Assign keeps each pixel's colour channels and forces alpha to 0xFF, whether the source alpha was
// 0x00 or 0x80.
TEST_F(SkinBitmapTest, AssignTakesAnImageWithOpaqueAlpha) {
  QImage src(2, 1, QImage::Format_ARGB32);
  src.setPixel(0, 0, 0x00123456);
  src.setPixel(1, 0, 0x80ABCDEF);
  TSeBitmap b;
  b.Assign(src);
  EXPECT_EQ(b.Pixel(0, 0), 0xFF123456u);
  EXPECT_EQ(b.Pixel(1, 0), 0xFFABCDEFu);
}

// The lookup ignores case, and of two bitmaps with the same name the one added later wins. The
// link takes its area from the given rectangle, and an out-of-range index gives null.
TEST(SkinBitmapListTest, LinksResolveToTheLastBitmapOfAName) {
  TSeBitmapList list;
  auto first = std::make_unique<TSeBitmap>();
  first->Name = "roviva_buttons";
  auto second = std::make_unique<TSeBitmap>();
  second->Name = "ROVIVA_Buttons";
  TSeBitmap* expected = second.get();
  list.Add(std::move(first));
  list.Add(std::move(second));
  auto link = list.FindLink("Roviva_Buttons", {0, 0, 57, 24});
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->Bitmap, expected);
  EXPECT_EQ(link->Right, 57);
  EXPECT_FALSE(list.FindLink("missing", {0, 0, 1, 1}).has_value());
  EXPECT_EQ(list.Bitmap(2), nullptr);
  EXPECT_EQ(list.Bitmap(-1), nullptr);
}

// A link is usable when it has a bitmap and its width times height is positive. In {4, 4, 0, 0}
// both sides are -4, so the product is 16 and the link counts as usable.
TEST(SkinBitmapLinkTest, UsableNeedsABitmapAndAnArea) {
  TSeBitmap b;
  TSeBitmapLink link{"x", 0, 0, 4, 4, nullptr};
  EXPECT_FALSE(link.Usable());
  link.Bitmap = &b;
  EXPECT_TRUE(link.Usable());
  link.Right = 0;
  EXPECT_FALSE(link.Usable());
  link = {"x", 4, 4, 0, 0, &b};  // both negative: positive product but inverted
  EXPECT_TRUE(link.Usable());
}

// ---- Hue shift -------------------------------------------------------------------------

struct HueRow {
  uint32_t in;
  int delta;
  uint32_t out;
};

class HueShiftTest : public ::testing::TestWithParam<HueRow> {};

TEST_P(HueShiftTest, ShiftsByTheGivenDelta) {
  const HueRow& r = GetParam();
  EXPECT_EQ(HueShiftPixel(r.in, r.delta), r.out) << std::hex << r.in << " by " << std::dec
                                                  << r.delta;
}

// Hue runs on a 0 to 255 scale, so 85 moves red to green and 170 moves it to blue. Greys, white
// and black have no saturation and come back unchanged. Every result is opaque.
INSTANTIATE_TEST_SUITE_P(
    Values, HueShiftTest,
    ::testing::Values(HueRow{0xFFFF0000, 85, 0xFF00FF00},   // red -> green
                      HueRow{0xFFFF0000, 170, 0xFF0000FF},  // red -> blue
                      HueRow{0xFFFF0000, 0, 0xFFFF0000},    // no change
                      HueRow{0x00FF0000, 0, 0xFFFF0000},    // the result is opaque
                      HueRow{0xFF808080, 37, 0xFF808080},   // grey has no hue
                      HueRow{0xFFFFFFFF, 100, 0xFFFFFFFF},
                      HueRow{0xFF000000, 100, 0xFF000000},
                      HueRow{0xFF00FF00, -85, 0xFFFF0000}));

// Wrapping is not plain modulo 256 here: 256 gives the same result as 1, but -1 gives the same
// result as 254.
TEST(HueShiftWrapTest, Sum256BecomesOneAndMinusOneBecomes254) {
  // Pure red has h = 0, so the delta alone is the new h.
  EXPECT_EQ(HueShiftPixel(0xFFFF0000, 256), HueShiftPixel(0xFFFF0000, 1));
  EXPECT_EQ(HueShiftPixel(0xFFFF0000, -1), HueShiftPixel(0xFFFF0000, 254));
  EXPECT_NE(HueShiftPixel(0xFFFF0000, 1), 0xFFFF0000u);
}

// ShiftHue leaves pixels with alpha 0 and the key pixel as they were, while the opaque red becomes
// green.
TEST(HueShiftBitmapTest, PixelsWithAlphaZeroAreNeverChanged) {
  TSeBitmap b;
  b.SetSize(3, 1);
  b.Pixels()[0] = 0xFFFF0000;
  b.Pixels()[1] = 0x00FF0000;
  b.Pixels()[2] = kSeKeyColor;
  b.ShiftHue(85);
  EXPECT_EQ(b.Pixels()[0], 0xFF00FF00u);
  EXPECT_EQ(b.Pixels()[1], 0x00FF0000u);
  EXPECT_EQ(b.Pixels()[2], kSeKeyColor);
}

// Framework colours keep red in the low byte, so 0x0000FF is red. A system colour such as
// clBtnFace is resolved to RGB first, and clNone comes back unchanged.
TEST(HueShiftColorTest, FrameworkColoursAreShiftedInTheirOwnByteOrder) {
  EXPECT_EQ(HueShiftColor(0x0000FF, 85), 0x00FF00u);  // clRed -> clLime
  EXPECT_EQ(HueShiftColor(clBtnFace, 0), RgbToColor(ColorToRgb(clBtnFace)));
  EXPECT_EQ(HueShiftColor(clNone, 40), clNone);
}

}  // namespace
