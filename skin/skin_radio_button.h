#pragma once

// Radio buttons of the skin library, and the mark-and-caption base they share with the
// check box (skin/skin_check_box.h).
//
// TSeCustomRadioButton: radio buttons with the same parent widget and the same
// GroupIndex form one group; checking one unchecks the others, then runs OnClick.
// TSeSkinRadioButton draws its mark ("Checked" / "Unchecked") and caption font ("Text",
// else the copy) through its skin copy when skinned.
// GUI thread only; the parent widget owns the control.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

#include "skin/control_base.h"
#include "skin/skinned_control.h"

class QShortcut;

enum TSeLeftRight { ktaLeftJustify, ktaRightJustify };

// A mark (radio circle or check box) with a caption beside it.
class TSeCustomMarkControl : public TSeCustomControl {
  Q_OBJECT

 public:
  TSeCustomMarkControl(QWidget* parent, const char* caption);

  const std::string& Caption() const { return caption_; }
  // Repaints; an accelerator in the caption ("&A") focuses the control and does what
  // a click does (a radio button is checked, a check box changes its state).
  void SetCaption(const std::string& caption);

  TSeLeftRight Alignment = ktaLeftJustify;
  int Spacing = 5;
  bool WordWrap = false;
  bool ItemTabStop = true;

  // The mark's place: left or right edge, vertically centred.
  QRect MarkRect() const;
  // The area the caption is placed in (after the mark and Spacing).
  QRect TextArea() const;
  bool Pressed() const { return pressed_; }
  // The state a skin object is painted in: 8 disabled, 5 hot, 7 focused, else 0.
  int SkinState() const;

  QSize sizeHint() const override { return {98, 20}; }

 protected:
  // The mark's size: 13 x 13 built in.
  virtual QSize MarkSize() const { return {13, 13}; }
  virtual void PaintMark(QPainter& p, const QRect& r) = 0;
  // The caption's font and colour (skinned: from "Text").
  virtual void CaptionLook(QFont* font, QColor* color) const;
  // What a completed click or space does.
  virtual void Toggle() = 0;

  void PaintContent(QPainter& p) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  std::string caption_;
  QPointer<QShortcut> accelerator_;
  bool pressed_ = false;
};

class TSeCustomRadioButton : public TSeCustomMarkControl {
  Q_OBJECT

 public:
  explicit TSeCustomRadioButton(QWidget* parent = nullptr);

  bool Checked() const { return checked_; }
  // true: unchecks every other radio button of the same parent and GroupIndex, then
  // runs OnClick (not while loading). false: only unchecks and repaints. The current
  // value does nothing.
  void SetChecked(bool checked);

  std::function<void()> OnClick;
  uint8_t GroupIndex = 0;
  // Set while the window is being built: no OnClick.
  bool RadioLoading = false;

 protected:
  void PaintMark(QPainter& p, const QRect& r) override;
  void Toggle() override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  bool checked_ = false;
};

class TSeSkinRadioButton : public TSeCustomRadioButton, public TSeSkinnedControl {
  Q_OBJECT

 public:
  explicit TSeSkinRadioButton(QWidget* parent = nullptr);
  std::string Version() const { return "3.1.3"; }

 protected:
  bool event(QEvent* e) override;
  QSize MarkSize() const override;
  void PaintMark(QPainter& p, const QRect& r) override;
  void CaptionLook(QFont* font, QColor* color) const override;
};

// Paints the skin object named name of copy into r with state; false when the copy
// lacks it.
bool PaintSkinPart(TSeSkinObject* copy, const char* name, int state, const QRect& r, QPainter& p);
// The font and colour of the copy's "Text" object (else the copy) in state.
void SkinTextLook(TSeSkinObject* copy, int state, QFont* font, QColor* color);
