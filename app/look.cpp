/*
 * Supplies the program's fonts and code-drawn images. Once InstallFontSubstitutes has run,
 * PixelFont requests for the three mapped family names fall back to installed CJK fonts.
 * PaintClock draws one clock face scaled to its box. WindowIcon renders that face at three sizes,
 * and AboutPicture draws it over a ring of linked dots.
 */
#include "app/look.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

void InstallFontSubstitutes() {
  // Qt tries these substitutes in list order.
  const QStringList installed = {QStringLiteral("Noto Sans CJK SC"),
                                 QStringLiteral("WenQuanYi Micro Hei")};
  for (const char* family : {"宋体", "幼圆", "MS Sans Serif"}) {
    QFont::insertSubstitutions(QString::fromUtf8(family), installed);
  }
}

QFont PixelFont(const char* family, int pixels) {
  QFont font(QString::fromUtf8(family));
  font.setPixelSize(pixels);
  return font;
}

namespace {

// A clock face with hands at ten past ten in a square of side size.
void PaintClock(QPainter& p, const QRectF& box) {
  const double side = box.width();
  const QPointF c = box.center();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 0, 128), std::max(1.0, side / 14)));
  p.setBrush(QColor(255, 255, 240));
  p.drawEllipse(box.adjusted(side / 20, side / 20, -side / 20, -side / 20));
  // Tick radius: for side 32, r = 16 - 4 = 12, so ticks run from 10.2 to 12.
  const double r = side / 2 - side / 8;
  // The 16-pixel icon gets no ticks, only hands.
  if (side >= 32) {
    p.setPen(QPen(QColor(0, 0, 128), side / 40));
    for (int i = 0; i < 12; ++i) {
      const double a = i * std::numbers::pi / 6;
      const QPointF dir(std::sin(a), -std::cos(a));
      p.drawLine(c + dir * r * 0.85, c + dir * r);
    }
  }
  auto hand = [&](double turns, double length, double width, const QColor& color) {
    const double a = turns * 2 * std::numbers::pi;
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, c + QPointF(std::sin(a), -std::cos(a)) * length);
  };
  // Hour hand at 10.17/12 of a turn, about 305 degrees, just past ten.
  hand(10.17 / 12, r * 0.55, std::max(1.5, side / 14), QColor(0, 0, 128));
  // Minute hand at 10/60 of a turn, 60 degrees, where the two stands.
  hand(10.0 / 60, r * 0.85, std::max(1.0, side / 20), QColor(0, 0, 128));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 0, 0));
  p.drawEllipse(c, side / 22 + 0.5, side / 22 + 0.5);
  p.restore();
}

}  // namespace

QIcon WindowIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    PaintClock(p, QRectF(0, 0, size, size));
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QPixmap AboutPicture() {
  QPixmap pixmap(105, 105);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Machines of the network around the clock, linked to it.
  const QPointF centre(52.5, 52.5);
  p.setPen(QPen(QColor(0, 128, 0), 1.5));
  p.setBrush(QColor(0, 160, 0));
  for (int i = 0; i < 8; ++i) {
    const double a = i * std::numbers::pi / 4 + std::numbers::pi / 8;
    // Links start at radius 30, just outside the clock's rim at 32.5 - 3.25 = 29.25. A node's
    // radius 4 ends at 50, inside the 52.5 half-width.
    const QPointF node = centre + QPointF(std::cos(a), std::sin(a)) * 46;
    p.drawLine(centre + QPointF(std::cos(a), std::sin(a)) * 30, node);
    p.drawEllipse(node, 4, 4);
  }
  PaintClock(p, QRectF(20, 20, 65, 65));
  return pixmap;
}
