#pragma once

// The tray icon's pictures, painted by code: a small clock face at 16 x 16 pixels
// in two states, and the image list that holds them for the animation.

#include <QIcon>
#include <QImage>
#include <memory>
#include <vector>

// A list of images of one size, as the tray animation reads it.
class TImageList {
 public:
  TImageList(int width, int height) : width_(width), height_(height) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }

  // Appends image, scaled to the list's size when it differs.
  void Add(const QImage& image);
  // Image number index; a null image when index is out of range.
  QImage Image(int index) const;
  // Image number index as an icon; a null icon when index is out of range.
  QIcon GetIcon(int index) const;

 private:
  int width_;
  int height_;
  std::vector<QImage> images_;
};

constexpr int kTrayImageSize = 16;

// One 16 x 16 frame of the clock: frame 0 is the resting face (white dial, blue
// rim, hands at twelve and three), frame 1 the lit face that alternates with it
// while visits are signalled (amber dial, hands at three and six). Other numbers
// give frame 0.
QImage PaintClockFrame(int frame);

// The main window's ImageList1: frames 0 and 1.
std::unique_ptr<TImageList> CreateImageList1();

// The main window's tray icon picture: frame 0.
QIcon CreateTrayIcon1Icon();
