#pragma once

// Skin objects: a tree of small components, each with a rectangle, an alignment rule,
// colours, a font and (bitmap classes) links into the skin's bitmaps. A control never
// paints the skin's shared objects: it deep-copies one (DeepCopy), sets the copy's
// state and size and paints it.
//
// Ownership: an object owns its children (the tree); the bitmap list is shared with
// the skin source and must outlive every object linked to it. Rectangles are in the
// coordinates of the root of the tree. Threads: the user-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QRegion>

#include "skin/component_stream.h"
#include "skin/skin_bitmap.h"
#include "skin/skin_types.h"

class QObject;
class QPainter;
class QWidget;
class TSeStream;

// An enumeration field seen through its int value.
struct SeEnumRef {
  void* field;
  int (*get)(const void*);
  void (*set)(void*, int);
};
template <class E>
SeEnumRef MakeEnumRef(E& e) {
  return {&e, [](const void* p) { return static_cast<int>(*static_cast<const E*>(p)); },
          [](void* p, int v) { *static_cast<E*>(p) = static_cast<E>(v); }};
}

// Walks the published properties of an object in published order (stream order).
class SePropertyVisitor {
 public:
  virtual ~SePropertyVisitor() = default;
  virtual void Int(const char* name, int& value, int def) = 0;
  virtual void Bool(const char* name, bool& value, bool def) = 0;
  virtual void Enum(const char* name, SeEnumRef value, const SeEnumNames& names, int def) = 0;
  virtual void Color(const char* name, TColor& value, TColor def) = 0;
  virtual void String(const char* name, std::string& value) = 0;
  virtual void Font(const char* name, TSeFont& value) = 0;
  virtual void Link(const char* name, TSeBitmapLink& value) = 0;
};

class TSeSkinObject {
 public:
  TSeSkinObject();
  virtual ~TSeSkinObject();
  TSeSkinObject(const TSeSkinObject&) = delete;
  TSeSkinObject& operator=(const TSeSkinObject&) = delete;

  // The registered class name ("TSeSkinObject", "TSeBitmapObject" ...).
  virtual const char* ClassName() const { return "TSeSkinObject"; }

  // ---- Published properties (stream order) ----
  std::string Name;
  TSeAlign Align = saNone;
  TColor Color = clWhite;
  bool DrawIfOwner = false;
  TSeFont Font;
  TSeKind Kind = skNone;
  int MarginLeft = 0;
  int MarginRight = 0;
  int MarginTop = 0;
  int MarginBottom = 0;
  TSeTextAlign TextAlign = taLeft;
  TSeTextEffect TextEffect = teNone;
  int TextMarginLeft = 0;
  int TextMarginRight = 0;
  int TextMarginTop = 0;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds({v, top_, v + width_, top_ + height_}); }
  void SetTop(int v) { SetBounds({left_, v, left_ + width_, v + height_}); }
  void SetWidth(int v) { SetBounds({left_, top_, left_ + v, top_ + height_}); }
  void SetHeight(int v) { SetBounds({left_, top_, left_ + width_, top_ + v}); }
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  // Remembers the old size, takes the new rectangle (negative sizes become 0) and lays
  // out the children; an equal rectangle does nothing.
  void SetBounds(const TRect& r);
  // Lays out the children in the free rectangle (the eight passes).
  void AlignChildren();

  // ---- Unpublished state ----
  bool Visible = true;
  bool Enabled = true;        // false: text in grey
  std::string Text;           // caption
  std::string SecondText;     // drawn with mirrored placement (menu shortcuts)
  uint8_t State() const { return state_; }
  uint8_t ActiveFlag() const { return active_; }
  TSeBitmapList* BitmapList() const { return bitmaps_; }
  QWidget* Control() const { return control_; }
  uint8_t BiDiMode() const { return bidi_; }  // 0 left-to-right, 1 right-to-left
  int PreviousWidth() const { return prev_width_; }
  int PreviousHeight() const { return prev_height_; }

  // ---- Tree ----
  TSeSkinObject* Owner() const { return owner_; }
  int ChildCount() const { return static_cast<int>(children_.size()); }
  TSeSkinObject* Child(int index) const;  // null out of range
  // Appends child (it becomes owned by this object) and returns it.
  TSeSkinObject* AddChild(std::unique_ptr<TSeSkinObject> child);
  // Depth-first pre-order; names compared ignoring case. Null when none.
  TSeSkinObject* FindObjectByName(const std::string& name);
  TSeSkinObject* FindObjectByKind(TSeKind kind);

  // Recursive setters over the whole subtree.
  virtual void SetState(uint8_t state);
  void SetActive(uint8_t active);
  // Binds the tree to a control (nullptr unbinds); takes the control's direction.
  void SetControl(QWidget* control);
  void SetBitmapList(TSeBitmapList* list);
  virtual void SetCharset(int charset);
  virtual void ShiftHue(int delta);
  // Resolves bitmap links by name through the bitmap list, children first.
  virtual void AfterLoad();

  // Sends the object-changed message to the owning control (when visible and bound).
  void NotifyChanged();
  // The skinned-form component of the owning control's window, or null.
  QObject* FindForm() const;
  // The deepest visible object containing (x, y), or null.
  TSeSkinObject* HitTest(int x, int y);

  // Painting onto painter in the tree's coordinates.
  virtual void Paint(QPainter& painter);
  // The painted area (QRegion in the tree's coordinates).
  QRegion Region();

  // The font and colour for the current state.
  virtual const TSeFont& CurrentFont() const { return Font; }
  virtual TColor CurrentColor() const { return Color; }

  // Mouse notifications (caption buttons react; others ignore them).
  virtual void MouseHover() {}
  virtual void MouseLeave() {}
  virtual void MouseMove(int x, int y) {}
  virtual void MouseDown(int x, int y) {}
  virtual void MouseUp(int x, int y) {}
  virtual void MouseDoubleClick(int x, int y) {}

  // Published properties in stream order.
  virtual void Describe(SePropertyVisitor& visitor);
  // The Kind an object of this class has at creation (not stored when unchanged).
  virtual TSeKind DefaultKind() const { return skNone; }

  // ---- Component stream ----
  // The object as a component: its properties and, in "Objects", its children in
  // binary form with the 0x000F0000 marker.
  SeStreamComponent ToComponent();
  // Takes the name and properties of c; "Objects" and nested components create the
  // children. depth limits nesting (throws ESkinError past kSeMaxComponentDepth).
  void LoadComponent(const SeStreamComponent& c, int depth = 0);

 protected:
  virtual QRegion OwnRegion();
  // Copies the published properties and children of src (same class).
  virtual void AssignFrom(const TSeSkinObject& src);
  void PaintChildren(QPainter& painter);
  void DrawObjectText(QPainter& painter);
  void SetStateOnly(uint8_t state) { state_ = state; }
  void SetActiveOnly(uint8_t active) { active_ = active; }

  friend std::unique_ptr<TSeSkinObject> DeepCopy(const TSeSkinObject& src);

 private:
  TSeSkinObject* owner_ = nullptr;
  std::vector<std::unique_ptr<TSeSkinObject>> children_;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  int prev_width_ = 0;
  int prev_height_ = 0;
  uint8_t state_ = 0;
  uint8_t active_ = 0;
  uint8_t bidi_ = 0;
  TSeBitmapList* bitmaps_ = nullptr;
  QWidget* control_ = nullptr;
};

// ---- First family --------------------------------------------------------------------

class TSeActiveObject : public TSeSkinObject {
 public:
  const char* ClassName() const override { return "TSeActiveObject"; }
  TColor ActiveColor = clWhite;
  TSeFont ActiveFont;
  void Describe(SePropertyVisitor& v) override;
  const TSeFont& CurrentFont() const override;
  TColor CurrentColor() const override;
};

class TSeBitmapObject : public TSeSkinObject {
 public:
  const char* ClassName() const override { return "TSeBitmapObject"; }
  TSeBitmapLink Bitmap;
  TscTileStyle TileStyle = tsTile;
  TscTileStyle BorderTileStyle = tsTile;
  void Describe(SePropertyVisitor& v) override;
  void Paint(QPainter& painter) override;
  void AfterLoad() override;
  // The link painted in the current state.
  virtual const TSeBitmapLink& CurrentBitmap() const { return Bitmap; }

 protected:
  QRegion OwnRegion() override;
  void ResolveLink(TSeBitmapLink& link);
};

class TSeActiveBitmap : public TSeBitmapObject {
 public:
  const char* ClassName() const override { return "TSeActiveBitmap"; }
  TSeBitmapLink ActiveBitmap;
  TSeFont ActiveFont;
  void Describe(SePropertyVisitor& v) override;
  void AfterLoad() override;
  const TSeBitmapLink& CurrentBitmap() const override;
  const TSeFont& CurrentFont() const override;
};

// A system-menu caption button's face: the icon of the window that object's control is
// on (else the application's, else the style's standard one) at the small-icon size, at
// object's top-left corner. Nothing when object is bound to no control.
void PaintWindowIcon(const TSeSkinObject& object, QPainter& painter);

class TSeSystemButton : public TSeActiveBitmap {
 public:
  TSeSystemButton() { Kind = skSysButton; }
  const char* ClassName() const override { return "TSeSystemButton"; }
  TSeKind DefaultKind() const override { return skSysButton; }
  TSeAction Action = sbaNone;
  TSeBitmapLink BitmapHot;
  TSeBitmapLink BitmapPressed;
  // The button's own mouse state, kept by the mouse notifications.
  bool ButtonHot = false;
  bool ButtonPressed = false;
  // Called when a press is released over the button; only when assigned.
  std::function<void(TSeSystemButton*)> OnClick;

  void Describe(SePropertyVisitor& v) override;
  void Paint(QPainter& painter) override;
  void AfterLoad() override;
  const TSeBitmapLink& CurrentBitmap() const override;
  void MouseHover() override;
  void MouseLeave() override;
  void MouseDown(int x, int y) override;
  void MouseUp(int x, int y) override;

 private:
  const TSeBitmapLink* forced_ = nullptr;  // the hot or pressed image while it is painted
};

class TSeButtonObject : public TSeBitmapObject {
 public:
  const char* ClassName() const override { return "TSeButtonObject"; }
  TSeBitmapLink BitmapHot;
  TSeBitmapLink BitmapFocused;
  TSeBitmapLink BitmapPressed;
  TSeBitmapLink BitmapDisabled;
  void Describe(SePropertyVisitor& v) override;
  void AfterLoad() override;
  const TSeBitmapLink& CurrentBitmap() const override;
};

class TSeTextObject : public TSeSkinObject {
 public:
  const char* ClassName() const override { return "TSeTextObject"; }
  TSeFont FontHot;
  TSeFont FontFocused;
  TSeFont FontPressed;
  TSeFont FontDisabled;
  void Describe(SePropertyVisitor& v) override;
  const TSeFont& CurrentFont() const override;
};

// ---- Second family -------------------------------------------------------------------

class TSeLinkSkinObject : public TSeSkinObject {
 public:
  const char* ClassName() const override { return "TSeLinkSkinObject"; }
  std::string LinkControl;
  void Describe(SePropertyVisitor& v) override;
  void Paint(QPainter& painter) override;
};

class TSeActiveSkinObject : public TSeSkinObject {
 public:
  const char* ClassName() const override { return "TSeActiveSkinObject"; }
  TColor ActiveColor = clWhite;
  TSeFont ActiveFont;
  void Describe(SePropertyVisitor& v) override;
  const TSeFont& CurrentFont() const override;
  TColor CurrentColor() const override;
};

class TSeBitmapSkinObject : public TSeSkinObject {
 public:
  const char* ClassName() const override { return "TSeBitmapSkinObject"; }
  TSeBitmapLink Bitmap;
  TscTileStyle TileStyle = tsTile;
  void Describe(SePropertyVisitor& v) override;
  void Paint(QPainter& painter) override;
  void AfterLoad() override;
  virtual const TSeBitmapLink& CurrentBitmap() const { return Bitmap; }

 protected:
  void ResolveLink(TSeBitmapLink& link);
};

class TSeFormBitmapSkinObject : public TSeBitmapSkinObject {
 public:
  const char* ClassName() const override { return "TSeFormBitmapSkinObject"; }
  TSeBitmapLink InactiveBitmap;
  void Describe(SePropertyVisitor& v) override;
  void AfterLoad() override;
  const TSeBitmapLink& CurrentBitmap() const override;
};

class TSeSysButtonSkinObject : public TSeBitmapSkinObject {
 public:
  const char* ClassName() const override { return "TSeSysButtonSkinObject"; }
  TSeAction Action = sbaNone;
  TSeBitmapLink BitmapHover;
  TSeBitmapLink BitmapDown;
  std::string RollPanel;
  bool ButtonHot = false;
  bool ButtonPressed = false;
  std::function<void(TSeSysButtonSkinObject*)> OnClick;
  void Describe(SePropertyVisitor& v) override;
  void Paint(QPainter& painter) override;
  void AfterLoad() override;
  const TSeBitmapLink& CurrentBitmap() const override;
  void MouseHover() override;
  void MouseLeave() override;
  void MouseDown(int x, int y) override;
  void MouseUp(int x, int y) override;
};

class TSeColorButtonObject : public TSeSkinObject {
 public:
  const char* ClassName() const override { return "TSeColorButtonObject"; }
  TColor HotColor = clWhite;
  TSeFont HotFont;
  TColor PressedColor = clWhite;
  TSeFont PressedFont;
  TColor FocusedColor = clWhite;
  TSeFont FocusedFont;
  TColor DisabledColor = clWhite;
  TSeFont DisabledFont;
  void Describe(SePropertyVisitor& v) override;
  const TSeFont& CurrentFont() const override;
  TColor CurrentColor() const override;
};

class TSeBitmapBoxObject : public TSeBitmapSkinObject {
 public:
  const char* ClassName() const override { return "TSeBitmapBoxObject"; }
  TscTileStyle BorderTileStyle = tsTile;
  void Describe(SePropertyVisitor& v) override;
  void Paint(QPainter& painter) override;
};

class TSeActiveBitmapBoxObject : public TSeBitmapBoxObject {
 public:
  const char* ClassName() const override { return "TSeActiveBitmapBoxObject"; }
  TSeBitmapLink FocusedBitmap;
  void Describe(SePropertyVisitor& v) override;
  void AfterLoad() override;
  const TSeBitmapLink& CurrentBitmap() const override;
};

class TSeButtonBitmapBoxObject : public TSeBitmapBoxObject {
 public:
  const char* ClassName() const override { return "TSeButtonBitmapBoxObject"; }
  TSeBitmapLink HotBitmap;
  TSeBitmapLink FocusedBitmap;
  TSeBitmapLink PressedBitmap;
  TSeBitmapLink DisabledBitmap;
  void Describe(SePropertyVisitor& v) override;
  void AfterLoad() override;
  const TSeBitmapLink& CurrentBitmap() const override;
};

class TSeRollPanelObject : public TSeSkinObject {
 public:
  const char* ClassName() const override { return "TSeRollPanelObject"; }
  TSeRollKind RollKind = rkTop;
  int RollValue = 0;
  void Describe(SePropertyVisitor& v) override;
  // Rolls to RollValue along the roll direction, or back to the remembered size.
  void Toggle();

 private:
  int remembered_ = 0;
};

// ---- Registry and copies ---------------------------------------------------------------

// The registered skin classes in registration order.
const std::vector<std::string>& SkinClassNames();
// A new object of the registered class class_name (exact, case-sensitive), or null.
std::unique_ptr<TSeSkinObject> CreateSkinObject(const std::string& class_name);
// A new object of src's class, without owner, holding a copy of src's name, published
// properties, bitmap list, rectangle and subtree (links keep their resolved bitmaps).
// Null when src's class is not registered.
std::unique_ptr<TSeSkinObject> DeepCopy(const TSeSkinObject& src);

// Object records of the store. The text form is class name + component text; the
// binary form is class name + int32 byte count + component binary. A record of an
// unregistered class is consumed and yields null.
std::unique_ptr<TSeSkinObject> ReadObjectRecord(TSeStream& stream, bool binary, int depth = 0);
void WriteObjectRecord(TSeStream& stream, TSeSkinObject& object, bool binary);

// The "Objects" property value: uint32 header (count, with 0x000F0000 when binary) then
// the records.
constexpr uint32_t kSeBinaryChildrenMarker = 0x000F0000;
std::string WriteObjectsProperty(TSeSkinObject& parent);
void ReadObjectsProperty(TSeSkinObject& parent, std::string_view value, int depth);
