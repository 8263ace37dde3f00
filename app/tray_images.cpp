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
  double hour_angle;    // degrees clockwise from twelve
  double minute_angle;
};

QPointF HandEnd(const QPointF& centre, double angle_degrees, double length) {
  const double radians = angle_degrees * std::numbers::pi / 180.0;
  return centre + QPointF(std::sin(radians) * length, -std::cos(radians) * length);
}

}  // namespace

QImage PaintClockFrame(int frame) {
  // Frame 1 is lit and its hands have moved on, so the two differ in colour and shape
  // and the alternation reads at a glance even in a monochrome panel.
  const ClockLook look = frame == 1 ? ClockLook{QColor(0xB4, 0x5A, 0x00), QColor(0xFF, 0xD2, 0x4D),
                                                QColor(0x40, 0x20, 0x00), 90.0, 180.0}
                                    : ClockLook{QColor(0x1E, 0x5A, 0xA8), QColor(0xFF, 0xFF, 0xFF),
                                                QColor(0x20, 0x20, 0x20), 300.0, 60.0};
  QImage image(kTrayImageSize, kTrayImageSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(8.0, 8.0);

  painter.save();
  painter.setPen(QPen(look.rim, 1.6));
  painter.setBrush(look.dial);
  painter.drawEllipse(centre, 6.9, 6.9);
  painter.restore();

  // Four hour marks at 12, 3, 6 and 9.
  painter.save();
  painter.setPen(QPen(look.rim, 1.0, Qt::SolidLine, Qt::FlatCap));
  for (int mark = 0; mark < 4; ++mark) {
    painter.drawLine(HandEnd(centre, mark * 90.0, 5.8), HandEnd(centre, mark * 90.0, 4.4));
  }
  painter.restore();

  painter.save();
  painter.setPen(QPen(look.hands, 1.5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(centre, HandEnd(centre, look.hour_angle, 3.2));
  painter.setPen(QPen(look.hands, 1.1, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(centre, HandEnd(centre, look.minute_angle, 4.8));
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
