/*
 * Paints the skin's bitmaps with Qt at run time. Each builder draws anti-aliased shapes onto a
 * fully clear ARGB image, usually as a strip or grid of equal cells, one cell per control state.
 * Finish then turns that image into a TSeBitmap: pixels with enough alpha are blended over a matte
 * colour and made opaque, and the rest become kSeKeyColor. The helpers Box, Vertical, Frames and
 * Arrow are shared by the builders, which all take their colours from the palette constants.
 * DrawRovivaBitmaps runs every builder once and adds the named results to the list in a fixed
 * order.
 */
#include "tools/roviva_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <memory>
#include <string>

namespace {

// The palette.
const QColor kSlateTop(0x3A, 0x4D, 0x61);
const QColor kSlate(0x2B, 0x3A, 0x4B);
const QColor kCaptionMid(0x32, 0x44, 0x59);
const QColor kInactiveTop(0xA4, 0xB0, 0xBD);
const QColor kInactive(0x8E, 0x9C, 0xAB);
// The three accent shades mark active captions, focused, hot and checked states, and the filled
// part of the progress bar.
const QColor kAccent(0x17, 0xA5, 0x89);
const QColor kAccentLight(0x48, 0xC9, 0xB0);
const QColor kAccentDark(0x11, 0x78, 0x64);
const QColor kSurface(0xF5, 0xF7, 0xFA);
const QColor kSurface2(0xE9, 0xEE, 0xF3);
const QColor kFrame(0xE3, 0xE8, 0xEE);
const QColor kLine(0xC5, 0xCE, 0xD8);
const QColor kBorder(0xB9, 0xC4, 0xCF);
const QColor kBorderDark(0x87, 0x96, 0xA5);
const QColor kInk(0x1F, 0x2A, 0x36);
const QColor kMuted(0x5D, 0x6D, 0x7E);
// kDanger and kDangerDark are used only for the close button's hot and pressed backgrounds.
const QColor kDanger(0xE5, 0x53, 0x3D);
const QColor kDangerDark(0xC0, 0x39, 0x2B);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// Shapes are painted anti-aliased on a clear image; Finish lays the soft edges over the
// colour they will be seen on and turns what stays clear into the key colour.
QImage Clear(int w, int h) {
  // Format_ARGB32 is not premultiplied, so Finish can read each colour channel directly, apart
  // from alpha.
  QImage img(w, h, QImage::Format_ARGB32);
  // Every pixel starts at alpha 0, so anything a builder leaves unpainted ends up as the key
  // colour.
  img.fill(0u);
  return img;
}

std::unique_ptr<TSeBitmap> Finish(const char* name, const QImage& img, const QColor& matte) {
  auto bitmap = std::make_unique<TSeBitmap>();
  bitmap->Name = name;
  bitmap->SetSize(img.width(), img.height());
  for (int y = 0; y < img.height(); ++y) {
    // In Format_ARGB32, each pixel is one 0xAARRGGBB word, so shifts of 24, 16, 8 and 0 pick out
    // alpha, red, green and blue.
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const uint32_t p = row[x];
      const int a = static_cast<int>(p >> 24);
      uint32_t out = kSeKeyColor;
      // Pixels below alpha 40 are treated as clear. Faint anti-aliasing fringes therefore become
      // the key colour instead of a pale tint.
      if (a >= 40) {
        auto mix = [&](int shift, int m) {
          const int c = static_cast<int>((p >> shift) & 0xFF);
          // Integer blend of the pixel over the matte. For example, c 255 over m 0 at alpha 128
          // gives 32,640 / 255 = 128.
          return static_cast<uint32_t>((c * a + m * (255 - a)) / 255);
        };
        // Every drawn pixel is written fully opaque, so transparency in the result comes only from
        // the key colour.
        out = 0xFF000000u | mix(16, matte.red()) << 16 | mix(8, matte.green()) << 8 |
              mix(0, matte.blue());
        // A drawn pixel must never read as the key colour.
        if ((out & 0xFFFFFF) == (kSeKeyColor & 0xFFFFFF)) out ^= 0x000100;
      }
      // Pixels are written row by row, at index x + y × width.
      bitmap->Pixels()[x + y * img.width()] = out;
    }
  }
  return bitmap;
}

// The gradient runs only along y, so one gradient fills any rectangle whose top and bottom match
// these values, whatever its x.
QLinearGradient Vertical(qreal top, qreal bottom, const QColor& a, const QColor& b) {
  QLinearGradient g(0, top, 0, bottom);
  g.setColorAt(0, a);
  g.setColorAt(1, b);
  return g;
}

// A rounded box with a one-pixel border, filled top to bottom from a to b.
void Box(QPainter& p, QRectF r, qreal radius, const QColor& a, const QColor& b,
         const QColor& border, qreal border_width = 1) {
  // save and restore keep the caller's pen, brush and render hints unchanged.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Insetting by half the pen width keeps the whole stroke inside r. A 2-pixel border gives an
  // inset of 1, so the stroke covers the outermost 2 pixels of r.
  const qreal inset = border_width / 2;
  const QRectF inner = r.adjusted(inset, inset, -inset, -inset);
  p.setBrush(Vertical(r.top(), r.bottom(), a, b));
  p.setPen(QPen(border, border_width));
  p.drawRoundedRect(inner, radius, radius);
  p.restore();
}

void Frames(QPainter& p, int count, int w, const std::function<void(QPainter&, int index, QRectF cell)>& draw) {
  for (int i = 0; i < count; ++i) {
    p.save();
    // Cell i starts at x = i × w and spans the image's full height. For example, frame 3 of
    // Buttons starts at x 171. The save and restore around each call keep one frame's pen or hint
    // changes out of the next.
    draw(p, i, QRectF(i * w, 0, w, p.device()->height()));
    p.restore();
  }
}

// ---- Window frame --------------------------------------------------------------------

// The caption strip: active in rows 0-35, inactive in rows 35-70; a clock mark in the
// first 15 columns.
std::unique_ptr<TSeBitmap> BodyTop() {
  // 120 × 70 pixels: two 35-row halves, active above and inactive below.
  QImage img = Clear(120, 70);
  QPainter p(&img);
  for (int half = 0; half < 2; ++half) {
    const bool active = half == 0;
    const int y = half * 35;
    p.fillRect(QRect(0, y, 120, 35), Vertical(y, y + 35, active ? kSlateTop : kInactiveTop,
                                              active ? kSlate : kInactive));
    // A 2-pixel line at rows 33-34 of each half forms the caption's bottom edge.
    p.fillRect(QRect(0, y + 33, 120, 2), active ? kAccent : kLine);
    // Anti-aliasing is turned on only for the clock mark and off again before the next half's
    // fills.
    p.setRenderHint(QPainter::Antialiasing);
    // The centre is at x 7.5. A 5.5 radius with a 1.6 pen reaches from x 1.2 to 13.8, which stays
    // inside the first 15 columns.
    const QPointF c(7.5, y + 16.5);
    p.setPen(QPen(active ? kAccentLight : kSurface2, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 5.5, 5.5);
    p.setPen(QPen(active ? kWhite : kSurface2, 1.4, Qt::SolidLine, Qt::RoundCap));
    // The long hand points up 3.5 pixels; the short hand below points to the lower right.
    p.drawLine(c, c + QPointF(0, -3.5));
    p.drawLine(c, c + QPointF(2.5, 1.2));
    p.setRenderHint(QPainter::Antialiasing, false);
  }
  p.end();
  // Both halves are blended against the same caption colour.
  return Finish("roviva_body_top", img, kCaptionMid);
}

// A miniature window 24 x 56 (active at x 0, inactive at x 24): its left, right and
// bottom slices are the frame pieces.
std::unique_ptr<TSeBitmap> BodyFrame() {
  // 48 × 56 pixels: two 24-column halves.
  QImage img = Clear(48, 56);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  for (int half = 0; half < 2; ++half) {
    const bool active = half == 0;
    const qreal x = half * 24;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(x, 0, 24, 56), 7, 7);
    // Clipping to the rounded outline rounds the corners of every fill. Pixels outside it stay
    // clear and become the key colour.
    p.setClipPath(outline);
    p.fillRect(QRectF(x, 0, 24, 56), kFrame);
    p.fillRect(QRectF(x, 0, 24, 35), Vertical(0, 35, active ? kSlateTop : kInactiveTop,
                                             active ? kSlate : kInactive));
    p.fillRect(QRectF(x, 33, 24, 2), active ? kAccent : kLine);
    // An 8 × 13 client patch. The lines at x 7.5, x 16.5 and y 48.5 sit on pixel centres, so each
    // lands as one crisp pixel along the patch's left, right and bottom edges.
    p.fillRect(QRectF(x + 8, 35, 8, 13), kSurface);
    p.setPen(QPen(kLine, 1));
    p.drawLine(QPointF(x + 7.5, 35), QPointF(x + 7.5, 48.5));
    p.drawLine(QPointF(x + 16.5, 35), QPointF(x + 16.5, 48.5));
    p.drawLine(QPointF(x + 7.5, 48.5), QPointF(x + 16.5, 48.5));
    // Clipping is switched off so the border stroke is not cut. Its 0.5 inset and 6.5 radius
    // follow the 7-radius outline.
    p.setClipping(false);
    p.setPen(QPen(active ? kSlate : kInactive, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(x + 0.5, 0.5, 23, 55), 6.5, 6.5);
  }
  p.end();
  return Finish("roviva_body_frame", img, kSurface);
}

// Caption buttons, 18 x 18: rows close, maximize, minimize, restore; columns active,
// pressed, hot, inactive.
std::unique_ptr<TSeBitmap> SysButtons() {
  // A 4 × 4 grid of 18-pixel cells.
  QImage img = Clear(72, 72);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      const QRectF cell(col * 18, row * 18, 18, 18);
      const bool close = row == 0;
      // Qt::transparent has alpha 0, so the active and inactive columns get no background. Only
      // the pressed and hot columns are filled, and the close row uses the danger colours.
      QColor back = Qt::transparent;
      if (col == 1) back = close ? kDangerDark : QColor(0x23, 0x30, 0x3E);
      if (col == 2) back = close ? kDanger : QColor(0x4A, 0x60, 0x76);
      if (back.alpha() != 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawRoundedRect(cell.adjusted(1, 1, -1, -1), 4, 4);
      }
      // The inactive column draws its glyph in the muted surface colour instead of white.
      const QColor ink = col == 3 ? kSurface2 : kWhite;
      p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      const QPointF c = cell.center();
      switch (row) {
        case 0:
          p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
          p.drawLine(c + QPointF(4, -4), c + QPointF(-4, 4));
          break;
        case 1: p.drawRect(QRectF(c.x() - 4, c.y() - 4, 8, 8)); break;
        case 2: p.drawLine(c + QPointF(-4, 3.5), c + QPointF(4, 3.5)); break;
        default:
          // The restore glyph is a front square plus a polyline that rises from its top edge to
          // outline the corner of a second square behind it.
          p.drawRect(QRectF(c.x() - 4.5, c.y() - 2, 6.5, 6.5));
          p.drawPolyline(QPolygonF({c + QPointF(-2, -2), c + QPointF(-2, -4.5), c + QPointF(4.5, -4.5),
                                    c + QPointF(4.5, 2), c + QPointF(2, 2)}));
          break;
      }
    }
  }
  p.end();
  return Finish("roviva_sysbuttons", img, kCaptionMid);
}

// ---- Controls ------------------------------------------------------------------------

// Push button faces, five 57 x 24 frames: normal, pressed, disabled, hot, focused.
std::unique_ptr<TSeBitmap> Buttons() {
  // Five frames of 57 pixels give a width of 285.
  QImage img = Clear(285, 24);
  QPainter p(&img);
  Frames(p, 5, 57, [](QPainter& q, int i, QRectF cell) {
    switch (i) {
      case 0: Box(q, cell, 4, kWhite, QColor(0xEE, 0xF2, 0xF6), kBorder); break;
      case 1: Box(q, cell, 4, QColor(0xD8, 0xE0, 0xE8), QColor(0xE6, 0xEB, 0xF0), kBorderDark); break;
      case 2: Box(q, cell, 4, QColor(0xF3, 0xF5, 0xF7), QColor(0xF3, 0xF5, 0xF7), QColor(0xD9, 0xDF, 0xE5)); break;
      case 3: Box(q, cell, 4, kWhite, QColor(0xE3, 0xF5, 0xF1), kAccentLight); break;
      default:
        // The focused face uses a 2-pixel accent border, which gives an inset of 1.
        Box(q, cell, 4, kWhite, QColor(0xEE, 0xF2, 0xF6), kAccent, 2);
        break;
    }
  });
  p.end();
  return Finish("roviva_buttons", img, kSurface);
}

// Check marks, nine 14 x 14 frames: unchecked, checked, mixed, each normal, hot, disabled.
std::unique_ptr<TSeBitmap> Checks() {
  // Nine frames of 14 pixels give a width of 126.
  QImage img = Clear(126, 14);
  QPainter p(&img);
  Frames(p, 9, 14, [](QPainter& q, int i, QRectF cell) {
    // kind is unchecked, checked or mixed, and state is normal, hot or disabled. For example, i 5
    // gives kind 1 and state 2, a disabled checked box.
    const int kind = i / 3;
    const int state = i % 3;
    const QRectF box = cell.adjusted(0.5, 0.5, -0.5, -0.5);
    if (kind == 0) {
      const QColor border = state == 1 ? kAccent : state == 2 ? QColor(0xCC, 0xD3, 0xDA) : kBorderDark;
      Box(q, box, 3, state == 2 ? QColor(0xF0, 0xF2, 0xF4) : kWhite, state == 2 ? QColor(0xF0, 0xF2, 0xF4) : kWhite, border);
      return;
    }
    const QColor fill = state == 1 ? QColor(0x1A, 0xBC, 0x9C) : state == 2 ? QColor(0xA9, 0xCF, 0xC7) : kAccent;
    // A disabled filled mark uses its fill as the border, so it has no darker outline.
    Box(q, box, 3, fill, fill, state == 2 ? fill : kAccentDark);
    q.setRenderHint(QPainter::Antialiasing);
    q.setPen(QPen(kWhite, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF o = cell.topLeft();
    if (kind == 1) {
      // Tick points are offsets from the cell's top-left corner.
      q.drawPolyline(QPolygonF({o + QPointF(3.5, 7.2), o + QPointF(6, 9.7), o + QPointF(10.5, 4.3)}));
    } else {
      // The mixed state draws a horizontal dash instead of a tick.
      q.drawLine(o + QPointF(4, 7), o + QPointF(10, 7));
    }
  });
  p.end();
  return Finish("roviva_check", img, kSurface);
}

// Radio marks, six 14 x 14 frames: unchecked and checked, each normal, hot, disabled.
std::unique_ptr<TSeBitmap> Radios() {
  QImage img = Clear(84, 14);
  QPainter p(&img);
  // Set before Frames, the hint carries into each frame, because each frame's save copies the
  // current state.
  p.setRenderHint(QPainter::Antialiasing);
  Frames(p, 6, 14, [](QPainter& q, int i, QRectF cell) {
    // Frames 0-2 are unchecked and 3-5 are checked; i % 3 gives normal, hot or disabled.
    const bool checked = i >= 3;
    const int state = i % 3;
    const QRectF ring = cell.adjusted(0.75, 0.75, -0.75, -0.75);
    QColor border = state == 1 ? kAccent : state == 2 ? QColor(0xCC, 0xD3, 0xDA) : kBorderDark;
    // Checked frames replace the grey border with an accent shade, except when disabled.
    if (checked && state != 2) border = state == 1 ? QColor(0x1A, 0xBC, 0x9C) : kAccent;
    q.setPen(QPen(border, checked ? 1.5 : 1));
    q.setBrush(state == 2 ? QColor(0xF0, 0xF2, 0xF4) : kWhite);
    q.drawEllipse(ring);
    if (checked) {
      q.setPen(Qt::NoPen);
      q.setBrush(state == 2 ? QColor(0xA9, 0xCF, 0xC7) : state == 1 ? QColor(0x1A, 0xBC, 0x9C) : kAccent);
      // The centre dot has radius 3.2 and no outline.
      q.drawEllipse(cell.center(), 3.2, 3.2);
    }
  });
  p.end();
  return Finish("roviva_radio", img, kSurface);
}

// The status bar's frame (55 x 19, margins 6).
std::unique_ptr<TSeBitmap> Menu() {
  QImage img = Clear(55, 19);
  QPainter p(&img);
  p.fillRect(img.rect(), Vertical(0, 19, QColor(0xEE, 0xF2, 0xF6), kFrame));
  // A 1-pixel line across the top row.
  p.fillRect(QRect(0, 0, 55, 1), kLine);
  p.end();
  return Finish("roviva_menu", img, kSurface);
}

// A single box filling the whole image. It is used for the panel, tab pane, popup, popup item and
// list box.
std::unique_ptr<TSeBitmap> SimpleBox(const char* name, int w, int h, qreal radius, QColor a, QColor b,
                                     QColor border, QColor matte) {
  QImage img = Clear(w, h);
  QPainter p(&img);
  Box(p, QRectF(0, 0, w, h), radius, a, b, border);
  p.end();
  return Finish(name, img, matte);
}

// A status-bar size grip: three rows of dots over the key colour.
std::unique_ptr<TSeBitmap> Gripper() {
  QImage img = Clear(16, 14);
  QPainter p(&img);
  // Six dots form a triangle toward the bottom-right corner: three on row 10, two on row 6 and one
  // on row 2.
  const QPoint dots[] = {{12, 10}, {8, 10}, {4, 10}, {12, 6}, {8, 6}, {12, 2}};
  // fillRect without anti-aliasing paints the dots fully opaque, so Finish keeps them unblended.
  for (const QPoint& d : dots) p.fillRect(QRect(d, QSize(2, 2)), kBorderDark);
  p.end();
  return Finish("roviva_gripper", img, kFrame);
}

// The group box's rounded frame (24 x 24, margins 6) with a clear centre.
std::unique_ptr<TSeBitmap> GroupBox() {
  // Only the outline is drawn. The centre keeps alpha 0 and so becomes the key colour.
  QImage img = Clear(24, 24);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kLine, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(0.5, 0.5, 23, 23), 5, 5);
  p.end();
  return Finish("roviva_groupbox", img, kSurface);
}

// Edit frames: normal and focused, 24 x 24 each.
std::unique_ptr<TSeBitmap> Edit() {
  // Two 24 × 24 frames: normal, and focused with a 1.5-pixel accent border.
  QImage img = Clear(48, 24);
  QPainter p(&img);
  Box(p, QRectF(0, 0, 24, 24), 3, kWhite, kWhite, kBorder);
  Box(p, QRectF(24, 0, 24, 24), 3, kWhite, kWhite, kAccent, 1.5);
  p.end();
  return Finish("roviva_edit", img, kSurface);
}

// The shapes are offsets from c, one row per direction. Spin passes its row (0 up, 1 down), Combo
// always passes 1, and Scroll passes the cell index 0-3.
void Arrow(QPainter& p, QPointF c, int direction, const QColor& ink) {
  // direction: 0 up, 1 down, 2 left, 3 right
  static const QPointF shapes[4][3] = {{{-3.5, 1.5}, {0, -2}, {3.5, 1.5}},
                                       {{-3.5, -1.5}, {0, 2}, {3.5, -1.5}},
                                       {{1.5, -3.5}, {-2, 0}, {1.5, 3.5}},
                                       {{-1.5, -3.5}, {2, 0}, {-1.5, 3.5}}};
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({c + shapes[direction][0], c + shapes[direction][1], c + shapes[direction][2]}));
  p.restore();
}

// Scroll bar parts, 17 x 17: up, down, left, right, thumb, track; row 2 hot.
std::unique_ptr<TSeBitmap> Scroll() {
  // Six 17-pixel cells across two rows give 102 × 34 pixels.
  QImage img = Clear(102, 34);
  QPainter p(&img);
  for (int row = 0; row < 2; ++row) {
    const bool hot = row == 1;
    for (int i = 0; i < 6; ++i) {
      const QRectF cell(i * 17, row * 17, 17, 17);
      if (i < 4) {
        p.fillRect(cell, hot ? QColor(0xDC, 0xEF, 0xEB) : kSurface2);
        // The cell index doubles as the arrow direction, so the cell order matches the shape
        // table.
        Arrow(p, cell.center(), i, hot ? kAccentDark : kMuted);
      } else if (i == 4) {
        p.fillRect(cell, QColor(0xF0, 0xF3, 0xF6));
        // The thumb is inset 3 pixels at the sides and 1 at the top and bottom. The hot row
        // darkens both its fill and its border.
        Box(p, cell.adjusted(3, 1, -3, -1), 4, hot ? QColor(0x9F, 0xB0, 0xC0) : kLine,
            hot ? QColor(0x9F, 0xB0, 0xC0) : kLine, hot ? QColor(0x8E, 0xA0, 0xB2) : kBorder);
      } else {
        // The track is a plain fill in the same colour Finish uses as this image's matte.
        p.fillRect(cell, QColor(0xF0, 0xF3, 0xF6));
      }
    }
  }
  p.end();
  return Finish("roviva_scroll", img, QColor(0xF0, 0xF3, 0xF6));
}

std::unique_ptr<TSeBitmap> Progress() {
  // 12 pixels of empty track on the left and 12 pixels of filled bar on the right.
  QImage img = Clear(24, 16);
  QPainter p(&img);
  Box(p, QRectF(0, 0, 12, 16), 4, kSurface2, kSurface2, kLine);
  Box(p, QRectF(12, 0, 12, 16), 4, kAccentLight, kAccent, kAccentDark);
  p.end();
  return Finish("roviva_progress", img, kSurface);
}

std::unique_ptr<TSeBitmap> Tabs() {
  QImage img = Clear(90, 24);
  QPainter p(&img);
  // The side tabs start at y 2 and the middle tab at y 0, and all three extend past the image's 24
  // rows. Their bottom borders are cut off, leaving each tab open at the bottom, with the middle
  // tab 2 pixels taller.
  Box(p, QRectF(0, 2, 30, 24), 4, kSurface2, kSurface2, kLine);
  Box(p, QRectF(30, 0, 30, 26), 4, kWhite, kWhite, kLine);
  // A 2-pixel accent strip along the top of the middle tab.
  p.fillRect(QRectF(32, 0.5, 26, 2), kAccent);
  Box(p, QRectF(60, 2, 30, 24), 4, QColor(0xF3, 0xF6, 0xF9), QColor(0xF3, 0xF6, 0xF9), kBorder);
  p.end();
  return Finish("roviva_tabs", img, kSurface);
}

std::unique_ptr<TSeBitmap> Header() {
  QImage img = Clear(60, 22);
  QPainter p(&img);
  p.fillRect(QRect(0, 0, 30, 22), Vertical(0, 22, kWhite, QColor(0xEE, 0xF2, 0xF6)));
  p.fillRect(QRect(30, 0, 30, 22), Vertical(0, 22, kWhite, QColor(0xE3, 0xF5, 0xF1)));
  // Divider lines sit in the last column of each 30-pixel section, with 4 pixels clear above and
  // below.
  for (int x : {29, 59}) p.fillRect(QRect(x, 4, 1, 14), kLine);
  p.fillRect(QRect(0, 21, 60, 1), kLine);
  p.end();
  return Finish("roviva_header", img, kSurface);
}

std::unique_ptr<TSeBitmap> MenuBar() {
  QImage img = Clear(48, 22);
  QPainter p(&img);
  p.fillRect(QRect(0, 0, 24, 22), kSurface);
  p.fillRect(QRect(0, 21, 24, 1), kLine);
  p.fillRect(QRect(24, 0, 24, 22), kSurface);
  // The second 24-pixel cell overlays an inset highlight box on the plain bar.
  Box(p, QRectF(25, 2, 22, 18), 3, QColor(0xDC, 0xEF, 0xEB), QColor(0xDC, 0xEF, 0xEB), QColor(0xB5, 0xE0, 0xD6));
  p.end();
  return Finish("roviva_menubar", img, kSurface);
}

std::unique_ptr<TSeBitmap> Splitter() {
  QImage img = Clear(6, 24);
  QPainter p(&img);
  p.fillRect(img.rect(), kSurface);
  // Three 2 × 2 dots centred in the 6-pixel width.
  for (int y : {8, 11, 14}) p.fillRect(QRect(2, y, 2, 2), kBorderDark);
  p.end();
  return Finish("roviva_splitter", img, kSurface);
}

std::unique_ptr<TSeBitmap> TrackBar() {
  QImage img = Clear(36, 20);
  QPainter p(&img);
  // A 24-pixel groove on the left, with a 10 × 18 thumb starting at x 25.
  Box(p, QRectF(0, 7, 24, 6), 3, kLine, kLine, kBorder);
  Box(p, QRectF(25, 1, 10, 18), 4, kWhite, kSurface2, kAccent, 1.5);
  p.end();
  return Finish("roviva_trackbar", img, kSurface);
}

// Spin buttons 16 x 10: up normal, hot, pressed; row 2 down.
std::unique_ptr<TSeBitmap> Spin() {
  QImage img = Clear(48, 20);
  QPainter p(&img);
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 3; ++i) {
      const QRectF cell(i * 16, row * 10, 16, 10);
      // The columns are normal, hot and pressed, and the row also picks the arrow direction below.
      const QColor fill = i == 0 ? kSurface2 : i == 1 ? QColor(0xDC, 0xEF, 0xEB) : kLine;
      Box(p, cell, 2, fill, fill, kBorder);
      Arrow(p, cell.center(), row, i == 1 ? kAccentDark : kMuted);
    }
  }
  p.end();
  return Finish("roviva_spin", img, kSurface);
}

std::unique_ptr<TSeBitmap> Combo() {
  QImage img = Clear(51, 21);
  QPainter p(&img);
  for (int i = 0; i < 3; ++i) {
    const QRectF cell(i * 17, 0, 17, 21);
    const QColor fill = i == 0 ? kSurface2 : i == 1 ? QColor(0xDC, 0xEF, 0xEB) : kLine;
    Box(p, cell, 3, fill, fill, kBorder);
    // All three combo cells show a down arrow; only the hot cell darkens it.
    Arrow(p, cell.center(), 1, i == 1 ? kAccentDark : kMuted);
  }
  p.end();
  return Finish("roviva_combo", img, kSurface);
}

std::unique_ptr<TSeBitmap> Toolbar() {
  QImage img = Clear(24, 26);
  QPainter p(&img);
  p.fillRect(img.rect(), Vertical(0, 26, kWhite, QColor(0xEE, 0xF2, 0xF6)));
  // A 1-pixel bottom line closes the gradient.
  p.fillRect(QRect(0, 25, 24, 1), kLine);
  p.end();
  return Finish("roviva_toolbar", img, kSurface);
}

std::unique_ptr<TSeBitmap> ControlBar() {
  QImage img = Clear(24, 24);
  QPainter p(&img);
  p.fillRect(img.rect(), QColor(0xEE, 0xF2, 0xF6));
  // Three grip dots in column 3, spaced 4 pixels apart vertically.
  for (int y : {7, 11, 15}) p.fillRect(QRect(3, y, 2, 2), kBorderDark);
  p.fillRect(QRect(0, 23, 24, 1), kLine);
  p.end();
  return Finish("roviva_controlbar", img, kSurface);
}

}  // namespace

// Builds each bitmap in turn and adds it to list in this order. The names are the ones the
// builders pass to Finish.
void DrawRovivaBitmaps(TSeBitmapList* list) {
  list->Add(BodyTop());
  list->Add(BodyFrame());
  list->Add(SysButtons());
  list->Add(Buttons());
  list->Add(Checks());
  list->Add(Radios());
  list->Add(Menu());
  // SimpleBox takes the name, width, height, radius, the top and bottom fill colours, the border
  // colour and the matte, in that order.
  list->Add(SimpleBox("roviva_panel", 24, 20, 3, QColor(0xF9, 0xFA, 0xFC), QColor(0xF9, 0xFA, 0xFC), kLine, kFrame));
  list->Add(Gripper());
  list->Add(GroupBox());
  list->Add(Edit());
  list->Add(Scroll());
  list->Add(Progress());
  list->Add(Tabs());
  list->Add(SimpleBox("roviva_tabpane", 24, 24, 3, kWhite, kWhite, kLine, kSurface));
  list->Add(Header());
  list->Add(MenuBar());
  list->Add(SimpleBox("roviva_popup", 24, 24, 4, kWhite, kWhite, kBorder, kSurface));
  // Fill and border share the accent colour, which makes a solid rounded accent box blended
  // against white.
  list->Add(SimpleBox("roviva_popup_item", 24, 20, 3, kAccent, kAccent, kAccent, kWhite));
  list->Add(Splitter());
  list->Add(TrackBar());
  list->Add(Spin());
  list->Add(Combo());
  list->Add(Toolbar());
  list->Add(ControlBar());
  list->Add(SimpleBox("roviva_listbox", 24, 24, 3, kWhite, kWhite, kBorder, kSurface));
}
