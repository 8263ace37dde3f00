/*
 * Implements the push button's drawing and input. PaintContent draws the face, then the caption,
 * then the glyph, at rectangles that ContentLayout places around one centred block; TSeSkinButton
 * overrides those three paint hooks to draw through its skin copy. Mouse and key handlers change
 * state_ through SetState, which repaints, and they finish in Click, which first ends an enclosing
 * dialog with ModalResult and then calls OnClick. A handler on the application's focus changes
 * keeps ActiveDefault in step with Default, and the caption's mnemonic owns a QShortcut that also
 * clicks.
 */
#include "skin/skin_button.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <cmath>

#include "skin/skin_object.h"

namespace {

// Grey level of a pixel's HSL lightness: base + round(lightness * span).
QRgb Grey(QRgb pixel, int base, int span) {
  // Alpha is kept. Example: pixel (200, 100, 50) has lightness (200 + 50) / 2 / 255 = 0.490; with
  // base 160 and span 50 the grey is 160 + round(24.5) = 185, and with base 0 and span 255 it is
  // 125.
  const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
  const double lightness = (std::max({r, g, b}) + std::min({r, g, b})) / 2.0 / 255.0;
  const int level = base + static_cast<int>(std::lround(lightness * span));
  return qRgba(level, level, level, qAlpha(pixel));
}

}  // namespace

// The start size matches sizeHint. The focusChanged connection uses this as its context object, so
// Qt drops it when the button is destroyed.
TSeCustomButton::TSeCustomButton(QWidget* parent) : TSeCustomControl(parent) {
  resize(75, 25);
  SetColor(se_classic::kButtonFace);
  SetPerformance(kspDoubleBuffer);
  setFocusPolicy(Qt::StrongFocus);
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { FocusMoved(now); });
}

TSeCustomButton::~TSeCustomButton() = default;

// A focus change to null counts as "anything else", so ActiveDefault is set back to Default. The
// button repaints only when ActiveDefault actually changes.
void TSeCustomButton::FocusMoved(QWidget* now) {
  if (now == this) return;
  // Another push button takes the default role; anything else gives it back.
  const bool push_button =
      qobject_cast<TSeCustomButton*>(now) != nullptr || qobject_cast<QPushButton*>(now) != nullptr;
  const bool active = push_button ? false : Default;
  if (active != ActiveDefault) {
    ActiveDefault = active;
    update();
  }
}

// The old shortcut is deleted and rebuilt on every caption change, so only one accelerator exists
// at a time. A caption with no "&x" gives an empty sequence and no shortcut. The lambda ignores
// activations while the button is disabled.
void TSeCustomButton::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  delete accelerator_;
  accelerator_ = nullptr;
  const QKeySequence key = QKeySequence::mnemonic(QString::fromStdString(caption));
  if (!key.isEmpty()) {
    accelerator_ = new QShortcut(key, this);
    connect(accelerator_, &QShortcut::activated, this, [this] {
      if (isEnabled()) Click();
    });
  }
  update();
}

void TSeCustomButton::SetState(TSeButtonState state) {
  if (state == state_) return;
  state_ = state;
  update();
}

// The conversion to ARGB32 lets GlyphImage read scan lines as QRgb. The height check prevents a
// division by zero. Examples: 64x16 gives 4 frames; 80x16 gives 5, which falls back to 1; 50x16 is
// not a multiple, so 1.
void TSeCustomButton::SetGlyph(const QImage& glyph) {
  glyph_ = glyph.convertToFormat(QImage::Format_ARGB32);
  NumGlyphs = 1;
  if (!glyph_.isNull() && glyph_.height() > 0 && glyph_.width() % glyph_.height() == 0) {
    const int n = glyph_.width() / glyph_.height();
    NumGlyphs = n < 5 ? n : 1;
  }
  update();
}

// window() is the top-level widget, so a button nested inside a dialog still ends that dialog.
// OnClick runs after done().
void TSeCustomButton::Click() {
  if (ModalResult != 0) {
    if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->done(ModalResult);
  }
  if (OnClick) OnClick();
}

// The order of the checks sets priority: disabled beats pressed, pressed beats hot, and hot beats
// focused.
int TSeCustomButton::SkinState() const {
  if (!isEnabled()) return kSeStateDisabled;
  if (state_ == kbsPressed) return kSeStatePressed;
  if (Hot()) return kSeStateHot;
  if (Focused() || ActiveDefault) return kSeStateFocused;
  return kSeStateNormal;
}

// A single-line caption has no width limit. When wrapping, the space is the widget size minus
// Spacing, the glyph frame's width and height (whatever the Layout), and 10 pixels. Example: 75x25
// with no glyph and Spacing 4 gives a 61x11 area.
QRect TSeCustomButton::MeasureCaption(const QFont& font) const {
  const QFontMetrics fm(font);
  const QString text = QString::fromStdString(caption_);
  if (!WordWrap) return fm.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, text);
  int gw = 0, gh = 0;
  if (!glyph_.isNull()) {
    gw = glyph_.width() / std::max(1, NumGlyphs);
    gh = glyph_.height();
  }
  const QRect area(0, 0, width() - Spacing - gw - 10, height() - Spacing - gh - 10);
  return fm.boundingRect(area, Qt::TextWordWrap | Qt::TextShowMnemonic, text);
}

// An empty caption gives a null QRect, which is 0 wide. A default QSize is invalid, so "no glyph"
// skips both glyph branches and gl stays null; PaintContent relies on that null to skip the glyph.
// Example: text 30x13, glyph 16x16, kblGlyphLeft, Spacing 4 gives bw = 50 and bh = 16. On a 75x25
// button the block sits at (12, 4), the glyph takes x 12..27, and the caption starts at x 32.
void TSeCustomButton::ContentLayout(QRect* caption, QRect* glyph) const {
  const QRect text = caption_.empty() ? QRect() : MeasureCaption(font());
  QSize g;
  if (!glyph_.isNull()) g = QSize(glyph_.width() / std::max(1, NumGlyphs), glyph_.height());
  int bw = text.width(), bh = text.height();
  const bool horizontal = Layout == kblGlyphLeft || Layout == kblGlyphRight;
  if (g.isValid() && !g.isEmpty()) {
    if (horizontal) {
      bw += g.width() + Spacing;
    } else {
      bh += g.height() + Spacing;
    }
    bw = std::max(bw, g.width());
    bh = std::max(bh, g.height());
  }
  QRect block((width() - bw) / 2, (height() - bh) / 2, bw, bh);
  if (state_ == kbsPressed) block.translate(1, 1);
  QRect c = block, gl;
  if (g.isValid() && !g.isEmpty()) {
    switch (Layout) {
      case kblGlyphLeft:
        gl = QRect(block.left(), block.top(), g.width(), block.height());
        c.setLeft(gl.right() + 1 + Spacing);
        break;
      case kblGlyphRight:
        gl = QRect(block.right() + 1 - g.width(), block.top(), g.width(), block.height());
        c.setRight(gl.left() - 1 - Spacing);
        break;
      case kblGlyphTop:
        gl = QRect(block.left(), block.top(), block.width(), g.height());
        c.setTop(gl.bottom() + 1 + Spacing);
        break;
      case kblGlyphBottom:
        gl = QRect(block.left(), block.bottom() + 1 - g.height(), block.width(), g.height());
        c.setBottom(gl.top() - 1 - Spacing);
        break;
    }
  }
  if (caption) *caption = c;
  if (glyph) *glyph = gl;
}

// Frame 1 is used when disabled with at least 2 frames, and frame 2 when pressed with at least 3
// frames. The pressed check comes last, so it wins over disabled. The key comparison forces alpha
// to 255 on both sides, so alpha is ignored. Key pixels become 0, which is fully transparent. A
// disabled single-frame glyph is greyed into 160..210; the black-and-white option greys into
// 0..255 except while hot.
QImage TSeCustomButton::GlyphImage() const {
  if (glyph_.isNull()) return {};
  const int n = std::max(1, NumGlyphs);
  const int fw = glyph_.width() / n;
  int frame = 0;
  if (!isEnabled() && n > 1) frame = 1;
  if (state_ == kbsPressed && n > 2) frame = 2;
  QImage img = glyph_.copy(frame * fw, 0, fw, glyph_.height());
  // The frame's bottom-left pixel is the transparent colour.
  const QRgb key = img.pixel(0, img.height() - 1) | 0xFF000000u;
  const bool single_disabled = !isEnabled() && n == 1;
  const bool black_and_white = BlackAndWhiteGlyph && !Hot();
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      if ((row[x] | 0xFF000000u) == key) {
        row[x] = 0;
      } else if (single_disabled) {
        row[x] = Grey(row[x], 160, 50);
      } else if (black_and_white) {
        row[x] = Grey(row[x], 0, 255);
      }
    }
  }
  return img;
}

// The base class paints first. The glyph is drawn last, so it lies over the caption where the two
// overlap.
void TSeCustomButton::PaintContent(QPainter& p) {
  TSeCustomControl::PaintContent(p);
  PaintFace(p);
  QRect caption, glyph;
  ContentLayout(&caption, &glyph);
  if (!caption_.empty()) PaintCaption(p, caption);
  if (!glyph.isNull()) PaintGlyph(p, glyph);
}

// On a default or focused button, DefaultButton asks the style for its default-button look. The
// classic look frames the button in black and shrinks the face by one pixel. A pressed face gets
// one flat shadow frame. A raised face gets highlight and black outer edges, then face and shadow
// inner edges. The focus rectangle sits 4 pixels inside ContentRect.
void TSeCustomButton::PaintFace(QPainter& p) {
  const bool defaulted = Focused() || ActiveDefault;
  if (SeVisualStyles()) {
    // The style's rounded corners show the parent, not the button's own grey (a
    // transparent button has had the parent painted already).
    if (!Transparent()) PaintParentBackground(this, p);
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = rect();
    option.state.setFlag(QStyle::State_Sunken, state_ == kbsPressed);
    option.state.setFlag(QStyle::State_Raised, state_ != kbsPressed);
    option.state.setFlag(QStyle::State_MouseOver, Hot());
    option.state.setFlag(QStyle::State_HasFocus, Focused());
    if (defaulted) option.features |= QStyleOptionButton::DefaultButton;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
    return;
  }
  QRect r = rect();
  if (defaulted) {
    se_classic::Frame(p, r, Qt::black, Qt::black);
    r.adjust(1, 1, -1, -1);
  }
  p.fillRect(r, Color());
  if (state_ == kbsPressed) {
    se_classic::Frame(p, r, se_classic::kBtnShadow, se_classic::kBtnShadow);
  } else {
    se_classic::Frame(p, r, se_classic::kBtnHighlight, Qt::black);
    r.adjust(1, 1, -1, -1);
    se_classic::Frame(p, r, Color(), se_classic::kBtnShadow);
  }
  if (Focused()) se_classic::FocusRect(p, ContentRect().adjusted(4, 4, -4, -4));
}

// The wrap setting matches MeasureCaption, so the text is drawn the same way it was measured.
// isEnabled selects the disabled caption look.
void TSeCustomButton::PaintCaption(QPainter& p, const QRect& r) {
  const int flags =
      Qt::AlignCenter | Qt::TextShowMnemonic | (WordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
  se_classic::DrawCaption(p, r, flags, QString::fromStdString(caption_),
                          palette().color(QPalette::ButtonText), isEnabled());
}

// The glyph is centred in r. For left or right layouts r spans the block's height; for top or
// bottom layouts it spans the block's width.
void TSeCustomButton::PaintGlyph(QPainter& p, const QRect& r) {
  const QImage img = GlyphImage();
  if (img.isNull()) return;
  p.drawImage(r.left() + (r.width() - img.width()) / 2, r.top() + (r.height() - img.height()) / 2,
              img);
}

// Right or middle presses, and presses on a disabled button, go to the base class unchanged.
void TSeCustomButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    return TSeCustomControl::mousePressEvent(event);
  }
  setFocus(Qt::MouseFocusReason);
  tracking_ = true;
  SetState(kbsPressed);
}

// Without tracking the move goes to the base class. While tracking, dragging out shows the button
// released and dragging back in shows it pressed again.
void TSeCustomButton::mouseMoveEvent(QMouseEvent* event) {
  if (!tracking_) return TSeCustomControl::mouseMoveEvent(event);
  SetState(rect().contains(event->position().toPoint()) ? kbsPressed : kbsNormal);
}

// The state is reset and repainted before Click runs. A release outside the button ends tracking
// without clicking.
void TSeCustomButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !tracking_) {
    return TSeCustomControl::mouseReleaseEvent(event);
  }
  tracking_ = false;
  SetState(kbsNormal);
  update();
  if (rect().contains(event->position().toPoint())) Click();
}

// Auto-repeat is ignored, so holding Space does not re-press the button; the key is consumed and
// the click comes on release. no_shift is false when any of Shift, Ctrl, Alt or Meta is held.
void TSeCustomButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !(event->modifiers() & Qt::AltModifier)) {
    if (!event->isAutoRepeat()) SetState(kbsPressed);
    return;
  }
  const bool no_shift = !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                Qt::AltModifier | Qt::MetaModifier));
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && no_shift &&
      (ActiveDefault || Focused())) {
    Click();
    return;
  }
  if (event->key() == Qt::Key_Escape && no_shift && Cancel) {
    Click();
    return;
  }
  TSeCustomControl::keyPressEvent(event);
}

// The click happens only if the button is still pressed, so a Space release without a matching
// press here does nothing.
void TSeCustomButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && state_ == kbsPressed) {
    SetState(kbsNormal);
    Click();
    return;
  }
  TSeCustomControl::keyReleaseEvent(event);
}

// Accepting ShortcutOverride makes Qt deliver Escape to keyPressEvent as an ordinary key press
// instead of to a matching shortcut.
bool TSeCustomButton::event(QEvent* e) {
  // Escape reaches a Cancel button wherever the focus is in its window.
  if (e->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() == Qt::Key_Escape && Cancel) e->accept();
  }
  return TSeCustomControl::event(e);
}

// ---- TSeSkinButton ------------------------------------------------------------------------

TSeSkinButton::TSeSkinButton(QWidget* parent)
    : TSeCustomButton(parent), TSeSkinnedControl(this, "Button") {}

// An event the skin handler reports as handled never reaches the button's own event handling.
bool TSeSkinButton::event(QEvent* e) { return HandleSkinMessage(e) || TSeCustomButton::event(e); }

// The bounds are reset to the whole widget on every paint, so resizes need no other update.
void TSeSkinButton::PaintFace(QPainter& p) {
  if (!IsSkinned()) return TSeCustomButton::PaintFace(p);
  TSeSkinObject* face = SkinCopy()->FindObjectByName("Face");
  if (face == nullptr) face = SkinCopy();
  face->SetState(static_cast<uint8_t>(SkinState()));
  face->SetBounds({0, 0, width(), height()});
  face->Paint(p);
}

// ShowCaption applies only when skinned. The font and colour come from the text object in the
// current SkinState. save and restore keep that pen and font from leaking into the glyph painting.
void TSeSkinButton::PaintCaption(QPainter& p, const QRect& r) {
  if (!IsSkinned()) return TSeCustomButton::PaintCaption(p, r);
  if (!ShowCaption) return;
  TSeSkinObject* text = SkinCopy()->FindObjectByName("Text");
  if (text == nullptr) text = SkinCopy();
  text->SetState(static_cast<uint8_t>(SkinState()));
  const TSeFont& font = text->CurrentFont();
  p.save();
  p.setFont(font.ToQFont());
  p.setPen(ToQColor(font.Color));
  const int flags =
      Qt::AlignCenter | Qt::TextShowMnemonic | (WordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
  p.drawText(r, flags, QString::fromStdString(Caption()));
  p.restore();
}

// ShowGlyph applies only when skinned. Either way the glyph comes from the built-in GlyphImage.
void TSeSkinButton::PaintGlyph(QPainter& p, const QRect& r) {
  if (IsSkinned() && !ShowGlyph) return;
  TSeCustomButton::PaintGlyph(p, r);
}
