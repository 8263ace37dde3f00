/*
 * Implements a three-state check box on top of TSeCustomMarkControl. SetState stores the state,
 * repaints and fires OnClick, and Toggle cycles through the states with it. PaintMark draws the
 * box through the platform style or as a classic sunken box with a tick. TSeSkinCheckBox draws a
 * skin part chosen by state and falls back to the built-in drawing when no part is drawn.
 */
#include "skin/skin_check_box.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "skin/skin_object.h"

TSeCustomCheckBox::TSeCustomCheckBox(QWidget* parent) : TSeCustomMarkControl(parent, "CheckBox") {}

// OnClick fires on every real change, including calls from code, but not when the state is
// unchanged.
void TSeCustomCheckBox::SetState(TCheckBoxState state) {
  if (state == state_) return;
  state_ = state;
  update();
  if (OnClick) OnClick();
}

// With AllowGrayed the cycle is unchecked, grayed, checked, unchecked; without it, the box
// alternates between unchecked and checked.
void TSeCustomCheckBox::Toggle() {
  switch (state_) {
    case cbUnchecked:
      SetState(AllowGrayed ? cbGrayed : cbChecked);
      break;
    case cbChecked:
      SetState(cbUnchecked);
      break;
    case cbGrayed:
      SetState(cbChecked);
      break;
  }
}

// Exactly one of On, NoChange or Off is set, matching state_.
void TSeCustomCheckBox::PaintMark(QPainter& p, const QRect& r) {
  if (SeVisualStyles()) {
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = r;
    option.state.setFlag(QStyle::State_On, state_ == cbChecked);
    option.state.setFlag(QStyle::State_NoChange, state_ == cbGrayed);
    option.state.setFlag(QStyle::State_Off, state_ == cbUnchecked);
    option.state.setFlag(QStyle::State_MouseOver, Hot());
    option.state.setFlag(QStyle::State_Sunken, Pressed());
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p, this);
    return;
  }
  // The inside is white only while enabled, not grayed and not pressed. The tick is two 2-pixel
  // lines, from the left middle down near the bottom and then up to the top right. It is black
  // when enabled and checked, and shadow-coloured when grayed or disabled.
  p.save();
  // Classic: sunken two-pixel frame, white (grey when grayed or disabled) inside.
  se_classic::Frame(p, r, se_classic::kBtnShadow, se_classic::kBtnHighlight);
  const QRect inner = r.adjusted(1, 1, -1, -1);
  se_classic::Frame(p, inner, se_classic::k3DDkShadow, se_classic::kBtnFace);
  const QRect box = inner.adjusted(1, 1, -1, -1);
  p.fillRect(box, isEnabled() && state_ != cbGrayed && !Pressed() ? se_classic::kWindow
                                                                  : se_classic::kBtnFace);
  if (state_ != cbUnchecked) {
    p.setPen(
        QPen(isEnabled() && state_ == cbChecked ? QColor(Qt::black) : se_classic::kBtnShadow, 2));
    const QPoint a(box.left() + 2, box.center().y()), b(box.left() + 4, box.bottom() - 2),
        c(box.right() - 1, box.top() + 2);
    p.drawLine(a, b);
    p.drawLine(b, c);
  }
  p.restore();
}

TSeSkinCheckBox::TSeSkinCheckBox(QWidget* parent)
    : TSeCustomCheckBox(parent), TSeSkinnedControl(this, "CheckBox") {}

bool TSeSkinCheckBox::event(QEvent* e) {
  return HandleSkinMessage(e) || TSeCustomCheckBox::event(e);
}

// When PaintSkinPart returns false, the built-in mark is drawn.
void TSeSkinCheckBox::PaintMark(QPainter& p, const QRect& r) {
  const char* part = State() == cbChecked ? "Checked" : State() == cbGrayed ? "Mixed" : "Unchecked";
  if (IsSkinned() && PaintSkinPart(SkinCopy(), part, SkinState(), r, p)) return;
  TSeCustomCheckBox::PaintMark(p, r);
}

// The caption's font and colour follow the skin's text look for the current SkinState.
void TSeSkinCheckBox::CaptionLook(QFont* font, QColor* color) const {
  if (!IsSkinned()) return TSeCustomCheckBox::CaptionLook(font, color);
  SkinTextLook(SkinCopy(), SkinState(), font, color);
}
