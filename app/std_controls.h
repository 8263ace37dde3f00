#pragma once

// The windowing framework's standard controls as the windows use them: a label
// that sizes itself to its caption, a list box with a selected index, fixed item
// height and a hint, and an up-down control bound to an edit. Texts are UTF-8.
// GUI thread only; each control is owned by its parent widget.

#include <QAbstractScrollArea>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/qt/idle_work.h"

class QLineEdit;
class QToolButton;

// A label whose size follows its caption (auto size). The caption is plain text, never
// markup. Its size is QLabel's size hint, found with one layout of the text.
class TLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TLabel(QWidget* parent = nullptr);
  std::string Caption() const { return text().toStdString(); }
  // Sets the caption and sizes the label to it: at once while the label can be
  // drawn; while its updates are off (nobody sees it: the windows without a display),
  // once the event loop is idle, so that a count changed on every visit of a burst
  // is laid out once for the burst.
  void SetCaption(const std::string& caption);
  // The size to the caption is still to be taken (updates off, the loop not yet idle).
  bool SizePending() const { return fit_caption_.Pending(); }

 private:
  void FitCaption();
  // sizeHint() of a label with a text and no wrapping, indent, margin, frame or buddy.
  QSize LaidOutSize() const;

  platform::WorkWhenSeen fit_caption_;
};

// A list of text lines with one selected line, rows of a fixed height and a hint.
// Appending a line and selecting it cost the same however many lines the list
// holds: the lines live in a vector and only the visible rows are painted; the
// vertical scroll bar counts rows, the horizontal one follows the widest line
// added since the last Clear. While the list cannot be seen (hidden, or its
// updates off) new lines are not measured, the scroll bars not updated and the
// selection not scrolled to: all that is done once when it is shown, so that a
// log nobody looks at costs no text layout. Text colour and font come from the
// palette and font. Mouse press selects the row under the cursor and emits clicked(row); a
// double click on a row emits itemDoubleClicked(row); the arrow, Home, End and
// page keys move the selection and, when it moved, emit clicked(row) as well.
class TListBox : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TListBox(QWidget* parent = nullptr);

  int Count() const { return static_cast<int>(lines_.size()); }
  // The line at index; throws Exception "List index out of bounds (index)" outside 0..Count()-1.
  std::string Items(int index) const;
  std::vector<std::string> Lines() const;
  // The index of the first line equal to line ignoring case, -1 when none.
  int IndexOf(const std::string& line) const;
  // Adds a line at the end (or in sorted place when Sorted; the selected line
  // stays selected).
  void Add(const std::string& line);
  // Removes every line, the selection and the widest-line width; scrolls to the top.
  void Clear();
  // Removes the first count lines (all when count >= Count()). The selection and the
  // view stay on the lines they showed; a selected line that went clears the selection.
  void DeleteFirst(int count);

  // The selected line's index, -1 when none.
  int ItemIndex() const { return selected_; }
  // Selects line index and scrolls it into view; -1 or an index past the end
  // clears the selection.
  void SetItemIndex(int index);

  int ItemHeight() const { return item_height_; }
  void SetItemHeight(int height);
  bool Sorted() const { return sorted_; }
  // Turning sorting on sorts the lines present (stable), keeping the selected line.
  void SetSorted(bool sorted);

  // The tip shown over the list while ShowHint is on.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint);
  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool show);

  // None: the panel that holds a log decides its height.
  QSize minimumSizeHint() const override { return {0, 0}; }

  // The row at a viewport point, -1 when the point is below the last line.
  int RowAt(const QPoint& viewport_pos) const;

 signals:
  void clicked(int row);
  void itemDoubleClicked(int row);

 protected:
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Rows that fit wholly in the viewport (at least 1).
  int VisibleRows() const;
  void UpdateScrollBars();
  // Shown, with updates on.
  bool CanBeSeen() const;
  // Widens the horizontal extent to take line in.
  void NoteWidth(const QString& line);
  // Scrolls the selected line into view.
  void RevealSelected();
  // Does what was put off while the list could not be seen: measures the lines added
  // meanwhile, updates the scroll bars, reveals the selected line.
  void CatchUp();
  bool HandleToolTip(QEvent* event);

  std::vector<QString> lines_;
  int selected_ = -1;
  int max_width_ = 0;
  // Lines added while the list could not be seen, not yet measured: those from
  // unmeasured_from_ on (kAllMeasured: none), or all when unmeasured_all_ (a sorted
  // insertion or a new font).
  static constexpr size_t kAllMeasured = static_cast<size_t>(-1);
  size_t unmeasured_from_ = kAllMeasured;
  bool unmeasured_all_ = false;
  bool bars_pending_ = false;        // ranges changed while it could not be seen
  bool reveal_pending_ = false;      // selection moved while it could not be seen
  int item_height_ = 13;
  bool sorted_ = false;
  std::string hint_;
  bool show_hint_ = false;
};

// An up-down control bound to an edit ("associate"): its arrows move Position
// within Min..Max and write the position into the edit's text. The edit's text is
// not checked: it may hold anything the operator types.
class TUpDown : public QWidget {
  Q_OBJECT

 public:
  explicit TUpDown(QWidget* parent = nullptr);

  // Places the control at the right of edit and writes the position into it.
  void SetAssociate(QLineEdit* edit);
  QLineEdit* Associate() const { return associate_; }
  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetRange(int min, int max);
  int Position() const { return position_; }
  // Clamped to Min..Max; updates the associate's text.
  void SetPosition(int position);
  void StepUp() { SetPosition(position_ + 1); }
  void StepDown() { SetPosition(position_ - 1); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLineEdit* associate_ = nullptr;
  QToolButton* up_;
  QToolButton* down_;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};
