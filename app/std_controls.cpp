#include "app/std_controls.h"

#include <QApplication>
#include <QFontInfo>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>

#include "platform/exception.h"

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}

void TLabel::SetCaption(const std::string& caption) {
  setText(QString::fromStdString(caption));
  adjustSize();
}

namespace {

// Gives every item of a list box the same height and places the text by the
// font's em box rather than its line box: the Chinese fonts carry a line gap
// that would not fit rows as tall as the font, and centring the line box would
// cut the descenders off.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  FixedHeightDelegate(const TListBox* list, QObject* parent)
      : QStyledItemDelegate(parent), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(list_->ItemHeight());
    return size;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    painter->save();
    painter->setFont(opt.font);
    const bool selected = opt.state & QStyle::State_Selected;
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const int em = QFontInfo(opt.font).pixelSize();
    const QRect r = opt.rect;
    const int baseline = r.top() + (r.height() - em) / 2 + em * kAscentPerEm / 100;
    painter->drawText(QPoint(r.left() + kTextIndent, baseline), text);
    painter->restore();
  }

 private:
  static constexpr int kAscentPerEm = 86;  // share of the em above the baseline
  static constexpr int kTextIndent = 2;
  const TListBox* list_;
};

}  // namespace

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setItemDelegate(new FixedHeightDelegate(this, this));
}

std::string TListBox::Items(int index) const {
  if (index < 0 || index >= count()) {
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  }
  return item(index)->text().toStdString();
}

std::vector<std::string> TListBox::Lines() const {
  std::vector<std::string> lines;
  for (int i = 0; i < count(); ++i) lines.push_back(item(i)->text().toStdString());
  return lines;
}

void TListBox::Add(const std::string& line) { addItem(QString::fromStdString(line)); }

void TListBox::Clear() { clear(); }

int TListBox::ItemIndex() const {
  const int row = currentRow();
  return row >= 0 && item(row)->isSelected() ? row : -1;
}

void TListBox::SetItemIndex(int index) {
  if (index < 0 || index >= count()) {
    setCurrentRow(-1);
    clearSelection();
    return;
  }
  setCurrentRow(index);
}

void TListBox::SetItemHeight(int height) {
  item_height_ = std::max(1, height);
  doItemsLayout();
}

void TListBox::SetSorted(bool sorted) {
  setSortingEnabled(sorted);
  if (sorted) sortItems();
}

void TListBox::SetHint(const std::string& hint) { hint_ = hint; }

void TListBox::SetShowHint(bool show) { show_hint_ = show; }

bool TListBox::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    if (show_hint_ && !hint_.empty()) {
      QToolTip::showText(help->globalPos(), QString::fromStdString(hint_), this);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QListWidget::event(e);
}

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
  }
  connect(up_, &QToolButton::clicked, this, [this] { StepUp(); });
  connect(down_, &QToolButton::clicked, this, [this] { StepDown(); });
  resize(15, 21);
}

void TUpDown::SetAssociate(QLineEdit* edit) {
  associate_ = edit;
  if (!edit) return;
  setGeometry(edit->geometry().right() + 1, edit->y(), width(), edit->height());
  SetPosition(position_);
}

void TUpDown::SetRange(int min, int max) {
  min_ = min;
  max_ = std::max(min, max);
  SetPosition(position_);
}

void TUpDown::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
  if (associate_) associate_->setText(QString::number(position_));
}

void TUpDown::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}
