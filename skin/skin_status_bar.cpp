#include "skin/skin_status_bar.h"

#include <QPainter>
#include <algorithm>

#include "skin/skin_button.h"

void TSeStatusPanel::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  bar_->RepaintPanel(*this);
}

void TSeStatusPanel::SetWidth(int width) {
  width_ = std::clamp(width, 0, max_width_);
  bar_->LayoutPanels();
}

void TSeStatusPanel::SetMaxWidth(int max_width) {
  max_width_ = std::max(0, max_width);
  width_ = std::min(width_, max_width_);
  bar_->LayoutPanels();
}

TSeStatusPanel& TSeStatusPanels::Add() {
  items_.push_back(std::make_unique<TSeStatusPanel>(bar_));
  bar_->LayoutPanels();
  return *items_.back();
}

TSeSkinStatusBar::TSeSkinStatusBar(QWidget* parent) : QWidget(parent) {
  resize(100, 22);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSeSkinStatusBar::SetBorderWidth(int width) {
  border_width_ = std::max(0, width);
  LayoutPanels();
}

QRect TSeSkinStatusBar::ContentRect() const {
  const int bevels = (BevelOuter != kbvNone) + (BevelInner != kbvNone);
  const int inset = border_width_ + BevelWidth * bevels;
  return rect().adjusted(inset, inset, -inset, -inset);
}

void TSeSkinStatusBar::LayoutPanels() {
  const QRect content = ContentRect();
  const int available = content.width();
  int x = 0;
  for (int i = 0; i < panels_.Count(); ++i) {
    TSeStatusPanel& panel = panels_[i];
    const int w = std::min(panel.width_, panel.max_width_);
    panel.visible_ = x < available;
    panel.left_ = content.left() + x;
    panel.right_ = panel.visible_ ? panel.left_ + w : panel.left_;
    x += w;
  }
  update();
}

QString TSeSkinStatusBar::ShortenText(const QFontMetrics& fm, const QString& text, int width) {
  if (fm.horizontalAdvance(text) <= width) return text;
  const QString dots = QStringLiteral("...");
  int n = static_cast<int>(text.size());
  while (n > 0 && fm.horizontalAdvance(text.left(n) + dots) > width) --n;
  return text.left(n) + dots;
}

void TSeSkinStatusBar::RepaintPanel(const TSeStatusPanel& panel) {
  update(QRect(panel.left_, 0, panel.right_ - panel.left_, height()));
}

void TSeSkinStatusBar::resizeEvent(QResizeEvent*) { LayoutPanels(); }

void TSeSkinStatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), se_classic::kBtnFace);
  const QRect content = ContentRect();
  for (int i = 0; i < panels_.Count(); ++i) {
    const TSeStatusPanel& panel = panels_[i];
    if (!panel.visible_ || panel.right_ <= panel.left_) continue;
    const QRect r(panel.left_, content.top(), panel.right_ - panel.left_, content.height());
    if (panel.Framed) se_classic::Frame(p, r, se_classic::kBtnShadow, se_classic::kBtnHighlight);
    const QRect text_rect = r.adjusted(panel.Margin, 0, -panel.Margin, 0);
    const QString text =
        ShortenText(p.fontMetrics(), QString::fromStdString(panel.text_), text_rect.width() - 4);
    p.setPen(palette().color(QPalette::WindowText));
    p.setClipRect(r.adjusted(1, 1, -1, -1));
    p.drawText(text_rect, static_cast<int>(panel.Alignment | Qt::AlignVCenter), text);
    p.setClipping(false);
  }
}
