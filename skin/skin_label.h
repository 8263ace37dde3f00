#pragma once

// TSeCustomLabel: a text label of the skin library, a windowless control
// (TSeGraphicControl). Transparent by default (the parent shows through); with
// AutoSize it takes the size of its caption, keeping its right edge when right
// aligned: at once while it can be drawn, and once the event loop is idle while its
// updates are off (nobody sees it), so that a burst of captions is laid out once.
// Mouse presses pass on to the parent. TSeSkinLabel takes its font from its skin copy
// (state 5 under the mouse, else 0) when skinned. GUI thread only.

#include <functional>
#include <string>

#include "platform/qt/idle_work.h"
#include "skin/control_base.h"
#include "skin/skinned_control.h"

enum TTextLayout { tlTop, tlCenter, tlBottom };

class TSeCustomLabel : public TSeGraphicControl {
  Q_OBJECT

 public:
  explicit TSeCustomLabel(QWidget* parent = nullptr);

  const std::string& Caption() const { return caption_; }
  // Repaints; with AutoSize also resizes to the caption.
  void SetCaption(const std::string& caption);
  QColor FontColor() const;
  void SetFontColor(const QColor& color);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool auto_size);
  // Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter.
  Qt::Alignment Alignment() const { return alignment_; }
  void SetAlignment(Qt::Alignment alignment);
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool word_wrap);

  TTextLayout Layout = tlTop;
  bool ShowAccelChar = true;
  std::function<void()> OnClick;

  // The caption's size as drawn (an empty caption, or "&" alone, as that plus a space).
  QSize MeasureCaption(int width) const;
  QSize sizeHint() const override;
  // The size to the caption is still to be taken (updates off, the loop not yet idle).
  bool SizePending() const { return fit_caption_.Pending(); }

 protected:
  void PaintContent(QPainter& p) override;
  // The drawing font and colour; the skinned label overrides.
  virtual void TextLook(QFont* font, QColor* color);
  int TextFlags() const;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void AdjustSize();
  void FitCaption();

  std::string caption_;
  platform::WorkWhenSeen fit_caption_;
  bool auto_size_ = true;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  bool word_wrap_ = false;
  bool pressed_ = false;
};

class TSeSkinLabel : public TSeCustomLabel, public TSeSkinnedControl {
  Q_OBJECT

 public:
  explicit TSeSkinLabel(QWidget* parent = nullptr);
  std::string Version() const { return "3.1.3"; }

 protected:
  bool event(QEvent* e) override;
  void TextLook(QFont* font, QColor* color) override;
  void MouseEnter(int x, int y) override;
  void MouseLeave(int x, int y) override;
};
