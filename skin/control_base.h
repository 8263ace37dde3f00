#pragma once

// The two bases of every control of the skin library and the paint pipeline they share.
//
// TSeCustomControl (a windowed control: buttons, radio buttons, check boxes, group box,
// status bar) paints in seven steps:
//   1. buffer: kspNoBuffer paints on the widget; kspSharedBuffer uses one process-wide
//      bitmap, kspDoubleBuffer a new control-sized bitmap, both first filled with the
//      key colour 0x7F007F;
//   2. the working font := font();
//   3. when Transparent: the parent's background, shifted so that the control's place in
//      the parent lands at (0, 0) (see PaintParentBackground);
//   4. the border outside ContentRect(): bevels and BorderWidth rings;
//   5. the content: the base fills ContentRect() with Color() unless Transparent, then
//      the descendant's PaintContent draws its parts;
//   6. with Blending on and a buffer: the image blended over the parent's background
//      with opacity Blending.Value / 255;
//   7. the buffer is copied to the widget, key-coloured pixels skipped (they show what
//      was below the control).
// TSeGraphicControl (a windowless control: the label) does steps 1-3 and 5-7 without
// a border, fills no key colour and copies opaquely.
//
// Drawing branches: each control draws with the application's QStyle ("visual styles")
// unless the environment variable CHRONODE_CLASSIC is set to a value other than "0" or
// empty, which selects the classic three-dimensional drawing of the library. Tests pick
// a branch with SetVisualStylesForTesting.
//
// Threads: the user-interface thread only. Controls are owned by their parent widget.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QPainter;

// Classic three-dimensional colours and helpers shared by the built-in drawing.
namespace se_classic {

inline const QColor kBtnFace{240, 240, 240};
inline const QColor kButtonFace{210, 210, 210};  // a push button's own light grey
inline const QColor kBtnShadow{160, 160, 160};
inline const QColor kBtnHighlight{255, 255, 255};
inline const QColor k3DDkShadow{105, 105, 105};
inline const QColor kWindow{255, 255, 255};

// One-pixel frame: top and left lines in top_left, bottom and right in bottom_right.
void Frame(QPainter& p, const QRect& r, const QColor& top_left, const QColor& bottom_right);
// Draws text in color, or engraved (highlight at +1,+1, then shadow) when disabled.
void DrawCaption(QPainter& p, const QRect& r, int flags, const QString& text, const QColor& color,
                 bool enabled);
// A dotted focus rectangle in the shadow colour.
void FocusRect(QPainter& p, const QRect& r);

}  // namespace se_classic

// True when controls draw through the application's QStyle (see the file comment).
bool SeVisualStyles();
// Forces a branch (nullopt: back to the environment). For tests.
void SetVisualStylesForTesting(std::optional<bool> visual_styles);

// A published value whose assignment has behaviour: `control->Transparent = true`
// stores and, when the value changed, calls the owner's change handler. Reads with
// `Transparent()` or by conversion.
template <class T>
class SeBehavedValue {
 public:
  SeBehavedValue(T initial, std::function<void()> changed)
      : value_(std::move(initial)), changed_(std::move(changed)) {}
  SeBehavedValue(const SeBehavedValue&) = delete;
  SeBehavedValue& operator=(const SeBehavedValue&) = delete;
  SeBehavedValue& operator=(T value) {
    if (value == value_) return *this;
    value_ = std::move(value);
    if (changed_) changed_();
    return *this;
  }
  const T& operator()() const { return value_; }
  operator T() const { return value_; }  // NOLINT: reads like the plain value

 private:
  T value_;
  std::function<void()> changed_;
};

// Pixels of this colour in a buffer are skipped when it is copied to the window.
constexpr QRgb kSeBufferKey = 0xFF7F007F;

enum TSePerformance { kspNoBuffer, kspSharedBuffer, kspDoubleBuffer };
enum TSeBevelCut { kbvNone, kbvLowered, kbvRaised, kbvSpace, kbvBorder, kbvFlatBorder };
enum TSeBevelKind { kbkNone, kbkSingle, kbkTile, kbkSoft, kbkBorder, kbkFlat };
// BevelSides is a set of these bits.
enum TSeBevelEdge { kbsLeft = 1, kbsTop = 2, kbsRight = 4, kbsBottom = 8 };
constexpr int kbsAllSides = kbsLeft | kbsTop | kbsRight | kbsBottom;

struct TSeBlending {
  bool Enabled = false;
  int Value = 150;  // opacity 0 .. 255
};

// The (top-left, bottom-right) colours of an outer or inner bevel of cut; both invalid
// for kbvNone.
std::pair<QColor, QColor> BevelColors(TSeBevelCut cut, bool outer);

// Paints the background that widget's parent shows under widget onto p, whose origin is
// widget's top-left corner: a TSeCustomControl parent paints its border and content
// (its own parent's background first when it is transparent); another parent with a
// filled background fills with its background colour; otherwise the search goes on
// upwards. Nothing is painted when no ancestor fills its background.
void PaintParentBackground(const QWidget* widget, QPainter& p);

class TSeCustomControl : public QWidget {
  Q_OBJECT

 public:
  explicit TSeCustomControl(QWidget* parent = nullptr);
  ~TSeCustomControl() override;

  TSeBlending Blending;
  TSePerformance Performance() const { return performance_; }
  // Repaints. kspNoBuffer is refused (kept as it was) while Blending is enabled.
  void SetPerformance(TSePerformance performance);
  SeBehavedValue<bool> Transparent{false, [this] { update(); }};
  void SetTransparent(bool transparent) { Transparent = transparent; }

  SeBehavedValue<int> BevelSides{kbsAllSides, [this] { BordersChanged(); }};
  SeBehavedValue<TSeBevelCut> BevelInner{kbvLowered, [this] { BordersChanged(); }};
  SeBehavedValue<TSeBevelCut> BevelOuter{kbvLowered, [this] { BordersChanged(); }};
  SeBehavedValue<TSeBevelKind> BevelKind{kbkNone, [this] { BordersChanged(); }};
  SeBehavedValue<int> BevelWidth{0, [this] { BordersChanged(); }};
  int BorderWidth() const { return border_width_; }
  void SetBorderWidth(int width);

  // The control colour (clBtnFace at creation).
  QColor Color() const { return color_; }
  void SetColor(const QColor& color);

  // (sender, x, y) in control coordinates; called only when assigned.
  std::function<void(QObject* sender, int x, int y)> OnMouseEnter;
  std::function<void(QObject* sender, int x, int y)> OnMouseLeave;

  bool Hot() const { return hot_; }
  bool Focused() const { return focused_; }
  // The font of the paint in progress (a copy of font() taken at its start).
  const QFont& WorkFont() const { return work_font_; }

  // The client area inset by BorderWidth on every side and by BevelWidth for each
  // bevel that is not kbvNone on the sides in BevelSides.
  virtual QRect ContentRect() const;

  // Steps 3 to 5 onto p (origin at the control's top-left): parent background when
  // transparent, border, content. Used by children that show this control through.
  void PaintLayers(QPainter& p);

 protected:
  // Step 5 inside the clip of ContentRect(); the base fills it unless Transparent.
  virtual void PaintContent(QPainter& p);
  // Step 4 with the content clipped out.
  virtual void PaintBorder(QPainter& p);
  virtual void MouseEnter(int x, int y);
  virtual void MouseLeave(int x, int y);
  // Bevels or border changed: the content rectangle may have moved. Default: repaint.
  virtual void BordersChanged() { update(); }
  // Whether hot changes repaint (controls that show a hot state).
  virtual bool RepaintOnHover() const { return true; }

  // Whether the border may be the style's edit frame (the status bar turns it off).
  bool allow_styled_frame_ = true;

  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TSePerformance performance_ = kspNoBuffer;
  int border_width_ = 0;
  QColor color_ = se_classic::kBtnFace;
  QFont work_font_;
  bool hot_ = false;
  bool focused_ = false;
};

class TSeGraphicControl : public QWidget {
  Q_OBJECT

 public:
  explicit TSeGraphicControl(QWidget* parent = nullptr);
  ~TSeGraphicControl() override;

  TSeBlending Blending;
  TSePerformance Performance() const { return performance_; }
  void SetPerformance(TSePerformance performance);
  SeBehavedValue<bool> Transparent{false, [this] { update(); }};
  void SetTransparent(bool transparent) { Transparent = transparent; }

  QColor Color() const { return color_; }
  void SetColor(const QColor& color);

  std::function<void(QObject* sender, int x, int y)> OnMouseEnter;
  std::function<void(QObject* sender, int x, int y)> OnMouseLeave;

  bool Hot() const { return hot_; }
  const QFont& WorkFont() const { return work_font_; }

 protected:
  // The whole control; the base fills it with Color() unless Transparent.
  virtual void PaintContent(QPainter& p);
  virtual void MouseEnter(int x, int y);
  virtual void MouseLeave(int x, int y);

  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  TSePerformance performance_ = kspNoBuffer;
  QColor color_ = se_classic::kBtnFace;
  QFont work_font_;
  bool hot_ = false;
};
