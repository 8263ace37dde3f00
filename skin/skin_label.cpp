#include "skin/skin_label.h"

#include <QEvent>
#include <QPainter>

#include "skin/skin_button.h"

TSeSkinLabel::TSeSkinLabel(QWidget* parent) : QWidget(parent) {
  resize(65, 17);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TSeSkinLabel::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  AdjustSize();
  update();
}

QColor TSeSkinLabel::FontColor() const { return palette().color(QPalette::WindowText); }

void TSeSkinLabel::SetFontColor(const QColor& color) {
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, color);
  setPalette(pal);
}

void TSeSkinLabel::SetAutoSize(bool auto_size) {
  auto_size_ = auto_size;
  AdjustSize();
}

void TSeSkinLabel::SetTransparent(bool transparent) {
  transparent_ = transparent;
  update();
}

QSize TSeSkinLabel::sizeHint() const {
  const QFontMetrics fm(font());
  // An empty caption is measured as a space so the label keeps a line's height.
  const QString text = caption_.empty() ? QStringLiteral(" ") : QString::fromStdString(caption_);
  return fm.size(Qt::TextSingleLine | Qt::TextExpandTabs, text);
}

void TSeSkinLabel::AdjustSize() {
  if (auto_size_) resize(sizeHint());
}

void TSeSkinLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) AdjustSize();
  QWidget::changeEvent(event);
}

void TSeSkinLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!transparent_) p.fillRect(rect(), palette().color(QPalette::Window));
  se_classic::DrawCaption(p, rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs,
                          QString::fromStdString(caption_), FontColor(), isEnabled());
}
