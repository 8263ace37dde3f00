#include "skin/skin_label.h"

#include <QEvent>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <cmath>

#include "skin/skin_object.h"

TSeCustomLabel::TSeCustomLabel(QWidget* parent)
    : TSeGraphicControl(parent), fit_caption_(this, [this] { FitCaption(); }) {
  resize(65, 17);
  Transparent = true;
}

void TSeCustomLabel::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  AdjustSize();
  update();
}

QColor TSeCustomLabel::FontColor() const { return palette().color(QPalette::WindowText); }

void TSeCustomLabel::SetFontColor(const QColor& color) {
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, color);
  setPalette(pal);
}

void TSeCustomLabel::SetAutoSize(bool auto_size) {
  auto_size_ = auto_size;
  AdjustSize();
}

void TSeCustomLabel::SetAlignment(Qt::Alignment alignment) {
  alignment_ = alignment & Qt::AlignHorizontal_Mask;
  AdjustSize();
  update();
}

void TSeCustomLabel::SetWordWrap(bool word_wrap) {
  word_wrap_ = word_wrap;
  AdjustSize();
  update();
}

int TSeCustomLabel::TextFlags() const {
  int flags = Qt::TextExpandTabs | (word_wrap_ ? Qt::TextWordWrap : Qt::TextSingleLine);
  flags |= ShowAccelChar ? Qt::TextShowMnemonic : 0;
  return flags;
}

QSize TSeCustomLabel::MeasureCaption(int width) const {
  QString text = QString::fromStdString(caption_);
  if (text.isEmpty() || (ShowAccelChar && text == QLatin1String("&"))) text += QLatin1Char(' ');
  const QFontMetrics fm(font());
  const QRect area(0, 0, word_wrap_ ? width : 100000, 100000);
  return fm.boundingRect(area, TextFlags(), text).size();
}

QSize TSeCustomLabel::sizeHint() const { return MeasureCaption(width()); }

void TSeCustomLabel::AdjustSize() {
  if (auto_size_) fit_caption_.Request();
}

void TSeCustomLabel::FitCaption() {
  if (!auto_size_) return;
  const QSize size = MeasureCaption(width());
  Qt::Alignment effective =
      QStyle::visualAlignment(layoutDirection(), alignment_) & Qt::AlignHorizontal_Mask;
  if (effective & Qt::AlignRight) {
    // The right edge stays where it was: the label grows to the left.
    const int right = x() + width();
    setGeometry(right - size.width(), y(), size.width(), size.height());
  } else {
    resize(size);
  }
}

void TSeCustomLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) AdjustSize();
  TSeGraphicControl::changeEvent(event);
}

void TSeCustomLabel::TextLook(QFont* font, QColor* color) {
  *font = WorkFont();
  *color = FontColor();
}

void TSeCustomLabel::PaintContent(QPainter& p) {
  TSeGraphicControl::PaintContent(p);
  QFont font;
  QColor color;
  TextLook(&font, &color);
  p.setFont(font);
  QRect r = rect();
  const int flags =
      TextFlags() | static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment_));
  const QString text = QString::fromStdString(caption_);
  const QFontMetrics fm = p.fontMetrics();
  const int text_height = fm.boundingRect(r, flags, text).height();
  if (Layout != tlTop) {
    r.translate(0, Layout == tlCenter ? (height() - text_height) / 2 : height() - text_height);
  } else if (!word_wrap_ && text_height > height() && !text.isEmpty()) {
    // A line taller than a fixed-height label (a substitute font with more leading than
    // the one the window was made for): centre the font's em box, in which its
    // ideographs are drawn (88 % of it above the baseline), so none is cut. The
    // baseline depends on the font alone, not on this caption's ink, so labels with
    // equal tops and fonts line up whatever their text ("访问量：" beside a count).
    constexpr double kEmAboveBaseline = 0.88;
    const int em = QFontInfo(font).pixelSize();
    const int baseline = (height() - em) / 2 + static_cast<int>(std::lround(em * kEmAboveBaseline));
    r = QRect(r.left(), baseline - fm.ascent(), r.width(), text_height);
  }
  se_classic::DrawCaption(p, r, flags, text, color, isEnabled());
}

void TSeCustomLabel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton && OnClick;
  // Without a click handler the press belongs to the parent (dragging a window).
  if (!pressed_) event->ignore();
}

void TSeCustomLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_) return event->ignore();
  pressed_ = false;
  if (rect().contains(event->position().toPoint()) && OnClick) OnClick();
}

TSeSkinLabel::TSeSkinLabel(QWidget* parent)
    : TSeCustomLabel(parent), TSeSkinnedControl(this, "Label") {}

bool TSeSkinLabel::event(QEvent* e) { return HandleSkinMessage(e) || TSeCustomLabel::event(e); }

void TSeSkinLabel::TextLook(QFont* font, QColor* color) {
  if (!IsSkinned()) return TSeCustomLabel::TextLook(font, color);
  SkinCopy()->SetState(Hot() ? kSeStateHot : kSeStateNormal);
  const TSeFont& f = SkinCopy()->CurrentFont();
  *font = f.ToQFont();
  *color = ToQColor(f.Color);
}

void TSeSkinLabel::MouseEnter(int x, int y) {
  TSeCustomLabel::MouseEnter(x, y);
  if (IsSkinned()) update();
}

void TSeSkinLabel::MouseLeave(int x, int y) {
  TSeCustomLabel::MouseLeave(x, y);
  if (IsSkinned()) update();
}
