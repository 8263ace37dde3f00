#include "skin/skin_group_box.h"

#include <QPainter>

#include "skin/skin_button.h"

TSeSkinGroupBox::TSeSkinGroupBox(QWidget* parent) : QWidget(parent) { resize(100, 90); }

void TSeSkinGroupBox::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void TSeSkinGroupBox::SetCaptionMargin(int margin) {
  caption_margin_ = margin;
  update();
}

QRect TSeSkinGroupBox::CaptionRect() const {
  const QFontMetrics fm(font());
  if (caption_.empty()) return QRect(caption_margin_, 0, 0, fm.height());
  const int w = fm.horizontalAdvance(QString::fromStdString(caption_));
  return QRect(caption_margin_ - 3, 0, w + 6, fm.height());
}

QRect TSeSkinGroupBox::FrameRect() const {
  const int h = QFontMetrics(font()).height();
  return QRect(QPoint(3, h / 2 + 1), QPoint(width() - 2, height() - 2));
}

void TSeSkinGroupBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!Transparent) p.fillRect(rect(), palette().color(QPalette::Window));
  const QRect f = FrameRect();
  const QRect c = CaptionRect();
  // Etched: the lines in highlight, then the same lines one pixel up-left in shadow,
  // leaving a gap for the caption.
  auto lines = [&](int d) {
    const int l = f.left() + d, t = f.top() + d, r = f.right() + d, b = f.bottom() + d;
    if (c.width() > 0) {
      p.drawLine(l, t, c.left(), t);
      p.drawLine(c.right(), t, r, t);
    } else {
      p.drawLine(l, t, r, t);
    }
    p.drawLine(r, t, r, b);
    p.drawLine(r, b, l, b);
    p.drawLine(l, b, l, t);
  };
  p.setPen(se_classic::kBtnHighlight);
  lines(0);
  p.setPen(se_classic::kBtnShadow);
  lines(-1);
  if (!caption_.empty()) {
    se_classic::DrawCaption(p, c, Qt::AlignCenter | Qt::TextSingleLine,
                            QString::fromStdString(caption_), palette().color(QPalette::WindowText),
                            isEnabled());
  }
}
