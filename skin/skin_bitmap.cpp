/*
 * Wraps an ARGB32 QImage for skin drawing: it sizes, fills and edits pixels, including key-colour
 * replacement and hue shifts, and draws them onto a QPainter. Draw and DrawPart reduce to
 * StretchPart, and TilePart calls it once for each visible tile. The transparent path of
 * StretchPart composes through TransparentStretch, which skips kSeKeyColor pixels. OnBeforeRelease
 * runs before an image is dropped and OnResized after a new one is allocated. KeyedImageRegion
 * turns the non-key pixels into a QRegion, and TSeBitmapList owns the bitmaps and finds them by
 * name.
 */
#include "skin/skin_bitmap.h"

#include <QPainter>
#include <QPaintDevice>
#include <algorithm>
#include <cstdlib>


namespace {

// ReplaceColor accepts a channel that differs from the target by at most 5.
constexpr int kColorTolerance = 6;


// Windows' MulDiv: a * b / c rounded, in 64 bits.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  // A zero divisor yields 0. Halves round away from zero: MulDiv(3, 1, 2) is 2 and MulDiv(-3, 1,
  // 2) is -2.
  if (c == 0) return 0;
  int64_t n = a * b;
  return (n + (n >= 0 ? c / 2 : -c / 2)) / c;
}

// The part of the painter's device that can be seen, in the painter's coordinates.
TRect VisibleArea(QPainter& painter) {
  QPaintDevice* device = painter.device();
  if (device == nullptr) return {};
  // Maps the device rectangle back through the painter's transform and cuts it to the clip; the
  // TRect has exclusive right and bottom edges.
  QRect r = painter.transform().inverted().mapRect(QRect(0, 0, device->width(), device->height()));
  if (painter.hasClipping()) r &= painter.clipBoundingRect().toAlignedRect();
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The source rectangle cut to the image (a stored link may reach past it).
TRect SourceInImage(const QImage& image, const TRect& source) {
  return source.Intersect({0, 0, image.width(), image.height()});
}

}  // namespace

TSeBitmap::~TSeBitmap() {
  // The hook runs only while an image is held, matching SetSize.
  if (!image_.isNull() && OnBeforeRelease) OnBeforeRelease();
}

uint32_t* TSeBitmap::Pixels() {
  // ARGB32 rows hold 4-byte pixels with no padding, so callers index the Width x Height words as
  // one array.
  return image_.isNull() ? nullptr : reinterpret_cast<uint32_t*>(image_.bits());
}

const uint32_t* TSeBitmap::Pixels() const {
  return image_.isNull() ? nullptr : reinterpret_cast<const uint32_t*>(image_.constBits());
}

void TSeBitmap::SetSize(int width, int height) {
  // Negative sizes count by their magnitude; a zero dimension or an unchanged size keeps the
  // current image and its pixels.
  width = std::abs(width);
  height = std::abs(height);
  if (width == 0 || height == 0) return;
  if (width == Width() && height == Height()) return;
  if (!image_.isNull() && OnBeforeRelease) OnBeforeRelease();
  // The old image is dropped before the new one is allocated. When allocation fails, the bitmap
  // stays empty and ESkinError is thrown.
  image_ = QImage();
  QImage fresh(width, height, QImage::Format_ARGB32);
  if (fresh.isNull()) throw ESkinError("Can't allocate the DIB handle");
  // A new image starts as all-zero words, which are transparent black.
  fresh.fill(0u);
  image_ = std::move(fresh);
  if (OnResized) OnResized();
}

void TSeBitmap::Fill(uint32_t value) {
  if (!image_.isNull()) image_.fill(value);
}

void TSeBitmap::SetAlpha(uint8_t alpha) {
  uint32_t* p = Pixels();
  if (p == nullptr) return;
  const size_t n = static_cast<size_t>(Width()) * Height();
  const uint32_t a = static_cast<uint32_t>(alpha) << 24;
  for (size_t i = 0; i < n; ++i) p[i] = (p[i] & 0x00FFFFFF) | a;
}

void TSeBitmap::ReplaceColor(uint32_t target) {
  uint32_t* p = Pixels();
  if (p == nullptr) return;
  const size_t n = static_cast<size_t>(Width()) * Height();
  // Each of blue, green and red within the tolerance, tested without branches so that
  // the loop runs on whole vectors:
  // |d| < tolerance is d + (tolerance - 1) in [0, 2 * (tolerance - 1)] unsigned.
  constexpr uint32_t kSpan = 2 * (kColorTolerance - 1);
  // Target blue 100 gives t0 = 95. A pixel blue of 95 .. 105 gives 0 .. 10, which is near; 94
  // wraps to a huge unsigned value and is not near. Alpha is ignored.
  const int t0 = static_cast<int>(target & 0xFF) - (kColorTolerance - 1);
  const int t1 = static_cast<int>((target >> 8) & 0xFF) - (kColorTolerance - 1);
  const int t2 = static_cast<int>((target >> 16) & 0xFF) - (kColorTolerance - 1);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = p[i];
    const bool near = (static_cast<uint32_t>(static_cast<int>(v & 0xFF) - t0) <= kSpan) &
                      (static_cast<uint32_t>(static_cast<int>((v >> 8) & 0xFF) - t1) <= kSpan) &
                      (static_cast<uint32_t>(static_cast<int>((v >> 16) & 0xFF) - t2) <= kSpan);
    p[i] = near ? kSeKeyColor : v;
  }
}

uint32_t TSeBitmap::Pixel(int x, int y) const {
  const uint32_t* p = Pixels();
  // Coordinates outside the image, or an empty bitmap, read as opaque black.
  if (p == nullptr || x < 0 || y < 0 || x >= Width() || y >= Height()) return 0xFF000000;
  return p[x + static_cast<size_t>(y) * Width()];
}

void TSeBitmap::Assign(const QImage& image) {
  if (image.isNull()) return;
  // SetSize runs the hooks only when the size changes; the converted copy then replaces the image,
  // and every alpha becomes 0xFF.
  SetSize(image.width(), image.height());
  image_ = image.convertToFormat(QImage::Format_ARGB32);
  SetAlpha(0xFF);
}

QImage TSeBitmap::ToImage() const {
  if (image_.isNull()) return {};
  // Goes through RGB32 to a 24-bit image, so alpha is dropped.
  return image_.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_RGB888);
}

void TSeBitmap::ShiftHue(int delta) {
  uint32_t* p = Pixels();
  if (p == nullptr || delta == 0) return;
  const size_t n = static_cast<size_t>(Width()) * Height();
  // Skins are drawn in few colours: remember recent conversions in a small
  // direct-mapped table instead of converting every pixel again.
  constexpr size_t kCacheSize = 1024;
  std::vector<uint32_t> keys(kCacheSize, 0);
  std::vector<uint32_t> values(kCacheSize, 0);
  std::vector<bool> used(kCacheSize, false);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = p[i];
    // Fully transparent pixels keep their value unshifted.
    if ((v >> 24) == 0) continue;
    // The product wraps in 32 bits and its top 10 bits choose one of the 1024 slots; a different
    // colour in the same slot replaces the cached one.
    const size_t slot = (v * 2654435761u) >> 22;
    if (!used[slot] || keys[slot] != v) {
      keys[slot] = v;
      values[slot] = HueShiftPixel(v, delta);
      used[slot] = true;
    }
    p[i] = values[slot];
  }
}

void TransparentStretch(const QImage& src, const TRect& source_rect, QImage* dst,
                        const TRect& dest_rect, const TRect& clip) {
  // Draws nothing when any image is missing or either rectangle is empty.
  if (src.isNull() || dst == nullptr || dst->isNull()) return;
  const int sw = source_rect.Width();
  const int sh = source_rect.Height();
  const int dw = dest_rect.Width();
  const int dh = dest_rect.Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const TRect c = dest_rect.Intersect(clip).Intersect({0, 0, dst->width(), dst->height()});
  if (c.IsEmpty()) return;
  // Nearest-neighbour sampling in 16.16 fixed point.
  const int64_t step_x = static_cast<int64_t>(sw) * 0x10000 / dw;
  const int64_t step_y = static_cast<int64_t>(sh) * 0x10000 / dh;
  // The first sample of a clipped destination is where the unclipped walk would be; a
  // factor of 0xFFFF here would shift clipped pieces by one source pixel.
  const int64_t start_x = MulDiv(static_cast<int64_t>(sw) * (c.Left - dest_rect.Left), 0x10000, dw);
  const int64_t start_y = MulDiv(static_cast<int64_t>(sh) * (c.Top - dest_rect.Top), 0x10000, dh);
  const int src_w = src.width();
  const int src_h = src.height();
  int64_t fy = start_y;
  for (int y = c.Top; y < c.Bottom; ++y, fy += step_y) {
    // Sampling never goes past the source rectangle's last row; rows outside the image leave the
    // destination untouched.
    const int64_t sy = source_rect.Top + std::min<int64_t>(fy >> 16, sh - 1);
    if (sy < 0 || sy >= src_h) continue;
    const auto* srow = reinterpret_cast<const uint32_t*>(src.constScanLine(static_cast<int>(sy)));
    auto* drow = reinterpret_cast<uint32_t*>(dst->scanLine(y));
    int64_t fx = start_x;
    for (int x = c.Left; x < c.Right; ++x, fx += step_x) {
      const int64_t sx = source_rect.Left + std::min<int64_t>(fx >> 16, sw - 1);
      if (sx < 0 || sx >= src_w) continue;
      const uint32_t v = srow[sx];
      // Key-coloured pixels, compared by RGB only, are skipped; every other pixel is written
      // opaque.
      if ((v & 0x00FFFFFF) != (kSeKeyColor & 0x00FFFFFF)) drow[x] = v | 0xFF000000u;
    }
  }
}

void TSeBitmap::Draw(QPainter& painter, int x, int y, bool transparent) const {
  DrawPart(painter, x, y, {0, 0, Width(), Height()}, transparent);
}

void TSeBitmap::DrawPart(QPainter& painter, int x, int y, const TRect& source,
                         bool transparent) const {
  // The destination has the source's size, so nothing is scaled.
  StretchPart(painter, {x, y, x + source.Width(), y + source.Height()}, source, transparent);
}

void TSeBitmap::StretchPart(QPainter& painter, const TRect& dest, const TRect& source,
                            bool transparent) const {
  // Returns without drawing on an empty image, destination or source.
  if (image_.isNull() || dest.IsEmpty() || source.IsEmpty()) return;
  const TRect visible = dest.Intersect(VisibleArea(painter));
  if (visible.IsEmpty()) return;
  if (!transparent) {
    // A plain copy of the colour bits, as a block transfer would make it.
    const TRect s = SourceInImage(image_, source);
    if (s.IsEmpty()) return;
    // Only the part of the source inside the image is copied, and its alpha is forced opaque.
    QImage piece = image_.copy(s.Left, s.Top, s.Width(), s.Height());
    for (int y = 0; y < piece.height(); ++y) {
      auto* row = reinterpret_cast<uint32_t*>(piece.scanLine(y));
      for (int x = 0; x < piece.width(); ++x) row[x] |= 0xFF000000u;
    }
    // Scale as the whole source rectangle would, then cut to what the image holds.
    const double fx = static_cast<double>(dest.Width()) / source.Width();
    const double fy = static_cast<double>(dest.Height()) / source.Height();
    // Source 0 .. 20 into a destination 40 wide over an image 10 wide gives s = 0 .. 10, a factor
    // of 2 and a target 20 wide at dest.Left.
    const QRectF target(dest.Left + (s.Left - source.Left) * fx, dest.Top + (s.Top - source.Top) * fy,
                        s.Width() * fx, s.Height() * fy);
    // save and restore keep the caller's composition mode and hints; the smoothing hint is turned
    // off for nearest-neighbour scaling.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, piece);
    painter.restore();
    return;
  }
  // Compose the visible part in a scratch image: copied pixels opaque, the rest clear,
  // then lay it over the destination.
  QImage scratch(visible.Width(), visible.Height(), QImage::Format_ARGB32);
  if (scratch.isNull()) return;
  // The cleared pixels stay transparent, so under SourceOver they leave the destination as it was.
  scratch.fill(0u);
  // Shifts dest into scratch coordinates, so only the visible part is sampled.
  TransparentStretch(image_, source, &scratch, dest.Offset(-visible.Left, -visible.Top),
                     {0, 0, visible.Width(), visible.Height()});
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(visible.Left, visible.Top, scratch);
  painter.restore();
}

void TSeBitmap::TilePart(QPainter& painter, const TRect& dest, const TRect& source,
                         bool transparent) const {
  const int w = source.Width();
  const int h = source.Height();
  if (w <= 0 || h <= 0 || dest.IsEmpty()) return;
  const TRect visible = dest.Intersect(VisibleArea(painter));
  if (visible.IsEmpty()) return;
  // Tiles that cannot be seen are skipped; the grid still starts at dest's corner.
  const int first_col = (visible.Left - dest.Left) / w;
  const int first_row = (visible.Top - dest.Top) / h;
  for (int x = dest.Left + first_col * w; x < visible.Right; x += w) {
    for (int y = dest.Top + first_row * h; y < visible.Bottom; y += h) {
      // Edge tiles are cut to dest and take a source of the same smaller size, so they are
      // cropped, not squeezed.
      const TRect tile = TRect{x, y, x + w, y + h}.Intersect(dest);
      if (tile.IsEmpty()) break;
      StretchPart(painter, tile,
                  {source.Left, source.Top, source.Left + tile.Width(), source.Top + tile.Height()},
                  transparent);
    }
  }
}

QRegion TSeBitmap::Region(int dx, int dy) const { return KeyedImageRegion(image_, dx, dy); }

QRegion KeyedImageRegion(const QImage& image, int dx, int dy) {
  QRegion region;
  if (image.isNull()) return region;
  // Other formats are converted so that each pixel is one 32-bit word.
  const QImage img = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32
                         ? image
                         : image.convertToFormat(QImage::Format_ARGB32);
  constexpr uint32_t kKeyRgb = kSeKeyColor & 0x00FFFFFF;
  std::vector<QRect> runs;
  const int w = img.width();
  for (int y = 0; y < img.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    int x = 0;
    while (x < w) {
      while (x < w && (row[x] & 0x00FFFFFF) == kKeyRgb) ++x;
      const int start = x;
      while (x < w && (row[x] & 0x00FFFFFF) != kKeyRgb) ++x;
      // One rectangle per run of non-key pixels in a row, offset by dx and dy: a row of key, A, A,
      // key, B gives (1, y, 2, 1) and (4, y, 1, 1).
      if (x > start) runs.emplace_back(start + dx, y + dy, x - start, 1);
    }
  }
  if (!runs.empty()) region.setRects(runs.data(), static_cast<int>(runs.size()));
  return region;
}

TSeBitmap* TSeBitmapList::Bitmap(int index) const {
  // An index out of range yields nullptr.
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

void TSeBitmapList::Add(std::unique_ptr<TSeBitmap> bitmap) {
  // A null bitmap is ignored; the list owns what it keeps.
  if (bitmap) items_.push_back(std::move(bitmap));
}

TSeBitmap* TSeBitmapList::Find(const std::string& name) const {
  // Searches from the newest, so a later bitmap with the same name, compared ignoring case, hides
  // an earlier one.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (SameTextIgnoringCase((*it)->Name, name)) return it->get();
  }
  return nullptr;
}

std::optional<TSeBitmapLink> TSeBitmapList::FindLink(const std::string& name,
                                                     const TRect& rect) const {
  TSeBitmap* bitmap = Find(name);
  if (bitmap == nullptr) return std::nullopt;
  // The rectangle is stored as given, not cut to the bitmap; Bitmap points into the list, which
  // keeps ownership.
  TSeBitmapLink link;
  link.Name = name;
  link.Left = rect.Left;
  link.Top = rect.Top;
  link.Right = rect.Right;
  link.Bottom = rect.Bottom;
  link.Bitmap = bitmap;
  return link;
}
