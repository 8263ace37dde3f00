#include "skin/skin_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace se_classic {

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

}  // namespace se_classic

TSeSkinButton::TSeSkinButton(QWidget* parent) : QWidget(parent) {
  resize(75, 25);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSeSkinButton::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void TSeSkinButton::Click() {
  if (OnClick) OnClick();
}

void TSeSkinButton::SetState(TSeButtonState state) {
  if (state == state_) return;
  state_ = state;
  update();
}

void TSeSkinButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  const bool focused = hasFocus();
  if (focused || ActiveDefault) {
    // The default button carries a one-pixel black frame.
    se_classic::Frame(p, r, Qt::black, Qt::black);
    r.adjust(1, 1, -1, -1);
  }
  p.fillRect(r, se_classic::kButtonFace);
  if (state_ == kbsPressed) {
    se_classic::Frame(p, r, se_classic::kBtnShadow, se_classic::kBtnShadow);
  } else {
    se_classic::Frame(p, r, se_classic::kBtnHighlight, Qt::black);
    r.adjust(1, 1, -1, -1);
    se_classic::Frame(p, r, se_classic::kButtonFace, se_classic::kBtnShadow);
  }
  if (focused) {
    p.save();
    QPen pen(se_classic::kBtnShadow);
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.drawRect(rect().adjusted(4, 4, -5, -5));
    p.restore();
  }
  if (!ShowCaption || caption_.empty()) return;
  QRect text = rect();
  if (state_ == kbsPressed) text.translate(1, 1);
  se_classic::DrawCaption(p, text, Qt::AlignCenter | Qt::TextSingleLine,
                          QString::fromStdString(caption_), palette().color(QPalette::ButtonText),
                          isEnabled());
}

void TSeSkinButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  tracking_ = true;
  SetState(kbsPressed);
}

void TSeSkinButton::mouseMoveEvent(QMouseEvent* event) {
  if (!tracking_) return;
  SetState(rect().contains(event->position().toPoint()) ? kbsPressed : kbsNormal);
}

void TSeSkinButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !tracking_) return QWidget::mouseReleaseEvent(event);
  tracking_ = false;
  SetState(kbsNormal);
  if (rect().contains(event->position().toPoint())) Click();
}

void TSeSkinButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !(event->modifiers() & Qt::AltModifier)) {
    if (!event->isAutoRepeat()) SetState(kbsPressed);
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier) {
    Click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TSeSkinButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && state_ == kbsPressed) {
    SetState(kbsNormal);
    Click();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void TSeSkinButton::enterEvent(QEnterEvent*) {
  hot_ = true;
  update();
}

void TSeSkinButton::leaveEvent(QEvent*) {
  hot_ = false;
  update();
}

void TSeSkinButton::focusInEvent(QFocusEvent*) { update(); }
void TSeSkinButton::focusOutEvent(QFocusEvent*) { update(); }
