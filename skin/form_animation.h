#pragma once

// The show animation of a skinned form: a transition from the screen contents under the
// window (the background) to the window's new image, driven by a mask of w x h bytes
// (0: background, 255: new image, between: blended) that an effect fills for a
// progress p of 0 .. 100.
//
// Mask filling and frame composition are pure functions; TSeShowAnimation runs the
// transition frame by frame from a clock it is given (tests step it with a fake one).
// Threads: the user-interface thread (frames are QImages).

#include <QImage>
#include <cstdint>
#include <functional>
#include <vector>

enum TSeDirection { kdNone, kdNoRotate, kdRotate90, kdRotate180, kdRotate270 };
enum TkeEffect {
  keRandomSelect,
  keFade,
  keDiagonal,
  keDown,
  keIn,
  keOut,
  keRectIn,
  keRectOut,
  kePixel,
  kePixelLine,
  keDiamondIn,
  keDiamondOut,
  keSmoothDiagonal,
  keSmoothRectIn,
  keSmoothRectOut
};

// The show animation's settings.
struct TSeAnimation {
  TSeDirection Direction = kdNone;
  TkeEffect Effect = keFade;
  bool Enabled = false;
  int Resolution = 1;
  int TileCount = 1;
  int Time = 400;  // milliseconds
};

// A mask of Width x Height cells, row by row.
struct SeMask {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Cells;
  uint8_t At(int i, int j) const { return Cells[static_cast<size_t>(j) * Width + i]; }
};

// Clears mask (Width x Height kept) and lets effect fill it for progress p (clamped to
// 0 .. 100; nothing is set while p is 0). keRandomSelect fills nothing: pick an effect
// first (RandomEffect).
void FillMask(TkeEffect effect, int p, SeMask& mask);
// One of keFade .. keSmoothRectOut, at random.
TkeEffect RandomEffect();

// One frame: for each of the tile_count x tile_count tiles, each mask cell covers a
// resolution x resolution block; key-coloured pixels of image and cells of 0 show
// background, 255 image, others image blended over background with opacity m / 255.
// The mask is read rotated by direction (a mask for 90 or 270 degrees has its width
// and height swapped). image and background have the same size.
QImage ComposeFrame(const QImage& image, const QImage& background, const SeMask& mask,
                    int resolution, int tile_count, TSeDirection direction);
// Composes into out (resized when needed), reusing its memory between frames.
void ComposeFrameInto(const QImage& image, const QImage& background, const SeMask& mask,
                      int resolution, int tile_count, TSeDirection direction, QImage& out);

// The mask size for an image of size and the settings: width / R / C + 1 by
// height / R / C + 1, swapped for 90 and 270 degrees.
SeMask MakeMask(QSize size, const TSeAnimation& settings);

class TSeShowAnimation {
 public:
  // image: the window's new image (key colour outside its region); background: the
  // screen contents under it. Effect keRandomSelect is resolved here.
  TSeShowAnimation(QImage image, QImage background, const TSeAnimation& settings);

  // Nanoseconds of a monotonic clock; a steady clock unless a test sets another.
  std::function<int64_t()> Now;
  // Receives every frame, then the final image once; called only when assigned.
  std::function<void(const QImage& frame, bool final)> OnFrame;

  // Draws the next frame: progress from the summed duration of the frames so far. When
  // that has reached Time, draws the final image instead and returns false.
  bool Step();
  // Steps until done (a blocking run, for benchmarks and tests).
  void Run();

  int Frames() const { return frames_; }
  int LastProgress() const { return last_progress_; }
  TkeEffect Effect() const { return effect_; }
  bool Done() const { return done_; }

 private:
  QImage image_;
  QImage background_;
  TSeAnimation settings_;
  TkeEffect effect_;
  SeMask mask_;
  QImage frame_;
  double elapsed_ms_ = 0;
  int64_t last_ns_ = -1;
  int frames_ = 0;
  int last_progress_ = -1;
  bool done_ = false;
};
