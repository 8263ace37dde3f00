#pragma once

// TSeCustomGroupBox: a captioned group frame; child widgets are placed in its own
// coordinates. The frame (the style's, or the classic etched one) leaves a gap for the
// caption, which is centred in CaptionRect() (no gap when the caption is empty).
// TSeSkinGroupBox paints "Frame" and "Caption" of its skin copy when skinned.
// GUI thread only; the parent widget owns it.

#include <functional>
#include <string>

#include "skin/control_base.h"
#include "skin/skin_radio_button.h"
#include "skin/skinned_control.h"

class TSeCustomGroupBox : public TSeCustomControl {
  Q_OBJECT

 public:
  explicit TSeCustomGroupBox(QWidget* parent = nullptr);

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  int CaptionMargin() const { return caption_margin_; }
  // Repaints (and would move the internal check box).
  void SetCaptionMargin(int margin);

  // Stored; the internal check box is not built (no window of the program uses it).
  TSeLeftRight CheckBoxAlignment = ktaLeftJustify;
  bool UseCheckBox = false;
  bool Checked = true;
  std::function<void()> OnCheckBoxClick;

  // (CaptionMargin, 0) sized to the caption, widened by 3 on both sides when the
  // caption is not empty.
  QRect CaptionRect() const;
  // (3, h / 2 + 1) to (width - 2, height - 2), right and bottom exclusive.
  QRect FrameRect() const;
  // Where child controls go: (0, h) to the client's bottom-right.
  QRect ClientRect() const;

 protected:
  void PaintContent(QPainter& p) override;
  virtual void PaintFrame(QPainter& p);
  virtual void PaintCaptionText(QPainter& p);
  int CaptionHeight() const;

 private:
  std::string caption_;
  int caption_margin_ = 12;
};

class TSeSkinGroupBox : public TSeCustomGroupBox, public TSeSkinnedControl {
  Q_OBJECT

 public:
  explicit TSeSkinGroupBox(QWidget* parent = nullptr);
  std::string Version() const { return "3.1.3"; }

 protected:
  bool event(QEvent* e) override;
  void PaintFrame(QPainter& p) override;
  void PaintCaptionText(QPainter& p) override;
};
