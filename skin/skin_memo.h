#pragma once

// TSeCustomMemo: a multi-line text box of the skin library with the library's frame
// (visual-style edit frame, or the classic sunken two-pixel frame) and a hot flag that
// repaints it. TSeSkinMemo draws the background and frame from the "Frame" object of
// its skin copy when skinned. The program uses it read-only. Lines are UTF-8.
// GUI thread only.

#include <QPlainTextEdit>
#include <string>
#include <vector>

#include "skin/skinned_control.h"

class TSeCustomMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TSeCustomMemo(QWidget* parent = nullptr);

  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& lines);
  // Background colour of the text area.
  void SetColor(const QColor& color);
  QColor Color() const;
  bool Hot() const { return hot_; }

  // The state a skin object is painted in: 8 disabled, 7 focused, 5 hot, else 0.
  int SkinState() const;

 protected:
  // Paints the frame around the text area onto p (widget coordinates).
  virtual void PaintFrame(QPainter& p);
  bool event(QEvent* event) override;

 private:
  bool hot_ = false;
};

class TSeSkinMemo : public TSeCustomMemo, public TSeSkinnedControl {
  Q_OBJECT

 public:
  explicit TSeSkinMemo(QWidget* parent = nullptr);
  std::string Version() const { return "3.1.3"; }

 protected:
  bool event(QEvent* e) override;
  void PaintFrame(QPainter& p) override;
};
