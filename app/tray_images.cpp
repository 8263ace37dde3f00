#include "app/tray_images.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <cmath>
#include <numbers>

void TImageList::Add(const QImage& image) {
  if (image.width() == width_ && image.height() == height_) {
    images_.push_back(image);
  } else {
    images_.push_back(
        image.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }
}

QImage TImageList::Image(int index) const {
  if (index < 0 || index >= Count()) return QImage();
  return images_[static_cast<size_t>(index)];
}

QIcon TImageList::GetIcon(int index) const {
  const QImage image = Image(index);
  if (image.isNull()) return QIcon();
  return QIcon(QPixmap::fromImage(image));
}

namespace {

struct ClockLook {
  QColor rim;
  QColor dial;
  QColor hands;
  double hour_angle;  // degrees clockwise from twelve
  double minute_angle;
};

QPointF HandEnd(const QPointF& centre, double angle_degrees, double length) {
  const double radians = angle_degrees * std::numbers::pi / 180.0;
  return centre + QPointF(std::sin(radians) * length, -std::cos(radians) * length);
}

}  // namespace

QImage PaintClockFrame(int frame) {
  // Frame 1 is lit and its hands have turned a quarter, so the two differ in colour and
  // shape and the alternation reads at a glance even in a monochrome panel. The hands
  // lie on the pixel grid (2 px wide about the centre) to stay crisp at 16 px.
  const ClockLook look = frame == 1 ? ClockLook{QColor(0xB0, 0x56, 0x00), QColor(0xFF, 0xCC, 0x33),
                                                QColor(0x3A, 0x1C, 0x00), 90.0, 180.0}
                                    : ClockLook{QColor(0x1E, 0x5A, 0xA8), QColor(0xFF, 0xFF, 0xFF),
                                                QColor(0x1A, 0x1A, 0x1A), 0.0, 90.0};
  QImage image(kTrayImageSize, kTrayImageSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(8.0, 8.0);

  painter.save();
  painter.setPen(QPen(look.rim, 1.5));
  painter.setBrush(look.dial);
  painter.drawEllipse(centre, 6.75, 6.75);
  painter.restore();

  painter.save();
  painter.setPen(QPen(look.hands, 2.0, Qt::SolidLine, Qt::SquareCap));
  painter.drawLine(centre, HandEnd(centre, look.hour_angle, 3.0));
  painter.drawLine(centre, HandEnd(centre, look.minute_angle, 4.0));
  painter.restore();
  painter.end();
  return image;
}

std::unique_ptr<TImageList> CreateImageList1() {
  auto list = std::make_unique<TImageList>(kTrayImageSize, kTrayImageSize);
  list->Add(PaintClockFrame(0));
  list->Add(PaintClockFrame(1));
  return list;
}

QIcon CreateTrayIcon1Icon() { return QIcon(QPixmap::fromImage(PaintClockFrame(0))); }
