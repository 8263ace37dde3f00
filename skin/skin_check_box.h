#pragma once

// TSeCustomCheckBox: a check box of the skin library. A click or space cycles State:
// unchecked -> grayed (with AllowGrayed) or checked; checked -> unchecked; grayed ->
// checked. Every change of State runs OnClick and repaints. TSeSkinCheckBox draws its
// mark ("Checked", "Mixed", "Unchecked") and caption font through its skin copy.
// GUI thread only; the parent widget owns the control.

#include <functional>
#include <string>

#include "skin/skin_radio_button.h"

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TSeCustomCheckBox : public TSeCustomMarkControl {
  Q_OBJECT

 public:
  explicit TSeCustomCheckBox(QWidget* parent = nullptr);

  TCheckBoxState State() const { return state_; }
  void SetState(TCheckBoxState state);
  bool Checked() const { return state_ == cbChecked; }
  void SetChecked(bool checked) { SetState(checked ? cbChecked : cbUnchecked); }

  bool AllowGrayed = false;
  std::function<void()> OnClick;

 protected:
  void PaintMark(QPainter& p, const QRect& r) override;
  void Toggle() override;

 private:
  TCheckBoxState state_ = cbUnchecked;
};

class TSeSkinCheckBox : public TSeCustomCheckBox, public TSeSkinnedControl {
  Q_OBJECT

 public:
  explicit TSeSkinCheckBox(QWidget* parent = nullptr);
  std::string Version() const { return "3.1.3"; }

 protected:
  bool event(QEvent* e) override;
  void PaintMark(QPainter& p, const QRect& r) override;
  void CaptionLook(QFont* font, QColor* color) const override;
};
