/*
 * Draws and drives radio-button controls. The mark base lays out a mark and a caption and tracks
 * `pressed_` from the left mouse button and the space key. It calls the virtual `Toggle` when a
 * click ends inside the control, when space is released, or when the caption's accelerator fires.
 * The radio button's `Toggle` checks it, which unchecks the other buttons of its group. The
 * skinned variant draws its mark and caption from the objects in its skin copy and falls back to
 * built-in drawing when those are absent. `PaintContent` paints the base first, then the mark in
 * `MarkRect`, then the caption in `TextArea`.
 */
#include "skin/skin_radio_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>

#include "skin/skin_object.h"

// Returns false when copy is null or has no object of that name, so callers can fall back. State
// and bounds are set on the shared object and stay set after the call.
bool PaintSkinPart(TSeSkinObject* copy, const char* name, int state, const QRect& r, QPainter& p) {
  TSeSkinObject* part = copy ? copy->FindObjectByName(name) : nullptr;
  if (part == nullptr) return false;
  part->SetState(static_cast<uint8_t>(state));
  // Laid out at the origin, painted shifted to r.
  part->SetBounds({0, 0, r.width(), r.height()});
  // Save and restore keep the translation from reaching the caption, which `PaintContent` draws
  // afterwards.
  p.save();
  p.translate(r.topLeft());
  part->Paint(p);
  p.restore();
  return true;
}

// Copy must not be null: it is dereferenced unchecked. Callers pass it only when skinned.
void SkinTextLook(TSeSkinObject* copy, int state, QFont* font, QColor* color) {
  TSeSkinObject* text = copy->FindObjectByName("Text");
  if (text == nullptr) text = copy;
  text->SetState(static_cast<uint8_t>(state));
  *font = text->CurrentFont().ToQFont();
  *color = ToQColor(text->CurrentFont().Color);
}

// ---- TSeCustomMarkControl -----------------------------------------------------------------

TSeCustomMarkControl::TSeCustomMarkControl(QWidget* parent, const char* caption)
    : TSeCustomControl(parent), caption_(caption) {
  // Same size as `sizeHint`.
  resize(98, 20);
  SetPerformance(kspDoubleBuffer);
  Transparent = true;
  setFocusPolicy(Qt::ClickFocus);
}

void TSeCustomMarkControl::SetCaption(const std::string& caption) {
  // An unchanged caption returns early, so the shortcut is not rebuilt.
  if (caption == caption_) return;
  caption_ = caption;
  // Deleting through an empty `QPointer` deletes nothing. After a deletion the pointer clears
  // itself, so a caption without a mnemonic leaves no shortcut.
  delete accelerator_.data();
  // Empty when the caption has no "&" mnemonic, and then no shortcut is made.
  const QKeySequence key = QKeySequence::mnemonic(QString::fromStdString(caption));
  if (!key.isEmpty()) {
    accelerator_ = new QShortcut(key, this);
    connect(accelerator_.data(), &QShortcut::activated, this, [this] {
      // Enablement is checked when the shortcut fires, not when it is created.
      if (!isEnabled()) return;
      setFocus(Qt::ShortcutFocusReason);
      Toggle();
    });
  }
  update();
}

QRect TSeCustomMarkControl::MarkRect() const {
  const QSize m = MarkSize();
  // Height 20 with a 13-pixel mark gives top 3, because 7/2 truncates.
  const int top = (height() - m.height()) / 2;
  // Right-justified at width 98, the mark starts at x 85.
  const int left = Alignment == ktaLeftJustify ? 0 : width() - m.width();
  return {QPoint(left, top), m};
}

// With a 13-pixel mark, Spacing 5 and width 98: left-justified spans x 18..97; right-justified
// spans x 2..79.
QRect TSeCustomMarkControl::TextArea() const {
  const int mark = MarkSize().width();
  if (Alignment == ktaLeftJustify)
    return QRect(QPoint(mark + Spacing, 0), QPoint(width() - 1, height() - 1));
  return QRect(QPoint(2, 0), QPoint(width() - mark - Spacing - 1, height() - 1));
}

// Disabled outranks hot, and hot outranks focused.
int TSeCustomMarkControl::SkinState() const {
  if (!isEnabled()) return 8;
  if (Hot()) return 5;
  if (Focused()) return 7;
  return 0;
}

void TSeCustomMarkControl::CaptionLook(QFont* font, QColor* color) const {
  *font = WorkFont();
  *color = palette().color(QPalette::WindowText);
}

void TSeCustomMarkControl::PaintContent(QPainter& p) {
  TSeCustomControl::PaintContent(p);
  PaintMark(p, MarkRect());
  QFont font;
  QColor color;
  CaptionLook(&font, &color);
  p.setFont(font);
  const QRect area = TextArea();
  const QString text = QString::fromStdString(caption_);
  const int measure = Qt::TextExpandTabs | Qt::TextShowMnemonic |
                      (WordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
  // Measured in a rectangle at the origin with the area's size, so word wrap breaks at the area's
  // width.
  QRect bound =
      p.fontMetrics().boundingRect(QRect(0, 0, area.width(), area.height()), measure, text);
  // Vertically centred in the area, drawn left-aligned.
  bound.moveTo(area.left(), area.top() + (area.height() - bound.height()) / 2);
  se_classic::DrawCaption(p, bound, measure | Qt::AlignLeft, text, color, isEnabled());
  if (Focused() && !caption_.empty()) {
    // Grows the caption box by 1 on each side, 2 above and 4 below. It is skipped for an empty
    // caption.
    se_classic::FocusRect(p, bound.adjusted(-1, -2, 1, 4));
  }
}

void TSeCustomMarkControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return TSeCustomControl::mousePressEvent(event);
  pressed_ = true;
  setFocus(Qt::MouseFocusReason);
  update();
}

void TSeCustomMarkControl::mouseReleaseEvent(QMouseEvent* event) {
  // A release with no left press started here goes to the base.
  if (event->button() != Qt::LeftButton || !pressed_) {
    return TSeCustomControl::mouseReleaseEvent(event);
  }
  pressed_ = false;
  update();
  // Releasing outside the control clears the press without toggling, which cancels the click.
  if (rect().contains(event->position().toPoint())) Toggle();
}

void TSeCustomMarkControl::keyPressEvent(QKeyEvent* event) {
  // Space only marks the control pressed; the toggle waits for the release.
  if (event->key() != Qt::Key_Space) return TSeCustomControl::keyPressEvent(event);
  pressed_ = true;
  update();
}

void TSeCustomMarkControl::keyReleaseEvent(QKeyEvent* event) {
  // Auto-repeat releases are ignored, so holding space toggles once.
  if (event->key() != Qt::Key_Space || event->isAutoRepeat()) {
    return TSeCustomControl::keyReleaseEvent(event);
  }
  pressed_ = false;
  update();
  Toggle();
}

// ---- TSeCustomRadioButton -----------------------------------------------------------------

TSeCustomRadioButton::TSeCustomRadioButton(QWidget* parent)
    : TSeCustomMarkControl(parent, "RadioButton") {}

// The same value returns at once. Unchecking returns before the group loop, so the recursive calls
// below cannot cascade.
void TSeCustomRadioButton::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  update();
  if (!checked) return;
  if (QWidget* parent = parentWidget()) {
    // Only direct children of the same parent with an equal `GroupIndex` count as the group.
    for (auto* other : parent->findChildren<TSeCustomRadioButton*>(Qt::FindDirectChildrenOnly)) {
      if (other != this && other->GroupIndex == GroupIndex) other->SetChecked(false);
    }
  }
  // Runs after the siblings are unchecked, for calls from code as well as clicks.
  if (OnClick && !RadioLoading) OnClick();
}

void TSeCustomRadioButton::Toggle() {
  // Only ever checks: clicking a checked radio button changes nothing.
  if (!checked_) SetChecked(true);
}

void TSeCustomRadioButton::focusInEvent(QFocusEvent* event) {
  TSeCustomMarkControl::focusInEvent(event);
  // Receiving the focus from the keyboard checks the button. Focus that comes back with
  // the window's activation does not: it would undo a choice made elsewhere meanwhile.
  const Qt::FocusReason reason = event->reason();
  const bool keyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                        reason == Qt::ShortcutFocusReason;
  if (keyboard && !checked_) SetChecked(true);
}

void TSeCustomRadioButton::PaintMark(QPainter& p, const QRect& r) {
  // Native style path: the check, hover and press state map onto style flags.
  if (SeVisualStyles()) {
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = r;
    option.state.setFlag(QStyle::State_On, checked_);
    option.state.setFlag(QStyle::State_Off, !checked_);
    option.state.setFlag(QStyle::State_MouseOver, Hot());
    option.state.setFlag(QStyle::State_Sunken, Pressed());
    style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &option, &p, this);
    return;
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the one-pixel antialiased pen on pixel centres.
  const QRectF mark = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(se_classic::kBtnShadow);
  p.setBrush(isEnabled() && !Pressed() ? QColor(Qt::white) : se_classic::kBtnFace);
  p.drawEllipse(mark);
  p.setPen(se_classic::k3DDkShadow);
  p.setBrush(Qt::NoBrush);
  // Angles are in sixteenths of a degree: a half circle from 45° to 225°, the upper-left side.
  p.drawArc(mark.adjusted(1, 1, -1, -1), 45 * 16, 180 * 16);
  if (checked_) {
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? QColor(Qt::black) : se_classic::kBtnShadow);
    // A dot of radius 2.5 around the centre.
    p.drawEllipse(mark.center(), 2.5, 2.5);
  }
  p.restore();
}

// ---- TSeSkinRadioButton -------------------------------------------------------------------

TSeSkinRadioButton::TSeSkinRadioButton(QWidget* parent)
    : TSeCustomRadioButton(parent), TSeSkinnedControl(this, "RadioButton") {}

bool TSeSkinRadioButton::event(QEvent* e) {
  // Skin messages are offered first; anything not consumed goes on to the normal handling.
  return HandleSkinMessage(e) || TSeCustomRadioButton::event(e);
}

// When skinned, both states are sized from the "Checked" object.
QSize TSeSkinRadioButton::MarkSize() const {
  if (IsSkinned()) {
    if (TSeSkinObject* checked = SkinCopy()->FindObjectByName("Checked")) {
      return {checked->Width(), checked->Height()};
    }
  }
  return TSeCustomRadioButton::MarkSize();
}

void TSeSkinRadioButton::PaintMark(QPainter& p, const QRect& r) {
  // Not skinned, or the named part is missing, falls through to built-in drawing.
  if (IsSkinned() &&
      PaintSkinPart(SkinCopy(), Checked() ? "Checked" : "Unchecked", SkinState(), r, p)) {
    return;
  }
  TSeCustomRadioButton::PaintMark(p, r);
}

void TSeSkinRadioButton::CaptionLook(QFont* font, QColor* color) const {
  // Unskinned captions use the work font and the palette's window-text colour.
  if (!IsSkinned()) return TSeCustomRadioButton::CaptionLook(font, color);
  SkinTextLook(SkinCopy(), SkinState(), font, color);
}
