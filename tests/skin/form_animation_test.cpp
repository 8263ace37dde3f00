// The show animation's masks, frame composition and frame loop.

#include "skin/form_animation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "skin/control_base.h"

namespace {

// The cells start empty; the tests read w * h cells only after FillMask has run.
SeMask Mask(int w, int h) { return {w, h, {}}; }

// Number of cells with any coverage at all.
int Covered(const SeMask& m) {
  return static_cast<int>(
      std::count_if(m.Cells.begin(), m.Cells.end(), [](uint8_t c) { return c; }));
}

TEST(FormAnimationMaskTest, FadeAtHalfIs128Everywhere) {
  SeMask m = Mask(7, 5);
  // At 50 % every cell of the fade is 128; at 100 % it is 255.
  FillMask(keFade, 50, m);
  EXPECT_TRUE(std::all_of(m.Cells.begin(), m.Cells.end(), [](uint8_t c) { return c == 128; }));
  FillMask(keFade, 100, m);
  EXPECT_EQ(m.At(6, 4), 255);
}

TEST(FormAnimationMaskTest, DownWipesRowsFromTheTop) {
  SeMask m = Mask(4, 11);
  FillMask(keDown, 50, m);
  // With 11 rows at 50 %, rows 0 to 5 get 127 and the rest 0.
  for (int j = 0; j < 11; ++j) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.At(i, j), j <= 5 ? 127 : 0) << i << "," << j;
  }
}

TEST(FormAnimationMaskTest, RectOutGrowsAroundTheCentre) {
  SeMask m = Mask(11, 11);
  FillMask(keRectOut, 50, m);
  for (int j = 0; j < 11; ++j) {
    for (int i = 0; i < 11; ++i) {
      // An 11 by 11 mask at 50 % covers the centred 5 by 5 block from 3 to 7.
      const bool inside = i >= 3 && i <= 7 && j >= 3 && j <= 7;
      EXPECT_EQ(m.At(i, j), inside ? 127 : 0) << i << "," << j;
    }
  }
  // A wide mask: the height follows the aspect ratio.
  SeMask wide = Mask(21, 5);
  FillMask(keRectOut, 50, wide);
  // In 21 by 5, the middle row is covered out to column 15 but not 16, and row 0 is empty.
  EXPECT_EQ(wide.At(10, 2), 127);
  EXPECT_EQ(wide.At(15, 2), 127);
  EXPECT_EQ(wide.At(16, 2), 0);
  EXPECT_EQ(wide.At(10, 0), 0);
}

TEST(FormAnimationMaskTest, PixelIsReproducibleAndGrows) {
  SeMask a = Mask(13, 9), b = Mask(13, 9), later = Mask(13, 9);
  FillMask(kePixel, 30, a);
  FillMask(kePixel, 30, b);
  FillMask(kePixel, 60, later);
  // The same progress gives the same cells twice, and 30 % of 13 * 9 = 117 cells is 35.1, so 35
  // cells.
  EXPECT_EQ(a.Cells, b.Cells);
  EXPECT_EQ(Covered(a), 35);  // round(13 * 9 * 0.3)
  for (size_t k = 0; k < a.Cells.size(); ++k) {
    if (a.Cells[k]) {
      EXPECT_EQ(later.Cells[k], 255) << k;
    }
    // Pixel cells are only ever 0 or 255, and every cell lit at 30 % is still lit at 60 %.
    EXPECT_TRUE(a.Cells[k] == 0 || a.Cells[k] == 255);
  }
}

TEST(FormAnimationMaskTest, RectInIsTheInvertedRectOut) {
  SeMask in = Mask(11, 11), out = Mask(11, 11);
  FillMask(keRectIn, 30, in);
  FillMask(keRectOut, 70, out);
  for (size_t k = 0; k < in.Cells.size(); ++k) {
    // Cells lit by RectOut at 70 % are 0 in RectIn at 30 %, and all the others hold 76.
    EXPECT_EQ(in.Cells[k], out.Cells[k] ? 0 : 76) << k;
  }
}

class EveryEffectTest : public ::testing::TestWithParam<TkeEffect> {};

TEST_P(EveryEffectTest, EmptyAtZeroFullAtHundredAndCoverageGrows) {
  // Three sizes, including a single cell, with one mask reused across all the progress values.
  for (auto [w, h] : {std::pair{17, 9}, std::pair{1, 1}, std::pair{40, 40}}) {
    SeMask m = Mask(w, h);
    FillMask(GetParam(), 0, m);
    EXPECT_EQ(Covered(m), 0);
    int previous = 0;
    for (int p : {10, 30, 60, 90}) {
      FillMask(GetParam(), p, m);
      EXPECT_GE(Covered(m), previous) << p << " " << w << "x" << h;
      previous = Covered(m);
    }
    FillMask(GetParam(), 100, m);
    // At 100 % every effect covers each of the w * h cells.
    EXPECT_EQ(Covered(m), w * h) << w << "x" << h;
  }
}

INSTANTIATE_TEST_SUITE_P(Effects, EveryEffectTest,
                         ::testing::Values(keFade, keDiagonal, keDown, keIn, keOut, keRectIn,
                                           keRectOut, kePixel, kePixelLine, keDiamondIn,
                                           keDiamondOut, keSmoothDiagonal, keSmoothRectIn,
                                           keSmoothRectOut));

TEST(FormAnimationMaskTest, RandomSelectPicksARealEffect) {
  // Twenty draws, each within the range from keFade to keSmoothRectOut.
  for (int i = 0; i < 20; ++i) {
    const TkeEffect e = RandomEffect();
    EXPECT_GE(e, keFade);
    EXPECT_LE(e, keSmoothRectOut);
  }
}

// ---- Composition ----

QImage Solid(int w, int h, QRgb c) {
  // A solid ARGB32 image of one colour.
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(c);
  return img;
}

TEST(FormAnimationComposeTest, CellsChooseBlendOrKeepThePixels) {
  QImage image = Solid(4, 1, qRgb(200, 100, 0));
  image.setPixel(3, 0, kSeBufferKey);
  const QImage background = Solid(4, 1, qRgb(0, 100, 200));
  SeMask m{4, 1, {0, 255, 128, 255}};
  // The cells 0, 255, 128 and 255 give background, new image and a blend; the last cell is 255
  // too, but its pixel holds the key colour.
  const QImage frame = ComposeFrame(image, background, m, 1, 1, kdNone);
  EXPECT_EQ(frame.pixel(0, 0), qRgb(0, 100, 200));   // 0: background
  EXPECT_EQ(frame.pixel(1, 0), qRgb(200, 100, 0));   // 255: new image
  // Blue is 99 rather than 100: that matches 200 * 127 / 255 rounded down, with red 200 * 128 /
  // 255 giving 100.
  EXPECT_EQ(frame.pixel(2, 0), qRgb(100, 100, 99));  // blended half and half
  EXPECT_EQ(frame.pixel(3, 0), qRgb(0, 100, 200));   // key colour: background
}

TEST(FormAnimationComposeTest, ResolutionAndTilesRepeatTheMask) {
  const QImage image = Solid(8, 4, qRgb(255, 255, 255));
  const QImage background = Solid(8, 4, qRgb(0, 0, 0));
  TSeAnimation s;
  s.Resolution = 2;
  s.TileCount = 2;
  SeMask m = MakeMask(image.size(), s);
  // With resolution 2 and 2 tiles, the 8 by 4 image gives a mask of 3 by 2 cells.
  EXPECT_EQ(m.Width, 8 / 2 / 2 + 1);
  EXPECT_EQ(m.Height, 4 / 2 / 2 + 1);
  m.Cells.assign(m.Cells.size(), 0);
  m.Cells[0] = 255;  // cell (0, 0): a 2 x 2 block at the start of every tile
  // Cell (0, 0) lights a 2 by 2 block at the origin of each tile: (0, 0) and (5, 0) in the first
  // row of tiles, and (0, 3) in the next.
  const QImage frame = ComposeFrame(image, background, m, 2, 2, kdNone);
  // Tiles are 8 / 2 + 1 = 5 wide and 4 / 2 + 1 = 3 high.
  for (QPoint lit : {QPoint(0, 0), QPoint(1, 1), QPoint(5, 0), QPoint(6, 1), QPoint(0, 3)}) {
    EXPECT_EQ(frame.pixel(lit), qRgb(255, 255, 255)) << lit.x() << "," << lit.y();
  }
  for (QPoint dark : {QPoint(2, 0), QPoint(0, 2), QPoint(7, 0), QPoint(4, 1)}) {
    EXPECT_EQ(frame.pixel(dark), qRgb(0, 0, 0)) << dark.x() << "," << dark.y();
  }
}

TEST(FormAnimationComposeTest, RotationTurnsTheWipe) {
  const QImage image = Solid(4, 4, qRgb(255, 255, 255));
  const QImage background = Solid(4, 4, qRgb(0, 0, 0));
  TSeAnimation s;
  s.Direction = kdRotate180;
  SeMask m = MakeMask(image.size(), s);
  FillMask(keDown, 25, m);  // the first rows of the mask
  const QImage frame = ComposeFrame(image, background, m, 1, 1, kdRotate180);
  // A top-down wipe turned by 180 degrees: the bottom row gets the partial grey and the top row
  // stays black.
  EXPECT_EQ(frame.pixel(1, 3), qRgb(63, 63, 63));  // turned: from the bottom
  EXPECT_EQ(frame.pixel(1, 0), qRgb(0, 0, 0));
  s.Direction = kdRotate90;
  SeMask turned = MakeMask(QSize(8, 4), s);
  // Turned by 90 degrees, the 8 by 4 image gives a 5 by 9 mask: 4 + 1 wide and 8 + 1 high.
  EXPECT_EQ(turned.Width, 5);
  EXPECT_EQ(turned.Height, 9);
}

// ---- The frame loop ----

TEST(ShowAnimationTest, FiveHundredMillisecondsAtTwentyPerFrameIs25Frames) {
  TSeAnimation s;
  s.Enabled = true;
  s.Time = 500;
  TSeShowAnimation animation(Solid(16, 8, qRgb(255, 255, 255)), Solid(16, 8, qRgb(0, 0, 0)), s);
  int64_t now = 0;
  // Each call advances the clock by 20'000'000, which the test name reads as 20 ms, so 500 / 20 =
  // 25 frames.
  animation.Now = [&] {
    const int64_t t = now;
    now += 20'000'000;
    return t;
  };
  std::vector<int> greys;
  int finals = 0;
  // The final frame must show the whole new image; every earlier frame records the red value at
  // (3, 3).
  animation.OnFrame = [&](const QImage& frame, bool final) {
    if (final) {
      ++finals;
      EXPECT_EQ(frame.pixel(3, 3), qRgb(255, 255, 255));
    } else {
      greys.push_back(qRed(frame.pixel(3, 3)));
    }
  };
  animation.Run();
  EXPECT_EQ(animation.Frames(), 25);
  EXPECT_EQ(finals, 1);
  ASSERT_EQ(greys.size(), 25u);
  // The first frame is still all background, the greys never fall, and the last progress is 24 *
  // 20 / 500 = 96 %.
  EXPECT_EQ(greys.front(), 0);
  EXPECT_TRUE(std::is_sorted(greys.begin(), greys.end()));
  EXPECT_EQ(animation.LastProgress(), 96);
  // Once the run is over, Step reports no further frame.
  EXPECT_FALSE(animation.Step());
}

}  // namespace
