#include "skin/skin_radio_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "skin/skin_button.h"

namespace {
constexpr int kMarkSize = 13;
}

TSeSkinRadioButton::TSeSkinRadioButton(QWidget* parent) : QWidget(parent) {
  resize(98, 20);
  setFocusPolicy(Qt::ClickFocus);
}

void TSeSkinRadioButton::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void TSeSkinRadioButton::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  update();
  if (!checked) return;
  if (QWidget* parent = parentWidget()) {
    for (auto* other : parent->findChildren<TSeSkinRadioButton*>(Qt::FindDirectChildrenOnly)) {
      if (other != this && other->GroupIndex == GroupIndex) other->SetChecked(false);
    }
  }
  if (OnClick) OnClick();
}

QRect TSeSkinRadioButton::MarkRect() const {
  const int top = (height() - kMarkSize) / 2;
  const int left = Alignment == ktaLeftJustify ? 0 : width() - kMarkSize;
  return {left, top, kMarkSize, kMarkSize};
}

void TSeSkinRadioButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF mark = QRectF(MarkRect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(se_classic::kBtnShadow);
  p.setBrush(isEnabled() && !pressed_ ? QColor(Qt::white) : se_classic::kBtnFace);
  p.drawEllipse(mark);
  p.setPen(se_classic::k3DDkShadow);
  p.setBrush(Qt::NoBrush);
  p.drawArc(mark.adjusted(1, 1, -1, -1), 45 * 16, 180 * 16);
  if (checked_) {
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? QColor(Qt::black) : se_classic::kBtnShadow);
    p.drawEllipse(mark.center(), 2.5, 2.5);
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  QRect text = Alignment == ktaLeftJustify
                   ? QRect(kMarkSize + Spacing, 0, width() - kMarkSize - Spacing, height())
                   : QRect(2, 0, width() - kMarkSize - Spacing - 2, height());
  se_classic::DrawCaption(p, text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QString::fromStdString(caption_), palette().color(QPalette::WindowText),
                          isEnabled());
  if (hasFocus()) {
    QRect bound = p.boundingRect(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 QString::fromStdString(caption_));
    QPen pen(se_classic::kBtnShadow);
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.drawRect(bound.adjusted(-1, -2, 0, 2));
  }
}

void TSeSkinRadioButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  pressed_ = true;
  update();
}

void TSeSkinRadioButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  update();
  if (rect().contains(event->position().toPoint()) && !checked_) SetChecked(true);
}

void TSeSkinRadioButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Space) return QWidget::keyPressEvent(event);
  pressed_ = true;
  update();
}

void TSeSkinRadioButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Space || event->isAutoRepeat()) {
    return QWidget::keyReleaseEvent(event);
  }
  pressed_ = false;
  update();
  if (!checked_) SetChecked(true);
}
