/*
 * Fills a byte mask for an effect at a progress of 0 .. 100 and composes frames from the new
 * image, the background and that mask; TSeShowAnimation ties these together. Its constructor
 * converts both images to ARGB32, resolves keRandomSelect once and sizes mask_ with MakeMask. Each
 * Step turns the time summed from Now into a progress p, refills mask_ with FillMask and composes
 * into frame_, which is reused between frames, before handing it to OnFrame. When the summed time
 * reaches Time, the unblended image is handed over once and later Steps do nothing.
 */
#include "skin/form_animation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <random>

#include "skin/control_base.h"

namespace {

// Width of the soft edge of the smooth effects, as a share of the distance covered.
constexpr double kSoftEdge = 0.25;

// Truncates, so p = 50 gives 127 and only p = 100 gives 255.
uint8_t Level(int p) { return static_cast<uint8_t>(p * 255 / 100); }

// The row range is inclusive and clipped to the mask; from > to sets nothing, as keIn does at rows
// = 0 with (0, -1).
void SetRows(SeMask& m, int from, int to, uint8_t v) {
  for (int j = std::max(0, from); j <= std::min(m.Height - 1, to); ++j) {
    std::fill_n(m.Cells.begin() + static_cast<ptrdiff_t>(j) * m.Width, m.Width, v);
  }
}

// A filled shape, cell by cell: inside(i, j) decides.
template <class Inside>
void SetWhere(SeMask& m, uint8_t v, Inside inside) {
  // Cells outside the shape keep their value, which FillMask has already cleared to 0.
  for (int j = 0; j < m.Height; ++j) {
    for (int i = 0; i < m.Width; ++i) {
      if (inside(i, j)) m.Cells[static_cast<size_t>(j) * m.Width + i] = v;
    }
  }
}

// A soft shape: value(i, j) in 0 .. 1.
template <class Value>
void SetSoft(SeMask& m, Value value) {
  for (int j = 0; j < m.Height; ++j) {
    for (int i = 0; i < m.Width; ++i) {
      // Every cell is written: values below 0 become 0 and values above 1 become 255.
      const double t = std::clamp(value(i, j), 0.0, 1.0);
      m.Cells[static_cast<size_t>(j) * m.Width + i] = static_cast<uint8_t>(std::lround(t * 255));
    }
  }
}

// Normalised distances from the centre: 0 at the centre, 1 at the edges.
double Dx(const SeMask& m, int i) {
  const double half = (m.Width - 1) / 2.0;
  // A one-cell dimension has half = 0 and yields 0 instead of dividing by zero; width 5 gives half
  // 2, so i = 0 maps to 1 and i = 2 to 0.
  return half > 0 ? std::abs(i - half) / half : 0;
}
double Dy(const SeMask& m, int j) {
  const double half = (m.Height - 1) / 2.0;
  return half > 0 ? std::abs(j - half) / half : 0;
}

void FillRectOut(SeMask& m, int p, uint8_t v) {
  // The half-size grows to p % of the larger dimension; the smaller follows the aspect.
  const double cx = (m.Width - 1) / 2.0, cy = (m.Height - 1) / 2.0;
  const double larger = std::max(m.Width, m.Height);
  // Width 10, height 4, p = 50: larger 10, half 2.5, hx 2.5, hy 1.0 around (4.5, 1.5), so columns
  // 2 .. 7 and rows 1 .. 2 are set.
  const double half = larger / 2.0 * p / 100.0;
  const double hx = half * m.Width / larger, hy = half * m.Height / larger;
  SetWhere(m, v, [&](int i, int j) { return std::abs(i - cx) <= hx && std::abs(j - cy) <= hy; });
}

void FillDiamondOut(SeMask& m, int p, uint8_t v) {
  // The sum of the two distances reaches 1 at p = 50, so the diamond touches the edge midpoints;
  // it covers the corners, where the sum is 2, only at p = 100.
  SetWhere(m, v, [&](int i, int j) { return Dx(m, i) + Dy(m, j) <= 2.0 * p / 100.0; });
}

// The shape of fill for 100 - p, inverted: cells it sets are cleared, the others set to v.
template <class Fill>
void Inverted(SeMask& m, int p, uint8_t v, Fill fill) {
  SeMask other{m.Width, m.Height, std::vector<uint8_t>(m.Cells.size(), 0)};
  // At p = 100 the fill is skipped, so the inverted shape is the whole mask at v = Level(100) =
  // 255.
  if (100 - p > 0) fill(other, 100 - p, 255);
  for (size_t k = 0; k < m.Cells.size(); ++k) m.Cells[k] = other.Cells[k] ? 0 : v;
}

// A fixed order of count items, reseeded with seed each time: the same cells come
// first at every frame.
std::vector<int> FixedOrder(int count, unsigned seed) {
  std::vector<int> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  // Seeded by the count, so every frame of one animation gets the same permutation and the cells
  // set at one p stay set at any larger p.
  std::mt19937 rng(seed);
  std::shuffle(order.begin(), order.end(), rng);
  return order;
}

}  // namespace

void FillMask(TkeEffect effect, int p, SeMask& m) {
  m.Cells.assign(static_cast<size_t>(m.Width) * m.Height, 0);
  p = std::clamp(p, 0, 100);
  // A zero progress or an empty mask leaves the mask all 0, so such a frame shows only the
  // background.
  if (p == 0 || m.Cells.empty()) return;
  const uint8_t v = Level(p);
  const int w = m.Width, h = m.Height;
  switch (effect) {
    case keFade:
      // Rounds instead of truncating as Level does: p = 50 gives 128.
      std::fill(m.Cells.begin(), m.Cells.end(), static_cast<uint8_t>(std::lround(p / 100.0 * 255)));
      break;
    case keDiagonal: {
      // A triangle from the top-left corner whose legs reach twice c and d cells.
      const int c = (w - 1) * p / 100, d = (h - 1) * p / 100;
      SetWhere(m, v, [&](int i, int j) {
        // The test i / (2c) + j / (2d) <= 1 in integers. For w = 11, h = 5, p = 50: c = 5, d = 2,
        // cell (10, 0) gives 20 <= 20 and is set, while (10, 4) gives 40 and is not. The legs
        // reach the far corner at p = 50 and cover everything at p = 100. A zero leg leaves only
        // the first row or column.
        if (c == 0 || d == 0) return i <= 2 * c && j <= 2 * d && (i == 0 || j == 0);
        return static_cast<int64_t>(i) * d + static_cast<int64_t>(j) * c <=
               2 * static_cast<int64_t>(c) * d;
      });
      break;
    }
    case keDown:
      // h = 10, p = 50 sets rows 0 .. 4, and p = 100 sets all rows.
      SetRows(m, 0, (h - 1) * p / 100, v);
      break;
    case keIn: {
      // h = 9 at p = 100 gives 5 rows from each edge, so the two bands overlap on the middle row
      // and cover all rows.
      const int rows = ((h + 1) / 2) * p / 100;
      SetRows(m, 0, rows - 1, v);
      SetRows(m, h - rows, h - 1, v);
      break;
    }
    case keOut: {
      const int mid = (h - 1) / 2;
      const int reach = ((h + 1) / 2) * p / 100;
      // h = 9 at p = 100: mid 4 and reach 5 give rows -1 .. 9, which SetRows clips to the whole
      // mask.
      SetRows(m, mid - reach, mid + reach, v);
      break;
    }
    case keRectOut:
      FillRectOut(m, p, v);
      break;
    case keRectIn:
      Inverted(m, p, v, FillRectOut);
      break;
    case kePixel: {
      // Pixel cells switch fully to 255 instead of blending with the progress; count = round(w * h
      // * p / 100) cells are set, taken from the front of the fixed order.
      const int count = static_cast<int>(std::lround(static_cast<double>(w) * h * p / 100.0));
      const std::vector<int> order = FixedOrder(w * h, static_cast<unsigned>(w * h));
      for (int k = 0; k < count; ++k) m.Cells[static_cast<size_t>(order[k])] = 255;
      break;
    }
    case kePixelLine: {
      // Whole rows in a fixed random order.
      const int count = static_cast<int>(std::lround(static_cast<double>(h) * p / 100.0));
      const std::vector<int> order = FixedOrder(h, static_cast<unsigned>(h));
      for (int k = 0; k < count; ++k) SetRows(m, order[k], order[k], 255);
      break;
    }
    case keDiamondOut:
      FillDiamondOut(m, p, v);
      break;
    case keDiamondIn:
      Inverted(m, p, v, FillDiamondOut);
      break;
    case keSmoothDiagonal: {
      // The front runs to 1 + kSoftEdge, so at p = 100 even t = 1 yields (1.25 - 1) / 0.25 = 1. At
      // p = 50 the front is 0.625, and a cell at t = 0.5 gets 0.5, which rounds to 128.
      const double front = p / 100.0 * (1 + kSoftEdge);
      SetSoft(m, [&](int i, int j) {
        // t is 0 at the top-left cell and 1 at the bottom-right; max(1, ...) avoids dividing by
        // zero for a one-cell dimension.
        const double t = (static_cast<double>(i) / std::max(1, w - 1) +
                          static_cast<double>(j) / std::max(1, h - 1)) /
                         2;
        return (front - t) / kSoftEdge;
      });
      break;
    }
    case keSmoothRectOut: {
      const double front = p / 100.0 * (1 + kSoftEdge);
      SetSoft(m, [&](int i, int j) { return (front - std::max(Dx(m, i), Dy(m, j))) / kSoftEdge; });
      break;
    }
    case keSmoothRectIn: {
      const double front = p / 100.0 * (1 + kSoftEdge);
      SetSoft(m, [&](int i, int j) {
        // Measures from the edges inward, so the border cells appear first.
        return (front - (1 - std::max(Dx(m, i), Dy(m, j)))) / kSoftEdge;
      });
      break;
    }
    // Leaves the mask cleared: a caller resolves this effect first, as the constructor does.
    case keRandomSelect:
      break;
  }
}

TkeEffect RandomEffect() {
  // Seeded once per process from random_device; the range includes every effect except
  // keRandomSelect.
  static std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> pick(keFade, keSmoothRectOut);
  return static_cast<TkeEffect>(pick(rng));
}

SeMask MakeMask(QSize size, const TSeAnimation& s) {
  const int r = std::max(1, s.Resolution), c = std::max(1, s.TileCount);
  // Resolution and TileCount below 1 count as 1. Size 400 x 300 with R = 2 and C = 2 gives 101 x
  // 76; the + 1 covers the pixels that the integer division drops.
  int w = size.width() / r / c + 1, h = size.height() / r / c + 1;
  if (s.Direction == kdRotate90 || s.Direction == kdRotate270) std::swap(w, h);
  return {w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 0)};
}

void ComposeFrameInto(const QImage& image, const QImage& background, const SeMask& mask,
                      int resolution, int tile_count, TSeDirection direction, QImage& out) {
  const int width = image.width(), height = image.height();
  // Reallocated only on a size or format change, so repeated Steps write into the same memory.
  if (out.size() != image.size() || out.format() != QImage::Format_ARGB32) {
    out = QImage(image.size(), QImage::Format_ARGB32);
  }
  const int r = std::max(1, resolution), c = std::max(1, tile_count);
  // 400 pixels with c = 2 give tiles of 201, so x % 201 spans 0 .. 200, and with r = 2 the cells 0
  // .. 100 fit the mask width 101.
  const int tile_w = width / c + 1, tile_h = height / c + 1;
  // Cells of the unrotated grid.
  const bool swapped = direction == kdRotate90 || direction == kdRotate270;
  const int gw = swapped ? mask.Height : mask.Width;
  const int gh = swapped ? mask.Width : mask.Height;
  auto value = [&](int i, int j) -> int {
    // Block indices past the last cell repeat the last cell instead of reading outside the mask.
    i = std::min(i, gw - 1);
    j = std::min(j, gh - 1);
    switch (direction) {
      case kdRotate90:
        return mask.At(gh - 1 - j, i);
      case kdRotate180:
        return mask.At(gw - 1 - i, gh - 1 - j);
      case kdRotate270:
        return mask.At(j, gw - 1 - i);
      default:
        return mask.At(i, j);
    }
  };
  for (int y = 0; y < height; ++y) {
    const auto* n_row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const auto* o_row = reinterpret_cast<const QRgb*>(background.constScanLine(y));
    auto* out_row = reinterpret_cast<QRgb*>(out.scanLine(y));
    const int j = (y % tile_h) / r;
    for (int x = 0; x < width; ++x) {
      const QRgb n = n_row[x], o = o_row[x];
      const int m = value((x % tile_w) / r, j);
      // Only the RGB bits are compared with the key, so a key pixel of any alpha shows the
      // background.
      if (m == 0 || (n | 0xFF000000u) == kSeBufferKey) {
        out_row[x] = o | 0xFF000000u;
      } else if (m == 255) {
        out_row[x] = n | 0xFF000000u;
      } else {
        // m = 128 blends a red of 200 over 0 into 200 * 128 / 255 = 100, truncated.
        const int k = 255 - m;
        out_row[x] = qRgb((qRed(n) * m + qRed(o) * k) / 255, (qGreen(n) * m + qGreen(o) * k) / 255,
                          (qBlue(n) * m + qBlue(o) * k) / 255);
      }
    }
  }
}

QImage ComposeFrame(const QImage& image, const QImage& background, const SeMask& mask,
                    int resolution, int tile_count, TSeDirection direction) {
  QImage out;
  ComposeFrameInto(image, background, mask, resolution, tile_count, direction, out);
  return out;
}

TSeShowAnimation::TSeShowAnimation(QImage image, QImage background, const TSeAnimation& settings)
    : image_(image.convertToFormat(QImage::Format_ARGB32)),
      background_(background.convertToFormat(QImage::Format_ARGB32)),
      settings_(settings),
      effect_(settings.Effect == keRandomSelect ? RandomEffect() : settings.Effect),
      mask_(MakeMask(image_.size(), settings)) {
  // The background is scaled to the image's size; when scaling yields nothing, as for a null
  // background, a black one is used.
  if (background_.size() != image_.size()) {
    background_ = background_.scaled(image_.size());
    if (background_.isNull()) {
      background_ = QImage(image_.size(), QImage::Format_ARGB32);
      background_.fill(Qt::black);
    }
  }
  Now = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
}

bool TSeShowAnimation::Step() {
  // Once done, Step returns false without calling OnFrame again.
  if (done_) return false;
  // Elapsed time: the measured durations of the frames drawn so far.
  const int64_t now = Now();
  // The first call only records the time, so the first frame is drawn at p = 0 and shows the
  // background.
  if (last_ns_ >= 0) elapsed_ms_ += (now - last_ns_) / 1e6;
  last_ns_ = now;
  // A Time of 0 or less ends the animation at the first Step.
  if (elapsed_ms_ >= settings_.Time) {
    done_ = true;
    if (OnFrame) OnFrame(image_, true);
    return false;
  }
  const int p =
      std::min(100, static_cast<int>(std::lround(elapsed_ms_ / std::max(1, settings_.Time) * 100)));
  FillMask(effect_, p, mask_);
  ComposeFrameInto(image_, background_, mask_, settings_.Resolution, settings_.TileCount,
                   settings_.Direction, frame_);
  // Counts the composed frames only; the final image is not counted.
  ++frames_;
  last_progress_ = p;
  if (OnFrame) OnFrame(frame_, false);
  return true;
}

void TSeShowAnimation::Run() {
  // Each call draws a frame; the last one delivers the final image and returns false.
  while (Step()) {
  }
}
