/*
 * Paints skinned controls through one buffered pipeline and draws classic bevel frames.
 * RunPipeline either paints a widget directly or paints into a local or process-wide image, then
 * may blend that image over the parent's background before copying it to the widget.
 * TSeCustomControl paints border rings and content in PaintLayers, which also serves its children:
 * PaintParentBackground walks up to the nearest TSeCustomControl ancestor and replays that
 * control's layers, shifted by the child's offset. TSeGraphicControl uses the same pipeline
 * without the key-colour fill, and hover and focus flags decide when a control repaints.
 */
#include "skin/control_base.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <cstdlib>
#include <cstring>

namespace se_classic {

// The lines run along the edge pixels of r, right and bottom included. The top-right and
// bottom-left corners are drawn twice, and the bottom-right colour wins at both.
void Frame(QPainter& p, const QRect& r, const QColor& top_left, const QColor& bottom_right) {
  p.save();
  p.setPen(top_left);
  p.drawLine(r.left(), r.bottom(), r.left(), r.top());
  p.drawLine(r.left(), r.top(), r.right(), r.top());
  p.setPen(bottom_right);
  p.drawLine(r.right(), r.top(), r.right(), r.bottom());
  p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
  p.restore();
}

void DrawCaption(QPainter& p, const QRect& r, int flags, const QString& text, const QColor& color,
                 bool enabled) {
  p.save();
  // Disabled text is embossed: a highlight copy one pixel down and to the right, with the shadow
  // copy drawn over it.
  if (enabled) {
    p.setPen(color);
    p.drawText(r, flags, text);
  } else {
    p.setPen(kBtnHighlight);
    p.drawText(r.translated(1, 1), flags, text);
    p.setPen(kBtnShadow);
    p.drawText(r, flags, text);
  }
  p.restore();
}

void FocusRect(QPainter& p, const QRect& r) {
  p.save();
  QPen pen(kBtnShadow);
  pen.setStyle(Qt::DotLine);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // A stroked rectangle covers one pixel more than its size, so shrinking by one keeps the dotted
  // outline inside r.
  p.drawRect(r.adjusted(0, 0, -1, -1));
  p.restore();
}

}  // namespace se_classic

namespace {

// Empty means the environment decides.
std::optional<bool> g_visual_styles_override;

// The process-wide buffer of kspSharedBuffer; it only grows.
QImage& SharedBuffer(QSize size) {
  // The buffer grows to the largest width and the largest height ever asked for, each taken
  // separately. RunPipeline therefore clips to the current size and copies only that part.
  static QImage buffer;
  if (buffer.width() < size.width() || buffer.height() < size.height()) {
    buffer = QImage(size.expandedTo(buffer.size()), QImage::Format_ARGB32);
  }
  return buffer;
}

// Step 7: key-coloured pixels become see-through, so the copy skips them.
QImage KeyedCopy(const QImage& src, QSize size) {
  QImage out = src.copy(0, 0, size.width(), size.height()).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      // The alpha byte is forced to FF before the comparison, so a key pixel matches whatever its
      // alpha; matched pixels become fully transparent.
      if ((row[x] | 0xFF000000u) == kSeBufferKey) row[x] = 0;
    }
  }
  return out;
}

// Step 6: image blended over the parent's background with opacity value / 255.
QImage Blend(const QWidget* w, const QImage& image, int value) {
  QImage out(w->size(), QImage::Format_ARGB32);
  out.fill(Qt::transparent);
  QPainter p(&out);
  PaintParentBackground(w, p);
  // Values outside 0..255 are clamped; 128 gives an opacity of about one half.
  p.setOpacity(std::clamp(value, 0, 255) / 255.0);
  p.drawImage(0, 0, image);
  return out;
}

// Steps 1 and 6-7 around layers (steps 2-5) for both bases.
void RunPipeline(QWidget* w, TSePerformance performance, bool transparent,
                 const TSeBlending& blending, bool windowed,
                 const std::function<void(QPainter&)>& layers) {
  QPainter wp(w);
  const QSize size = w->size();
  if (size.isEmpty()) return;
  // In this mode layers paint straight onto the widget and Blending is never applied, which is why
  // both SetPerformance methods ignore kspNoBuffer while blending is on.
  if (performance == kspNoBuffer) {
    if (transparent) {
      // The background is first drawn aside and copied opaquely.
      QImage tmp(size, QImage::Format_ARGB32);
      tmp.fill(Qt::transparent);
      QPainter tp(&tmp);
      PaintParentBackground(w, tp);
      tp.end();
      wp.drawImage(0, 0, tmp);
    }
    layers(wp);
    return;
  }
  QImage local;
  QImage* buffer = &local;
  // The shared buffer may be larger than this widget, so the clip below keeps painting inside the
  // widget's size.
  if (performance == kspSharedBuffer) {
    buffer = &SharedBuffer(size);
  } else {
    local = QImage(size, QImage::Format_ARGB32);
  }
  {
    QPainter bp(buffer);
    bp.setClipRect(QRect(QPoint(0, 0), size));
    if (windowed) {
      // Source composition replaces what the buffer held from earlier paints instead of blending
      // over it: windowed controls start from the key colour, graphic controls from transparency.
      bp.setCompositionMode(QPainter::CompositionMode_Source);
      bp.fillRect(QRect(QPoint(0, 0), size), QColor::fromRgba(kSeBufferKey));
      bp.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
      bp.setCompositionMode(QPainter::CompositionMode_Source);
      bp.fillRect(QRect(QPoint(0, 0), size), Qt::transparent);
      bp.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (transparent) PaintParentBackground(w, bp);
    layers(bp);
  }
  // Copying out of the buffer separates the result from the shared buffer before the next control
  // paints into it.
  QImage painted = buffer->copy(0, 0, size.width(), size.height());
  if (blending.Enabled) {
    // In windowed mode the key pixels are cleared before blending, and the blended result is keyed
    // again before it is drawn.
    painted = Blend(w, windowed ? KeyedCopy(painted, size) : painted, blending.Value);
  }
  wp.drawImage(0, 0, windowed ? KeyedCopy(painted, size) : painted);
}

}  // namespace

bool SeVisualStyles() {
  // The test override wins. Otherwise CHRONODE_CLASSIC set to anything other than empty or "0"
  // turns visual styles off; the variable is read once per process, so later changes are not seen.
  if (g_visual_styles_override) return *g_visual_styles_override;
  static const bool classic = [] {
    const char* v = std::getenv("CHRONODE_CLASSIC");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
  }();
  return !classic;
}

void SetVisualStylesForTesting(std::optional<bool> visual_styles) {
  g_visual_styles_override = visual_styles;
}

std::pair<QColor, QColor> BevelColors(TSeBevelCut cut, bool outer) {
  using namespace se_classic;
  // The first colour is for the top and left lines and the second for the bottom and right;
  // kbvNone gives invalid colours, but PaintBorder skips that case.
  switch (cut) {
    case kbvLowered:
      return outer ? std::pair{kBtnShadow, kBtnHighlight} : std::pair{k3DDkShadow, kBtnFace};
    case kbvRaised:
      return outer ? std::pair{kBtnHighlight, k3DDkShadow} : std::pair{kBtnShadow, kBtnShadow};
    case kbvSpace:
      return {kBtnFace, kBtnFace};
    case kbvBorder:
      return outer ? std::pair{k3DDkShadow, k3DDkShadow} : std::pair{kWindow, kWindow};
    case kbvFlatBorder:
      return outer ? std::pair{kBtnShadow, kBtnShadow} : std::pair{kBtnFace, kBtnFace};
    case kbvNone:
    default:
      return {QColor(), QColor()};
  }
}

void PaintParentBackground(const QWidget* widget, QPainter& p) {
  // The offset adds up the positions of plain widgets on the way up: a child at (10,5) inside a
  // plain box at (20,20) in the control is translated by (-30,-25).
  QPoint offset = widget->pos();
  for (QWidget* parent = widget->parentWidget(); parent != nullptr;
       parent = parent->parentWidget()) {
    if (auto* control = qobject_cast<TSeCustomControl*>(parent)) {
      p.save();
      p.translate(-offset);
      control->PaintLayers(p);
      p.restore();
      return;
    }
    // The first opaque plain ancestor, or the window, ends the walk with a fill in its background
    // colour; if neither is found, nothing is painted.
    if (parent->autoFillBackground() || parent->isWindow()) {
      p.fillRect(QRect(QPoint(0, 0), widget->size()),
                 parent->palette().color(parent->backgroundRole()));
      return;
    }
    offset += parent->pos();
  }
}

// ---- TSeCustomControl ------------------------------------------------------------------

TSeCustomControl::TSeCustomControl(QWidget* parent) : QWidget(parent) {}
TSeCustomControl::~TSeCustomControl() = default;

void TSeCustomControl::SetPerformance(TSePerformance performance) {
  if (performance == kspNoBuffer && Blending.Enabled) return;
  performance_ = performance;
  update();
}

void TSeCustomControl::SetBorderWidth(int width) {
  // Negative widths become 0, and setting the same width again does nothing.
  width = std::max(0, width);
  if (width == border_width_) return;
  border_width_ = width;
  BordersChanged();
}

void TSeCustomControl::SetColor(const QColor& color) {
  color_ = color;
  update();
}

QRect TSeCustomControl::ContentRect() const {
  // Insets by the border width on every side and then by BevelWidth for each bevel present on each
  // listed side: border 1, bevel width 2 and both bevels give 5 pixels per side.
  QRect r = rect().adjusted(border_width_, border_width_, -border_width_, -border_width_);
  const int bevels = (BevelInner() != kbvNone) + (BevelOuter() != kbvNone);
  const int inset = BevelWidth() * bevels;
  const int sides = BevelSides();
  return r.adjusted(sides & kbsLeft ? inset : 0, sides & kbsTop ? inset : 0,
                    sides & kbsRight ? -inset : 0, sides & kbsBottom ? -inset : 0);
}

void TSeCustomControl::PaintLayers(QPainter& p) {
  if (Transparent()) PaintParentBackground(this, p);
  const QRect content = ContentRect();
  // The border is clipped to the ring outside the content and the content to the inside, so
  // neither paints over the other.
  if (content != rect()) {
    p.save();
    p.setClipRegion(QRegion(rect()).subtracted(QRegion(content)), Qt::IntersectClip);
    PaintBorder(p);
    p.restore();
  }
  p.save();
  p.setClipRect(content, Qt::IntersectClip);
  p.setFont(work_font_);
  PaintContent(p);
  p.restore();
}

void TSeCustomControl::PaintBorder(QPainter& p) {
  // When visual styles are on and a styled frame is allowed, the platform style draws a line-edit
  // frame that reflects focus and hover, instead of the rings.
  if (SeVisualStyles() && allow_styled_frame_) {
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = 1;
    option.state.setFlag(QStyle::State_HasFocus, focused_);
    option.state.setFlag(QStyle::State_MouseOver, hot_);
    style()->drawPrimitive(QStyle::PE_FrameLineEdit, &option, &p, this);
    return;
  }
  QRect r = rect();
  const int sides = BevelSides();
  // One ring: left and top lines in the first colour, bottom and right in the second,
  // only on the listed sides.
  auto ring = [&](const QColor& tl, const QColor& br) {
    p.save();
    p.setPen(tl);
    if (sides & kbsLeft) p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    if (sides & kbsTop) p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.setPen(br);
    if (sides & kbsRight) p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    if (sides & kbsBottom) p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.restore();
    // Each ring shrinks r only on the sides it drew, so the next ring sits just inside it.
    r.adjust(sides & kbsLeft ? 1 : 0, sides & kbsTop ? 1 : 0, sides & kbsRight ? -1 : 0,
             sides & kbsBottom ? -1 : 0);
  };
  // The outer bevel comes first, so it forms the outermost rings and the inner bevel sits inside
  // it.
  for (bool outer : {true, false}) {
    const TSeBevelCut cut = outer ? BevelOuter() : BevelInner();
    if (cut == kbvNone) continue;
    const auto [tl, br] = BevelColors(cut, outer);
    for (int i = 0; i < BevelWidth(); ++i) ring(tl, br);
  }
  // BorderWidth rings of the control colour, on every side.
  for (int i = 0; i < border_width_; ++i) {
    se_classic::Frame(p, r, color_, color_);
    r.adjust(1, 1, -1, -1);
  }
}

void TSeCustomControl::PaintContent(QPainter& p) {
  if (!Transparent()) p.fillRect(ContentRect(), color_);
}

void TSeCustomControl::paintEvent(QPaintEvent*) {
  // The font is taken at each paint. Children that replay these layers through
  // PaintParentBackground use the font from this control's last paint.
  work_font_ = font();
  RunPipeline(this, performance_, Transparent(), Blending, true,
              [this](QPainter& p) { PaintLayers(p); });
}

void TSeCustomControl::MouseEnter(int x, int y) {
  // hot_ is set before the callback so the handler already sees the new state.
  hot_ = true;
  if (OnMouseEnter) OnMouseEnter(this, x, y);
  if (RepaintOnHover()) update();
}

void TSeCustomControl::MouseLeave(int x, int y) {
  hot_ = false;
  if (OnMouseLeave) OnMouseLeave(this, x, y);
  if (RepaintOnHover()) update();
}

void TSeCustomControl::enterEvent(QEnterEvent* event) {
  const QPoint at = event->position().toPoint();
  MouseEnter(at.x(), at.y());
}

void TSeCustomControl::leaveEvent(QEvent*) {
  // A leave event carries no position, so the cursor position is mapped into the widget instead.
  const QPoint at = mapFromGlobal(QCursor::pos());
  MouseLeave(at.x(), at.y());
}

void TSeCustomControl::focusInEvent(QFocusEvent*) {
  focused_ = true;
  update();
}

void TSeCustomControl::focusOutEvent(QFocusEvent*) {
  focused_ = false;
  update();
}

// ---- TSeGraphicControl -----------------------------------------------------------------

TSeGraphicControl::TSeGraphicControl(QWidget* parent) : QWidget(parent) {}
TSeGraphicControl::~TSeGraphicControl() = default;

void TSeGraphicControl::SetPerformance(TSePerformance performance) {
  if (performance == kspNoBuffer && Blending.Enabled) return;
  performance_ = performance;
  update();
}

void TSeGraphicControl::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void TSeGraphicControl::PaintContent(QPainter& p) {
  if (!Transparent()) p.fillRect(rect(), color_);
}

void TSeGraphicControl::paintEvent(QPaintEvent*) {
  work_font_ = font();
  // The font is set inside the layers callback because RunPipeline may hand over the painter of a
  // buffer rather than of the widget.
  RunPipeline(this, performance_, Transparent(), Blending, false, [this](QPainter& p) {
    p.save();
    p.setFont(work_font_);
    PaintContent(p);
    p.restore();
  });
}

void TSeGraphicControl::MouseEnter(int x, int y) {
  // Unlike the windowed base, hover changes here never trigger a repaint on their own.
  hot_ = true;
  if (OnMouseEnter) OnMouseEnter(this, x, y);
}

void TSeGraphicControl::MouseLeave(int x, int y) {
  hot_ = false;
  if (OnMouseLeave) OnMouseLeave(this, x, y);
}

void TSeGraphicControl::enterEvent(QEnterEvent* event) {
  const QPoint at = event->position().toPoint();
  MouseEnter(at.x(), at.y());
}

void TSeGraphicControl::leaveEvent(QEvent*) {
  const QPoint at = mapFromGlobal(QCursor::pos());
  MouseLeave(at.x(), at.y());
}
