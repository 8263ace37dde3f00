/*
 * Implements the label, list box and up-down controls on Qt widgets. TLabel sizes itself to its
 * caption through a deferred WorkWhenSeen, with a single-layout fast path for plain labels.
 * TListBox keeps its lines in a vector and paints only the rows in the dirty rectangle. While it
 * cannot be seen, it records what it owes: unmeasured lines, stale scroll ranges and an unrevealed
 * selection. CatchUp settles those debts on show or font change. TUpDown drives two auto-repeating
 * arrow buttons that clamp a position and write it into its associated edit.
 */
#include "app/std_controls.h"

#include <QFontInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>

#include "platform/exception.h"

namespace {

// The square QLabel lays an unwrapped text out in to find its size.
constexpr int kLabelLayoutBox = 2000;

}  // namespace

// fit_caption_ calls FitCaption either at once or when the loop goes idle, depending on whether
// the label can be seen. PlainText keeps captions from being read as markup.
TLabel::TLabel(QWidget* parent) : QLabel(parent), fit_caption_(this, [this] { FitCaption(); }) {
  setTextFormat(Qt::PlainText);
}

void TLabel::SetCaption(const std::string& caption) {
  setText(QString::fromStdString(caption));
  fit_caption_.Request();
}

void TLabel::FitCaption() {
  // Any setting that changes QLabel's own layout falls back to adjustSize. Only a plain, unframed,
  // unwrapped label takes the single-layout path.
  if (text().isEmpty() || wordWrap() || indent() >= 0 || margin() != 0 || frameWidth() != 0 ||
      !contentsMargins().isNull() || buddy() != nullptr) {
    adjustSize();
  } else {
    resize(LaidOutSize());
  }
}

QSize TLabel::LaidOutSize() const {
  // What QLabel's size hint is for a plain, unwrapped, unframed label: the text's
  // bounding box in a 2000-pixel square, laid out once. (The size hint lays the text
  // out three times, for the minimum sizes too; a count shown on every visit paid that.)
  ensurePolished();  // the style may still set the font
  // visualAlignment turns leading or trailing alignment into left or right for the text's
  // direction. The centring bits are masked off so that only the remaining alignment flags reach
  // the layout.
  const int flags = QStyle::visualAlignment(text().isRightToLeft() ? Qt::RightToLeft
                                                                     : Qt::LeftToRight,
                                            alignment()) &
                    ~(Qt::AlignVCenter | Qt::AlignHCenter);
  // The result never drops below the label's minimum size.
  return fontMetrics()
      .boundingRect(0, 0, kLabelLayoutBox, kLabelLayoutBox, static_cast<int>(flags), text())
      .size()
      .expandedTo(minimumSize());
}

namespace {

// Pixels between a row's left edge and its text, added on both sides when the horizontal extent is
// computed.
constexpr int kTextIndent = 2;
constexpr int kAscentPerEm = 86;  // share of the em above the baseline

// Draws one row of a list box: the highlight when selected, then the text placed
// by the font's em box rather than its line box: the Chinese fonts carry a line
// gap that would not fit rows as tall as the font, and centring the line box
// would cut the descenders off.
void DrawListRow(QPainter* painter, const QRect& r, const QString& text, const QFont& font,
                 const QPalette& palette, bool selected) {
  if (selected) painter->fillRect(r, palette.color(QPalette::Highlight));
  painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  const int em = QFontInfo(font).pixelSize();
  // The em box is centred in the row and the baseline is placed 86% of the way down it. For a
  // 16-pixel row and a 12-pixel em: 16 + ... no, top + 2 + 10 puts the baseline 12 pixels below
  // the row top.
  const int baseline = r.top() + (r.height() - em) / 2 + em * kAscentPerEm / 100;
  painter->drawText(QPoint(r.left() + kTextIndent, baseline), text);
}

}  // namespace

TListBox::TListBox(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  // The vertical bar counts rows, so one step is one line; the horizontal bar counts pixels.
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(8);
  UpdateScrollBars();
}

std::string TListBox::Items(int index) const {
  if (index < 0 || index >= Count()) {
    // The index is checked before the vector is touched, so the caller gets the list's own
    // exception rather than undefined behaviour.
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  }
  return lines_[static_cast<size_t>(index)].toStdString();
}

std::vector<std::string> TListBox::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(lines_.size());
  for (const QString& line : lines_) lines.push_back(line.toStdString());
  return lines;
}

int TListBox::IndexOf(const std::string& line) const {
  const QString wanted = QString::fromStdString(line);
  for (size_t i = 0; i < lines_.size(); ++i) {
    // A linear scan, so the first of several equal lines wins.
    if (lines_[i].compare(wanted, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  }
  return -1;
}

void TListBox::Add(const std::string& line) {
  QString text = QString::fromStdString(line);
  // A visible list measures each new line at once. A hidden one only records which lines still
  // need measuring, so CatchUp can measure them later.
  if (CanBeSeen()) {
    NoteWidth(text);
  } else if (sorted_) {
    unmeasured_all_ = true;  // the new line goes somewhere in the middle
  } else if (unmeasured_from_ == kAllMeasured) {
    // The index the line is about to take. Lines before it were measured while the list could be
    // seen.
    unmeasured_from_ = lines_.size();  // it goes at the end, after those measured
  }
  if (sorted_) {
    // upper_bound puts a line after any equal ones. With lines [a, c], c selected at 1, adding b
    // lands at row 1 and the selection moves to 2, so c stays selected.
    const auto at = std::upper_bound(lines_.begin(), lines_.end(), text);
    const int row = static_cast<int>(at - lines_.begin());
    lines_.insert(at, std::move(text));
    if (selected_ >= row) ++selected_;
  } else {
    lines_.push_back(std::move(text));
  }
  UpdateScrollBars();
  viewport()->update();
}

void TListBox::Clear() {
  // Swapping with an empty vector frees the capacity; clear() alone would keep it.
  std::vector<QString>().swap(lines_);  // give the storage back, not just the lines
  unmeasured_from_ = kAllMeasured;
  unmeasured_all_ = false;
  selected_ = -1;
  reveal_pending_ = false;
  max_width_ = 0;
  UpdateScrollBars();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  viewport()->update();
}

void TListBox::DeleteFirst(int count) {
  if (count <= 0) return;
  if (count >= Count()) {
    // Removing everything clears the list but keeps the widest-line width, which the header ties
    // to Clear only.
    const int keep_width = max_width_;
    Clear();
    max_width_ = keep_width;
    return;
  }
  lines_.erase(lines_.begin(), lines_.begin() + count);
  // Lines at or after count shift down by count; a selected line that was removed leaves no
  // selection.
  selected_ = selected_ >= count ? selected_ - count : -1;
  if (unmeasured_from_ != kAllMeasured) {
    unmeasured_from_ = unmeasured_from_ > static_cast<size_t>(count)
                           ? unmeasured_from_ - static_cast<size_t>(count)
                           : 0;
  }
  QScrollBar* bar = verticalScrollBar();
  // The new top is computed before the range shrinks, since shrinking would clamp the old value.
  // With the view at row 50 and 10 lines deleted, the view moves to 40 and still shows the same
  // lines.
  const int top = std::max(bar->value() - count, 0);
  UpdateScrollBars();
  bar->setValue(top);
  viewport()->update();
}

void TListBox::SetItemIndex(int index) {
  selected_ = index >= 0 && index < Count() ? index : -1;
  if (!CanBeSeen()) {
    // A hidden list remembers to scroll later, but only when something is selected.
    reveal_pending_ = selected_ >= 0;
  } else {
    RevealSelected();
  }
  viewport()->update();
}

void TListBox::RevealSelected() {
  reveal_pending_ = false;
  if (selected_ >= 0) {
    QScrollBar* bar = verticalScrollBar();
    const int top = bar->value();
    if (selected_ < top) {
      bar->setValue(selected_);
    } else if (selected_ >= top + VisibleRows()) {
      bar->setValue(selected_ - VisibleRows() + 1);
    }
  }
}

void TListBox::SetItemHeight(int height) {
  // The height is kept at least 1, because RowAt, VisibleRows and paintEvent divide by it.
  item_height_ = std::max(1, height);
  UpdateScrollBars();
  viewport()->update();
}

void TListBox::SetSorted(bool sorted) {
  sorted_ = sorted;
  if (!sorted || std::is_sorted(lines_.begin(), lines_.end())) return;
  // The selected text is kept so the line can be found again after sorting. lower_bound finds the
  // first equal line.
  const QString selected = selected_ >= 0 ? lines_[static_cast<size_t>(selected_)] : QString();
  std::stable_sort(lines_.begin(), lines_.end());
  if (selected_ >= 0) {
    selected_ =
        static_cast<int>(std::lower_bound(lines_.begin(), lines_.end(), selected) - lines_.begin());
  }
  viewport()->update();
}

void TListBox::SetHint(const std::string& hint) { hint_ = hint; }

void TListBox::SetShowHint(bool show) { show_hint_ = show; }

int TListBox::RowAt(const QPoint& viewport_pos) const {
  // Points above the viewport give no row. Otherwise the row is the scroll offset plus whole rows
  // down: with a 13-pixel height, y 30 and offset 4, the row is 6.
  if (viewport_pos.y() < 0) return -1;
  const int row = verticalScrollBar()->value() + viewport_pos.y() / item_height_;
  return row < Count() ? row : -1;
}

// At least 1, so a viewport shorter than a row still gives a page step and a usable range.
int TListBox::VisibleRows() const { return std::max(1, viewport()->height() / item_height_); }

bool TListBox::CanBeSeen() const { return isVisible() && updatesEnabled(); }

void TListBox::UpdateScrollBars() {
  // Every change of a range makes Qt re-lay the scroll bars out on a posted call;
  // for a list that cannot be seen that is done once, when it is shown.
  if (!CanBeSeen()) {
    bars_pending_ = true;
    return;
  }
  bars_pending_ = false;
  const int rows = VisibleRows();
  QScrollBar* v = verticalScrollBar();
  v->setPageStep(rows);
  // The maximum is Count minus the visible rows, so the last scroll position shows the last line
  // at the bottom: 100 lines and 10 rows give the range 0..90.
  v->setRange(0, std::max(0, Count() - rows));
  QScrollBar* h = horizontalScrollBar();
  const int width = viewport()->width();
  h->setPageStep(width);
  // The horizontal range lets the widest line plus its indent on both sides scroll fully into
  // view.
  h->setRange(0, std::max(0, max_width_ + 2 * kTextIndent - width));
}

void TListBox::NoteWidth(const QString& line) {
  max_width_ = std::max(max_width_, fontMetrics().horizontalAdvance(line));
}

void TListBox::CatchUp() {
  if (unmeasured_all_ || unmeasured_from_ != kAllMeasured) {
    // A sorted insertion or a font change invalidates every width, so the widest value restarts
    // from 0. Otherwise only the tail added since unmeasured_from_ is measured.
    size_t from = unmeasured_all_ ? 0 : unmeasured_from_;
    if (unmeasured_all_) max_width_ = 0;
    const QFontMetrics metrics = fontMetrics();
    for (size_t i = from; i < lines_.size(); ++i) {
      max_width_ = std::max(max_width_, metrics.horizontalAdvance(lines_[i]));
    }
    unmeasured_from_ = kAllMeasured;
    unmeasured_all_ = false;
    // Any new width must reach the horizontal range, so the scroll bars are marked for update.
    bars_pending_ = true;
  }
  if (bars_pending_) UpdateScrollBars();
  if (reveal_pending_) RevealSelected();
}

bool TListBox::HandleToolTip(QEvent* e) {
  if (e->type() != QEvent::ToolTip) return false;
  auto* help = static_cast<QHelpEvent*>(e);
  // ToolTip events are always consumed. With no hint shown, the tip is hidden so that the base
  // class does not show one of its own.
  if (show_hint_ && !hint_.empty()) {
    QToolTip::showText(help->globalPos(), QString::fromStdString(hint_), this);
  } else {
    QToolTip::hideText();
  }
  return true;
}

// Tooltips are handled on both the frame and the viewport, since the cursor may be over either.
bool TListBox::event(QEvent* e) { return HandleToolTip(e) || QAbstractScrollArea::event(e); }

bool TListBox::viewportEvent(QEvent* e) {
  return HandleToolTip(e) || QAbstractScrollArea::viewportEvent(e);
}

void TListBox::paintEvent(QPaintEvent* e) {
  QPainter painter(viewport());
  painter.setFont(font());
  const QPalette pal = palette();
  const QRect dirty = e->rect();
  // Painting starts at the first row the dirty rectangle touches and stops past its bottom.
  const int first = verticalScrollBar()->value() + std::max(0, dirty.top()) / item_height_;
  const int x = -horizontalScrollBar()->value();
  // Rows are drawn at least as wide as the visible area and as the widest line. This way the
  // highlight spans the viewport while scrolled, and covers the whole text when the text is wider.
  const int width = std::max(viewport()->width() - x, max_width_ + 2 * kTextIndent);
  for (int row = first; row < Count(); ++row) {
    const int y = (row - verticalScrollBar()->value()) * item_height_;
    if (y > dirty.bottom()) break;
    DrawListRow(&painter, QRect(x, y, width, item_height_), lines_[static_cast<size_t>(row)],
                font(), pal, row == selected_);
  }
}

void TListBox::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  UpdateScrollBars();
}

void TListBox::showEvent(QShowEvent* e) {
  QAbstractScrollArea::showEvent(e);
  // A show that still leaves updates off leaves the debts pending.
  if (CanBeSeen()) CatchUp();
}

void TListBox::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange) {
    // Widths measured with the old font no longer hold, so every line is remeasured.
    max_width_ = 0;
    unmeasured_all_ = true;
    bars_pending_ = true;
    if (CanBeSeen()) CatchUp();
  }
}

void TListBox::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
  const int row = RowAt(e->position().toPoint());
  // A click below the last line keeps the current selection.
  if (row < 0) return;
  SetItemIndex(row);
  emit clicked(row);
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(e);
  const int row = RowAt(e->position().toPoint());
  if (row >= 0) emit itemDoubleClicked(row);
}

void TListBox::keyPressEvent(QKeyEvent* e) {
  // An empty list leaves every key to the base class.
  if (Count() == 0) return QAbstractScrollArea::keyPressEvent(e);
  const int page = VisibleRows();
  int row = selected_;
  switch (e->key()) {
    case Qt::Key_Up:
      row = std::max(0, row - 1);
      break;
    case Qt::Key_Down:
      // From no selection (-1) Down selects row 0. The min below clamps the row at the last line.
      row = row + 1;
      break;
    case Qt::Key_Home:
      row = 0;
      break;
    case Qt::Key_End:
      row = Count() - 1;
      break;
    case Qt::Key_PageUp:
      row = std::max(0, row - page);
      break;
    case Qt::Key_PageDown:
      // From no selection, PageDown selects the last row of the first page.
      row = row < 0 ? page - 1 : row + page;
      break;
    default:
      return QAbstractScrollArea::keyPressEvent(e);
  }
  const int before = selected_;
  SetItemIndex(std::min(row, Count() - 1));
  // As the system's list box does, a selection moved by key is a click.
  if (selected_ != before) emit clicked(selected_);
}

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  // The arrows repeat while held. They take no focus, so the edit keeps the keyboard.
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
  // The control sits just right of the edit, keeps its own width and takes the edit's top and
  // height.
  setGeometry(edit->geometry().right() + 1, edit->y(), width(), edit->height());
  SetPosition(position_);
}

void TUpDown::SetRange(int min, int max) {
  min_ = min;
  // A max below min is raised to min, and the position is clamped again to the new range.
  max_ = std::max(min, max);
  SetPosition(position_);
}

void TUpDown::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
  if (associate_) associate_->setText(QString::number(position_));
}

void TUpDown::resizeEvent(QResizeEvent*) {
  // An odd height gives the extra pixel to the lower arrow: 21 splits into 10 and 11.
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}
