#pragma once

// The windowing framework's standard controls as the windows use them: a label
// that sizes itself to its caption, a list box with a selected index, fixed item
// height and a hint, and an up-down control bound to an edit. Texts are UTF-8.
// GUI thread only; each control is owned by its parent widget.

#include <QLabel>
#include <QListWidget>
#include <QWidget>
#include <string>
#include <vector>

class QLineEdit;
class QToolButton;

// A label whose size follows its caption (auto size).
class TLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TLabel(QWidget* parent = nullptr);
  std::string Caption() const { return text().toStdString(); }
  void SetCaption(const std::string& caption);
};

class TListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TListBox(QWidget* parent = nullptr);

  int Count() const { return count(); }
  // The line at index; throws Exception "List index out of bounds (index)" outside 0..Count()-1.
  std::string Items(int index) const;
  std::vector<std::string> Lines() const;
  // Adds a line at the end (or in sorted place when Sorted).
  void Add(const std::string& line);
  void Clear();

  // The selected line's index, -1 when none.
  int ItemIndex() const;
  // Selects line index; -1 or an index past the end clears the selection.
  void SetItemIndex(int index);

  int ItemHeight() const { return item_height_; }
  void SetItemHeight(int height);
  bool Sorted() const { return isSortingEnabled(); }
  void SetSorted(bool sorted);

  // The tip shown over the list while ShowHint is on.
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint);
  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool show);

  // None: the panel that holds a log decides its height.
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  bool event(QEvent* event) override;

 private:
  int item_height_ = 13;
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
