#pragma once

// Skin bitmaps: 32-bit images (0xAARRGGBB per pixel, QImage::Format_ARGB32), the list
// that owns them, and links that name a rectangle of one of them.
//
// Threads: the user-interface thread only (QPainter on the images).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QRegion>

#include "skin/skin_types.h"

class QPainter;

class TSeBitmap {
 public:
  TSeBitmap() = default;
  ~TSeBitmap();
  TSeBitmap(const TSeBitmap&) = delete;
  TSeBitmap& operator=(const TSeBitmap&) = delete;

  std::string Name;
  TSeFont Font;          // for drawing text into the image
  bool Drawing = false;  // drawing in progress
  // Called before the pixel buffer is released (resize, destruction) and after every
  // resize; only when assigned.
  std::function<void()> OnBeforeRelease;
  std::function<void()> OnResized;

  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  // Pixel (x, y) is at index x + y * Width(); null when the bitmap has no pixels.
  uint32_t* Pixels();
  const uint32_t* Pixels() const;
  QImage& Image() { return image_; }
  const QImage& Image() const { return image_; }

  // Negative sizes count as their absolute value; a zero or unchanged size does
  // nothing. New pixels are zero. Throws ESkinError "Can't allocate the DIB handle"
  // when the pixel memory cannot be had.
  void SetSize(int width, int height);
  void Fill(uint32_t value);
  void SetAlpha(uint8_t alpha);
  // Pixels whose red, green and blue each differ from target's by less than 6 become
  // the key colour.
  void ReplaceColor(uint32_t target);
  // The pixel, or 0xFF000000 outside the image.
  uint32_t Pixel(int x, int y) const;
  // Takes image's size and pixels (converted to 32 bits) with every alpha 255.
  void Assign(const QImage& image);
  // A 24-bit copy of the pixels.
  QImage ToImage() const;
  // Hue shift of every pixel whose alpha is not 0 (see HueShiftPixel).
  void ShiftHue(int delta);

  // Drawing onto a painter. Transparent drawing leaves key-colour pixels out and
  // samples nearest-neighbour when sizes differ; opaque drawing is a plain copy.
  void Draw(QPainter& painter, int x, int y, bool transparent) const;
  void DrawPart(QPainter& painter, int x, int y, const TRect& source, bool transparent) const;
  void StretchPart(QPainter& painter, const TRect& dest, const TRect& source,
                   bool transparent) const;
  // Tiles source over dest column by column, each tile clipped to dest.
  void TilePart(QPainter& painter, const TRect& dest, const TRect& source,
                bool transparent) const;
  // The non-key pixels as one rectangle per horizontal run, moved by (dx, dy).
  QRegion Region(int dx, int dy) const;

 private:
  QImage image_;
};

// The non-key pixels of image as one rectangle per horizontal run, moved by (dx, dy).
QRegion KeyedImageRegion(const QImage& image, int dx, int dy);

// The per-pixel transparent copy: every pixel of source_rect of src whose low 24 bits
// are not the key colour is copied into dest_rect of *dst (nearest-neighbour with
// 16.16 fixed-point steps when the sizes differ), only inside clip (dst coordinates)
// and dst's bounds. Written pixels get alpha 255.
void TransparentStretch(const QImage& src, const TRect& source_rect, QImage* dst,
                        const TRect& dest_rect, const TRect& clip);

// A link to the rectangle (Left, Top, Right, Bottom) of the bitmap called Name.
struct TSeBitmapLink {
  std::string Name;
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  TSeBitmap* Bitmap = nullptr;  // resolved through the skin's list; not stored

  TRect Rect() const { return {Left, Top, Right, Bottom}; }
  // Has a bitmap and a non-empty area.
  bool Usable() const {
    return Bitmap != nullptr && static_cast<int64_t>(Right - Left) * (Bottom - Top) > 0;
  }
};

// Owns its bitmaps, in order.
class TSeBitmapList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // Null out of range.
  TSeBitmap* Bitmap(int index) const;
  void Add(std::unique_ptr<TSeBitmap> bitmap);
  void Clear() { items_.clear(); }
  // A link to rect of the bitmap named name (ignoring case; the last of equal names
  // wins); nullopt when none has that name.
  std::optional<TSeBitmapLink> FindLink(const std::string& name, const TRect& rect) const;
  // The bitmap named name (ignoring case, last wins), or null.
  TSeBitmap* Find(const std::string& name) const;

 private:
  std::vector<std::unique_ptr<TSeBitmap>> items_;
};
