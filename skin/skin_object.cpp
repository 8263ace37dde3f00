/*
 * Builds and drives a tree of skin objects: each object owns its children, and the state, active
 * flag, control, bitmap list, charset and hue shift are pushed down to the children. Every class
 * names its stored fields, in a fixed order, through Describe. Small visitors reuse that one list
 * to write non-default values to a stream component, to read them back (first in one ordered walk,
 * then by search for the rest), to copy fields between objects of one class, and to recolour fonts
 * and colours. AfterLoad must run with the bitmap list already set, or links keep their loaded
 * values. Layout happens in AlignChildren, called from SetBounds and from TSeBitmapObject::Paint;
 * painting draws the fill or the nine-part image, then the text, then the children, and regions
 * are built from that same painting.
 */
#include "skin/skin_object.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QWidget>
#include <algorithm>

#include "skin/skin_messages.h"
#include "skin/skin_stream.h"

namespace {

// Pen colour DrawObjectText uses instead of the font's colour when the object is not Enabled.
constexpr TColor kDisabledTextColor = 0x808080;

// ---- Property visitors ------------------------------------------------------------

class WriteVisitor : public SePropertyVisitor {
 public:
  // Appends one stream property per described field to out_, in Describe order. Plain values equal
  // to their default are left out, and a field left out keeps whatever value the reading object
  // already holds.
  explicit WriteVisitor(std::vector<SeStreamProperty>* out) : out_(out) {}
  void Int(const char* name, int& v, int def) override {
    if (v != def) Add(name, SeStreamValue::Int(v));
  }
  void Bool(const char* name, bool& v, bool def) override {
    if (v != def) Add(name, SeStreamValue::Bool(v));
  }
  void Enum(const char* name, SeEnumRef v, const SeEnumNames& names, int def) override {
    const int value = v.get(v.field);
    // A value outside the name table is not written at all, just like a default one.
    if (value != def && value >= 0 && value < static_cast<int>(names.size())) {
      Add(name, SeStreamValue::Ident(std::string(names[static_cast<size_t>(value)])));
    }
  }
  void Color(const char* name, TColor& v, TColor def) override {
    if (v != def) Add(name, ColorValue(v));
  }
  void String(const char* name, std::string& v) override {
    if (!v.empty()) Add(name, SeStreamValue::String(v));
  }
  // Unlike plain fields, a font always writes all five parts. Style bit i maps to
  // FontStyleNames()[i], so a Style of 5 writes the names at indexes 0 and 2.
  void Font(const char* name, TSeFont& f) override {
    const std::string p = std::string(name) + ".";
    if (auto cs = CharsetName(f.Charset)) {
      Add(p + "Charset", SeStreamValue::Ident(std::string(*cs)));
    } else {
      Add(p + "Charset", SeStreamValue::Int(f.Charset));
    }
    Add(p + "Color", ColorValue(f.Color));
    Add(p + "Height", SeStreamValue::Int(f.Height));
    Add(p + "Name", SeStreamValue::String(f.Name));
    std::vector<std::string> style;
    for (size_t i = 0; i < FontStyleNames().size(); ++i) {
      if (f.Style & (1 << i)) style.emplace_back(FontStyleNames()[i]);
    }
    Add(p + "Style", SeStreamValue::Set(std::move(style)));
  }
  // Only the name and the non-zero rectangle sides are stored; the link's bitmap is found again by
  // ResolveLink after loading.
  void Link(const char* name, TSeBitmapLink& l) override {
    const std::string p = std::string(name) + ".";
    if (!l.Name.empty()) Add(p + "Name", SeStreamValue::String(l.Name));
    if (l.Left != 0) Add(p + "Left", SeStreamValue::Int(l.Left));
    if (l.Top != 0) Add(p + "Top", SeStreamValue::Int(l.Top));
    if (l.Right != 0) Add(p + "Right", SeStreamValue::Int(l.Right));
    if (l.Bottom != 0) Add(p + "Bottom", SeStreamValue::Int(l.Bottom));
  }

 private:
  // Named colours go out as identifiers; any other colour goes out as its 32-bit integer.
  static SeStreamValue ColorValue(TColor c) {
    if (auto n = ColorName(c)) return SeStreamValue::Ident(std::string(*n));
    return SeStreamValue::Int(static_cast<int32_t>(c));
  }
  void Add(std::string name, SeStreamValue v) { out_->push_back({std::move(name), std::move(v)}); }
  std::vector<SeStreamProperty>* out_;
};

// Every reader of a value of the wrong type ends here, and the exception aborts the whole
// LoadComponent.
[[noreturn]] void BadValue(const std::string& name) {
  throw ESkinError("Invalid property value: " + name);
}

// Accepts all three stored integer widths and returns the integer member for each of them.
int IntOf(const SeStreamProperty& p) {
  if (p.value.type != SeStreamValueType::vaInt32 && p.value.type != SeStreamValueType::vaInt16 &&
      p.value.type != SeStreamValueType::vaInt8) {
    BadValue(p.name);
  }
  return p.value.integer;
}

std::string StringOf(const SeStreamProperty& p) {
  if (p.value.type != SeStreamValueType::vaString && p.value.type != SeStreamValueType::vaLString) {
    BadValue(p.name);
  }
  return p.value.text;
}

// An identifier must be a known colour name. Any other value goes through IntOf, so a string or a
// set also throws.
TColor ColorOf(const SeStreamProperty& p) {
  if (p.value.type == SeStreamValueType::vaIdent) {
    if (auto c = ColorFromName(p.value.text)) return *c;
    BadValue(p.name);
  }
  return static_cast<TColor>(IntOf(p));
}

// Applies one stored property to the field it names; matched tells whether one did.
class ReadVisitor : public SePropertyVisitor {
 public:
  // Describe offers it every field, but it acts only on the field whose name equals the property's
  // name. A matching name with a value of the wrong type throws instead of being skipped.
  explicit ReadVisitor(const SeStreamProperty& p) : p_(p) {}
  bool matched = false;

  void Int(const char* name, int& v, int) override {
    if (p_.name == name) Set(v, IntOf(p_));
  }
  void Bool(const char* name, bool& v, bool) override {
    if (p_.name != name) return;
    if (p_.value.type == SeStreamValueType::vaTrue) {
      Set(v, true);
    } else if (p_.value.type == SeStreamValueType::vaFalse) {
      Set(v, false);
    } else {
      BadValue(p_.name);
    }
  }
  // The identifier is looked up in the enum's own name table, and the value is stored through the
  // setter, so matched is set here rather than through Set.
  void Enum(const char* name, SeEnumRef v, const SeEnumNames& names, int) override {
    if (p_.name != name) return;
    if (p_.value.type != SeStreamValueType::vaIdent) BadValue(p_.name);
    auto value = EnumValue(names, p_.value.text);
    if (!value) BadValue(p_.name);
    v.set(v.field, *value);
    matched = true;
  }
  void Color(const char* name, TColor& v, TColor) override {
    if (p_.name == name) Set(v, ColorOf(p_));
  }
  void String(const char* name, std::string& v) override {
    if (p_.name == name) Set(v, StringOf(p_));
  }
  // Font parts are stored as "Font.Color", "Font.Height" and so on; an unknown part leaves matched
  // false.
  void Font(const char* name, TSeFont& f) override {
    std::string_view sub;
    if (!SubName(name, &sub)) return;
    if (sub == "Charset") {
      if (p_.value.type == SeStreamValueType::vaIdent) {
        auto cs = CharsetFromName(p_.value.text);
        if (!cs) BadValue(p_.name);
        Set(f.Charset, *cs);
      } else {
        Set(f.Charset, IntOf(p_));
      }
    } else if (sub == "Color") {
      Set(f.Color, ColorOf(p_));
    } else if (sub == "Height") {
      Set(f.Height, IntOf(p_));
    } else if (sub == "Size") {
      // Point size at 96 dots per inch, as the pixel height it stands for.
      Set(f.Height, -IntOf(p_) * 96 / 72);
    } else if (sub == "Name") {
      Set(f.Name, StringOf(p_));
    } else if (sub == "Style") {
      // Each member name becomes the bit at its index in FontStyleNames(), so members at indexes 0
      // and 2 give 5. An unknown member throws.
      if (p_.value.type != SeStreamValueType::vaSet) BadValue(p_.name);
      int style = 0;
      for (const auto& m : p_.value.set) {
        auto bit = EnumValue(FontStyleNames(), m);
        if (!bit) BadValue(p_.name);
        style |= 1 << *bit;
      }
      Set(f.Style, style);
    } else if (sub == "Pitch") {
      matched = true;  // kept by the framework only
    }
  }
  void Link(const char* name, TSeBitmapLink& l) override {
    std::string_view sub;
    if (!SubName(name, &sub)) return;
    if (sub == "Name") {
      Set(l.Name, StringOf(p_));
    } else if (sub == "Left") {
      Set(l.Left, IntOf(p_));
    } else if (sub == "Top") {
      Set(l.Top, IntOf(p_));
    } else if (sub == "Right") {
      Set(l.Right, IntOf(p_));
    } else if (sub == "Bottom") {
      Set(l.Bottom, IntOf(p_));
    }
  }

 private:
  // Every successful branch goes through here, so OrderedReadVisitor can tell that the property
  // was used up.
  template <class T, class U>
  void Set(T& field, U&& value) {
    field = std::forward<U>(value);
    matched = true;
  }
  // With name "Font", the property "Font.Color" gives the part "Color". "Font." (nothing after the
  // dot), "FontX" and "Fonts.Color" are all rejected.
  bool SubName(const char* name, std::string_view* sub) const {
    const std::string_view full = p_.name;
    const size_t n = std::char_traits<char>::length(name);
    if (full.size() <= n + 1 || full.compare(0, n, name) != 0 || full[n] != '.') return false;
    *sub = full.substr(n + 1);
    return true;
  }
  const SeStreamProperty& p_;
};

// Applies a list of stored properties in one walk over the fields when the list comes in
// field order (as every writer makes it); what does not match in order is left for
// ReadVisitor afterwards.
class OrderedReadVisitor : public SePropertyVisitor {
 public:
  // done marks properties that are already applied, including entries the caller marks in advance,
  // such as Objects. The cursor only moves forward, so for a list in field order one Describe walk
  // consumes the list once.
  OrderedReadVisitor(const std::vector<SeStreamProperty>& props, std::vector<bool>* done)
      : props_(props), done_(*done) {}
  void Int(const char* name, int& v, int def) override {
    Take([&](ReadVisitor& r) { r.Int(name, v, def); });
  }
  void Bool(const char* name, bool& v, bool def) override {
    Take([&](ReadVisitor& r) { r.Bool(name, v, def); });
  }
  void Enum(const char* name, SeEnumRef v, const SeEnumNames& names, int def) override {
    Take([&](ReadVisitor& r) { r.Enum(name, v, names, def); });
  }
  void Color(const char* name, TColor& v, TColor def) override {
    Take([&](ReadVisitor& r) { r.Color(name, v, def); });
  }
  void String(const char* name, std::string& v) override {
    Take([&](ReadVisitor& r) { r.String(name, v); });
  }
  void Font(const char* name, TSeFont& v) override {
    Take([&](ReadVisitor& r) { r.Font(name, v); });
  }
  void Link(const char* name, TSeBitmapLink& v) override {
    Take([&](ReadVisitor& r) { r.Link(name, v); });
  }

 private:
  // Applies the properties at the cursor for as long as they belong to this field.
  template <class Apply>
  void Take(Apply apply) {
    // A Font or Link field can use up several properties in a row. For properties [Color,
    // Font.Color, Left], the Color field takes Color, the Font field takes Font.Color, and the
    // Left field takes Left. For [Left, Color], the cursor waits at Left until the Left field
    // comes, by which point Color's field has already passed, so Color is left for ReadVisitor.
    for (;;) {
      while (cursor_ < props_.size() && done_[cursor_]) ++cursor_;
      if (cursor_ >= props_.size()) return;
      ReadVisitor reader(props_[cursor_]);
      apply(reader);
      if (!reader.matched) return;
      done_[cursor_] = true;
      ++cursor_;
    }
  }
  const std::vector<SeStreamProperty>& props_;
  std::vector<bool>& done_;
  size_t cursor_ = 0;
};

// Collects the addresses of an object's fields in visiting order.
class CollectVisitor : public SePropertyVisitor {
 public:
  // Holds addresses only. For an enum it records the raw field pointer, whose width is known only
  // to the enum reference's getter and setter.
  std::vector<void*> fields;
  void Int(const char*, int& v, int) override { fields.push_back(&v); }
  void Bool(const char*, bool& v, bool) override { fields.push_back(&v); }
  void Enum(const char*, SeEnumRef v, const SeEnumNames&, int) override {
    fields.push_back(v.field);
  }
  void Color(const char*, TColor& v, TColor) override { fields.push_back(&v); }
  void String(const char*, std::string& v) override { fields.push_back(&v); }
  void Font(const char*, TSeFont& v) override { fields.push_back(&v); }
  void Link(const char*, TSeBitmapLink& v) override { fields.push_back(&v); }
};

// Assigns the fields collected from an object of the same class, in the same order.
class ApplyVisitor : public SePropertyVisitor {
 public:
  // Pairs fields purely by visiting position, so the destination's Describe must visit the same
  // kinds in the same order as the source's. fields_.at throws std::out_of_range if the
  // destination visits more fields.
  explicit ApplyVisitor(const std::vector<void*>& fields) : fields_(fields) {}
  void Int(const char*, int& v, int) override { v = *static_cast<int*>(Next()); }
  void Bool(const char*, bool& v, bool) override { v = *static_cast<bool*>(Next()); }
  void Enum(const char*, SeEnumRef v, const SeEnumNames&, int) override {
    // The destination's getter reads the source field at its collected address, and the
    // destination's setter writes the value.
    SeEnumRef src{Next(), v.get, v.set};
    v.set(v.field, src.get(src.field));
  }
  void Color(const char*, TColor& v, TColor) override { v = *static_cast<TColor*>(Next()); }
  void String(const char*, std::string& v) override { v = *static_cast<std::string*>(Next()); }
  void Font(const char*, TSeFont& v) override { v = *static_cast<TSeFont*>(Next()); }
  void Link(const char*, TSeBitmapLink& v) override { v = *static_cast<TSeBitmapLink*>(Next()); }

 private:
  void* Next() { return fields_.at(index_++); }
  const std::vector<void*>& fields_;
  size_t index_ = 0;
};

// Shifts the hue of every Color field and of every font's colour; all other kinds of field are
// left untouched.
class HueVisitor : public SePropertyVisitor {
 public:
  explicit HueVisitor(int delta) : delta_(delta) {}
  void Int(const char*, int&, int) override {}
  void Bool(const char*, bool&, bool) override {}
  void Enum(const char*, SeEnumRef, const SeEnumNames&, int) override {}
  void Color(const char*, TColor& v, TColor) override { v = HueShiftColor(v, delta_); }
  void String(const char*, std::string&) override {}
  void Font(const char*, TSeFont& f) override { f.Color = HueShiftColor(f.Color, delta_); }
  void Link(const char*, TSeBitmapLink&) override {}

 private:
  int delta_;
};

// Sets the charset of every font the object describes.
class CharsetVisitor : public SePropertyVisitor {
 public:
  explicit CharsetVisitor(int charset) : charset_(charset) {}
  void Int(const char*, int&, int) override {}
  void Bool(const char*, bool&, bool) override {}
  void Enum(const char*, SeEnumRef, const SeEnumNames&, int) override {}
  void Color(const char*, TColor&, TColor) override {}
  void String(const char*, std::string&) override {}
  void Font(const char*, TSeFont& f) override { f.Charset = charset_; }
  void Link(const char*, TSeBitmapLink&) override {}

 private:
  int charset_;
};

// ---- Drawing helpers ---------------------------------------------------------------

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// Nothing is drawn when either rectangle is empty. tsCenter places the source at natural size in
// the middle of the whole object, not of dest: with an object 100 wide at Left 10 and a source 20
// wide, x = 10 + (100 - 20) / 2 = 50.
void DrawPiece(QPainter& painter, const TSeBitmap& bitmap, const TRect& dest, const TRect& source,
               TscTileStyle style, const TRect& object) {
  if (dest.IsEmpty() || source.IsEmpty()) return;
  switch (style) {
    case tsStretch: bitmap.StretchPart(painter, dest, source, true); break;
    case tsCenter:
      bitmap.DrawPart(painter, object.Left + (object.Width() - source.Width()) / 2,
                      object.Top + (object.Height() - source.Height()) / 2, source, true);
      break;
    case tsTile:
    default: bitmap.TilePart(painter, dest, source, true); break;
  }
}

// The link's rectangle over object in nine parts: margins fixed, edges and centre
// by the tile styles.
void DrawNinePart(QPainter& painter, const TSeBitmapLink& link, const TRect& object, int l, int t,
                  int r, int b, TscTileStyle tile, TscTileStyle border) {
  // Callers check link.Usable() first, as TSeBitmapObject::Paint does, because the bitmap is
  // dereferenced here.
  const TSeBitmap& bmp = *link.Bitmap;
  const TRect s = link.Rect();
  // With no margins, the whole source covers the whole object in the centre tile style.
  if (l == 0 && t == 0 && r == 0 && b == 0) {
    DrawPiece(painter, bmp, object, s, tile, object);
    return;
  }
  const int w = object.Width();
  const int h = object.Height();
  const int x = object.Left;
  const int y = object.Top;
  auto piece = [&](TRect src, TRect dst, TscTileStyle style) {
    DrawPiece(painter, bmp, dst.Offset(x, y), src, style, object);
  };
  // Destinations are relative to the object and are offset by (x, y) inside piece. Source 30x30 at
  // the origin, margins 5, object 100x40: the centre {5,5,25,25} goes to {5,5,95,35}, and the top
  // edge {5,0,25,5} goes to {5,0,95,5}.
  piece({s.Left + l, s.Top + t, s.Right - r, s.Bottom - b}, {l, t, w - r, h - b}, tile);
  piece({s.Left + l, s.Top, s.Right - r, s.Top + t}, {l, 0, w - r, t}, border);
  piece({s.Left + l, s.Bottom - b, s.Right - r, s.Bottom}, {l, h - b, w - r, h}, border);
  piece({s.Left, s.Top + t, s.Left + l, s.Bottom - b}, {0, t, l, h - b}, border);
  piece({s.Right - r, s.Top + t, s.Right, s.Bottom - b}, {w - r, t, w, h - b}, border);
  // Corners at natural size.
  auto corner = [&](TRect src, int dx, int dy) {
    if (src.IsEmpty()) return;
    bmp.DrawPart(painter, x + dx, y + dy, src, true);
  };
  // A zero margin makes the corner rectangle empty, so that corner is skipped.
  corner({s.Left, s.Top, s.Left + l, s.Top + t}, 0, 0);
  corner({s.Right - r, s.Top, s.Right, s.Top + t}, w - r, 0);
  corner({s.Left, s.Bottom - b, s.Left + l, s.Bottom}, 0, h - b);
  corner({s.Right - r, s.Bottom - b, s.Right, s.Bottom}, w - r, h - b);
}

// Anything that is not a left or right alignment centres horizontally.
int HorizontalFlags(TSeTextAlign a) {
  switch (a) {
    case taTopLeft:
    case taLeft:
    case taBottomLeft: return Qt::AlignLeft;
    case taTopRight:
    case taRight:
    case taBottomRight: return Qt::AlignRight;
    default: return Qt::AlignHCenter;
  }
}

// Anything that is not a top or bottom alignment centres vertically.
int VerticalFlags(TSeTextAlign a) {
  switch (a) {
    case taTopLeft:
    case taTopCenter:
    case taTopRight: return Qt::AlignTop;
    case taBottomLeft:
    case taBottomCenter:
    case taBottomRight: return Qt::AlignBottom;
    default: return Qt::AlignVCenter;
  }
}

// Swaps left and right and keeps centring as it is.
int Mirror(int horizontal) {
  if (horizontal == Qt::AlignLeft) return Qt::AlignRight;
  if (horizontal == Qt::AlignRight) return Qt::AlignLeft;
  return horizontal;
}

// Hot and focused are the states that pick the active image and font.
bool IsActiveState(uint8_t s) { return s == kSeStateHot || s == kSeStateFocused; }

}  // namespace

// ---- TSeSkinObject ---------------------------------------------------------------------

TSeSkinObject::TSeSkinObject() = default;
TSeSkinObject::~TSeSkinObject() = default;

// This order is the stream order: WriteVisitor emits it, OrderedReadVisitor reads fastest in it,
// and ApplyVisitor needs source and destination to walk it identically. Subclasses call this first
// and append their own fields.
void TSeSkinObject::Describe(SePropertyVisitor& v) {
  v.Enum("Align", MakeEnumRef(Align), AlignNames(), saNone);
  v.Color("Color", Color, clWhite);
  v.Bool("DrawIfOwner", DrawIfOwner, false);
  v.Font("Font", Font);
  v.Enum("Kind", MakeEnumRef(Kind), KindNames(), DefaultKind());
  v.Int("Left", left_, 0);
  v.Int("Top", top_, 0);
  v.Int("Height", height_, 0);
  v.Int("Width", width_, 0);
  v.Int("MarginLeft", MarginLeft, 0);
  v.Int("MarginRight", MarginRight, 0);
  v.Int("MarginTop", MarginTop, 0);
  v.Int("MarginBottom", MarginBottom, 0);
  v.Enum("TextAlign", MakeEnumRef(TextAlign), TextAlignNames(), taLeft);
  v.Enum("TextEffect", MakeEnumRef(TextEffect), TextEffectNames(), teNone);
  v.Int("TextMarginLeft", TextMarginLeft, 0);
  v.Int("TextMarginRight", TextMarginRight, 0);
  v.Int("TextMarginTop", TextMarginTop, 0);
}

// An index out of range gives null rather than throwing.
TSeSkinObject* TSeSkinObject::Child(int index) const {
  if (index < 0 || index >= ChildCount()) return nullptr;
  return children_[static_cast<size_t>(index)].get();
}

// Takes ownership and sets the back pointer. A null child is ignored and gives null.
TSeSkinObject* TSeSkinObject::AddChild(std::unique_ptr<TSeSkinObject> child) {
  if (!child) return nullptr;
  child->owner_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

// Pre-order, depth first and case-insensitive, starting with this object; with duplicate names the
// first one found wins.
TSeSkinObject* TSeSkinObject::FindObjectByName(const std::string& name) {
  if (SameTextIgnoringCase(Name, name)) return this;
  for (auto& c : children_) {
    if (auto* found = c->FindObjectByName(name)) return found;
  }
  return nullptr;
}

TSeSkinObject* TSeSkinObject::FindObjectByKind(TSeKind kind) {
  if (Kind == kind) return this;
  for (auto& c : children_) {
    if (auto* found = c->FindObjectByKind(kind)) return found;
  }
  return nullptr;
}

// Always descends to the children, even when the state is unchanged.
void TSeSkinObject::SetState(uint8_t state) {
  state_ = state;
  for (auto& c : children_) c->SetState(state);
}

// Returns at once, without visiting the children, when this object already has the value.
void TSeSkinObject::SetActive(uint8_t active) {
  if (active_ == active) return;
  active_ = active;
  for (auto& c : children_) c->SetActive(active);
}

// The text direction is read from the control only at this call. A null control leaves bidi_ as it
// was.
void TSeSkinObject::SetControl(QWidget* control) {
  control_ = control;
  if (control != nullptr) bidi_ = control->layoutDirection() == Qt::RightToLeft ? 1 : 0;
  for (auto& c : children_) c->SetControl(control);
}

void TSeSkinObject::SetBitmapList(TSeBitmapList* list) {
  bitmaps_ = list;
  for (auto& c : children_) c->SetBitmapList(list);
}

// Walks this object's fonts through CharsetVisitor, then every descendant's fonts.
void TSeSkinObject::SetCharset(int charset) {
  CharsetVisitor v(charset);
  Describe(v);
  for (auto& c : children_) c->SetCharset(charset);
}

void TSeSkinObject::ShiftHue(int delta) {
  HueVisitor v(delta);
  Describe(v);
  for (auto& c : children_) c->ShiftHue(delta);
}

// The base only recurses; bitmap classes add their link resolution after this call.
void TSeSkinObject::AfterLoad() {
  for (auto& c : children_) c->AfterLoad();
}

// Hidden objects, and objects with no control, send nothing. Otherwise the control gets
// kSeObjectChanged with this object as lParam and is expected to repaint.
void TSeSkinObject::NotifyChanged() {
  if (!Visible || control_ == nullptr) return;
  TSeSkinMessage message(kSeObjectChanged, nullptr, this);
  SendSkinMessage(control_, &message);
}

// Asks the control's top-level window. Result stays null if nothing answers or if there is no
// application object.
QObject* TSeSkinObject::FindForm() const {
  if (control_ == nullptr) return nullptr;
  TSeSkinMessage message(kSeFormQuery, nullptr, nullptr);
  SendSkinMessage(control_->window(), &message);
  return message.Result;
}

// Children are tested last to first, the reverse of paint order, so the child painted on top wins.
// A point outside this object misses even a child whose bounds reach outside it.
TSeSkinObject* TSeSkinObject::HitTest(int x, int y) {
  if (!Visible || Kind == skTranparent || !BoundsRect().Contains(x, y)) return nullptr;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (auto* hit = (*it)->HitTest(x, y)) return hit;
  }
  return this;
}

// An unchanged rectangle returns without laying out the children again. Sizes are clamped at zero,
// and the old size is kept for the anchoring pass.
void TSeSkinObject::SetBounds(const TRect& r) {
  if (r == BoundsRect()) return;
  prev_width_ = width_;
  prev_height_ = height_;
  left_ = r.Left;
  top_ = r.Top;
  width_ = std::max(0, r.Width());
  height_ = std::max(0, r.Height());
  AlignChildren();
}

// f is the space still free, and each band child takes its own height or width across the whole of
// it. For an object 100x50 at the origin with a MostTop child 10 high and a Left child 20 wide:
// MostTop gets {0,0,100,10}, Left gets {0,10,20,50}, and a client child gets {20,10,100,50}.
void TSeSkinObject::AlignChildren() {
  TRect f = BoundsRect();
  auto visible = [](const std::unique_ptr<TSeSkinObject>& c) { return c->Visible; };
  // Passes 1 and 3: top and bottom bands.
  auto vertical = [&](TSeAlign top, TSeAlign bottom) {
    for (auto& c : children_) {
      if (!visible(c)) continue;
      const int h = c->height_;
      if (c->Align == top) {
        c->SetBounds({f.Left, f.Top, f.Right, f.Top + h});
        f.Top += h;
      } else if (c->Align == bottom) {
        c->SetBounds({f.Left, f.Bottom - h, f.Right, f.Bottom});
        f.Bottom -= h;
      }
    }
  };
  // Passes 2 and 4: left and right bands.
  auto horizontal = [&](TSeAlign left, TSeAlign right) {
    for (auto& c : children_) {
      if (!visible(c)) continue;
      const int w = c->width_;
      if (c->Align == left) {
        c->SetBounds({f.Left, f.Top, f.Left + w, f.Bottom});
        f.Left += w;
      } else if (c->Align == right) {
        c->SetBounds({f.Right - w, f.Top, f.Right, f.Bottom});
        f.Right -= w;
      }
    }
  };
  vertical(saMostTop, saMostBottom);
  horizontal(saMostLeft, saMostRight);
  vertical(saTop, saBottom);
  horizontal(saLeft, saRight);
  // Pass 5: text-sized children, last to first.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    auto& c = *it;
    if (!visible(c) || c->Align != saText) continue;
    // The width is the text's advance in the current font plus both text margins; position and
    // height stay as they were, and f does not shrink.
    const QFontMetrics metrics(c->CurrentFont().ToQFont());
    const int w = metrics.horizontalAdvance(QString::fromStdString(c->Text)) + c->TextMarginLeft +
                  c->TextMarginRight;
    c->SetBounds({c->left_, c->top_, c->left_ + w, c->top_ + c->height_});
  }
  // Pass 6: centred children keep their size.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    auto& c = *it;
    if (!visible(c) || c->Align != saCenter) continue;
    // The child is centred in the space left after the bands: with f.Left 20, f 80 wide and a
    // child 20 wide, the left edge is 20 + 30 = 50.
    const int l = f.Left + (f.Width() - c->width_) / 2;
    const int t = f.Top + (f.Height() - c->height_) / 2;
    c->SetBounds({l, t, l + c->width_, t + c->height_});
  }
  // Pass 7: the client child takes what is left.
  for (auto& c : children_) {
    // Every client child gets the same remaining rectangle.
    if (visible(c) && c->Align == saClient) c->SetBounds(f);
  }
  // Pass 8: corner anchoring by the change of this object's size. The change is used up
  // here, so that laying out again (every paint does) does not move the children again.
  const int dw = prev_width_ > 0 ? width_ - prev_width_ : 0;
  const int dh = prev_height_ > 0 ? height_ - prev_height_ : 0;
  // A previous size of 0, as in a first layout, moves nothing. Growing from 100 to 120 wide moves
  // saTopRight and saBottomRight children 20 to the right; only their offsets change here.
  for (auto& c : children_) {
    if (c->Align == saTopRight || c->Align == saBottomRight) c->left_ += dw;
    if (c->Align == saBottomLeft || c->Align == saBottomRight) c->top_ += dh;
  }
  prev_width_ = width_;
  prev_height_ = height_;
}

// Leaves, and owners with DrawIfOwner, fill their bounds and draw their text; other containers
// only paint their children. The base class does not lay out the children before painting them.
void TSeSkinObject::Paint(QPainter& painter) {
  if (!Visible || width_ <= 0 || height_ <= 0) return;
  if (children_.empty() || DrawIfOwner) {
    painter.fillRect(ToQRect(BoundsRect()), ToQColor(CurrentColor()));
    DrawObjectText(painter);
  }
  PaintChildren(painter);
}

void TSeSkinObject::PaintChildren(QPainter& painter) {
  for (auto& c : children_) {
    if (c->Visible && c->width_ > 0 && c->height_ > 0) c->Paint(painter);
  }
}

// The text "-" is a separator line. Otherwise the text box keeps the left, right and top text
// margins but has no bottom margin. Right-to-left objects mirror the alignment, and SecondText is
// drawn at the opposite side of the same box.
void TSeSkinObject::DrawObjectText(QPainter& painter) {
  const TSeFont& font = CurrentFont();
  const QColor color = ToQColor(Enabled ? font.Color : kDisabledTextColor);
  if (Text == "-") {
    // A separator: one line across the middle, 3 pixels in from each end.
    const int y = top_ + height_ / 2;
    painter.fillRect(QRect(left_ + 3, y, width_ - 6, 1), color);
    return;
  }
  const QRect r(left_ + TextMarginLeft, top_ + TextMarginTop,
                width_ - TextMarginLeft - TextMarginRight, height_ - TextMarginTop);
  if (r.width() <= 0 || r.height() <= 0) return;
  int horizontal = HorizontalFlags(TextAlign);
  const int vertical = VerticalFlags(TextAlign);
  const bool rtl = bidi_ != 0;
  if (rtl) horizontal = Mirror(horizontal);
  painter.save();
  painter.setFont(font.ToQFont());
  painter.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  // AlignAbsolute stops Qt from mirroring left and right a second time under RightToLeft, since
  // Mirror has already done so.
  const int flags = Qt::TextSingleLine | Qt::AlignAbsolute;
  if (!Text.empty()) {
    QString text = QString::fromStdString(Text);
    if (Kind == skTitle) {
      // Only title objects elide, cutting the text at the right to fit the box.
      text = painter.fontMetrics().elidedText(text, Qt::ElideRight, r.width());
    }
    // The shadow is drawn in black one pixel down and right, before the text, so the text covers
    // it.
    if (TextEffect == teShadow) {
      painter.setPen(Qt::black);
      painter.drawText(r.translated(1, 1), flags | horizontal | vertical, text);
    }
    painter.setPen(color);
    painter.drawText(r, flags | horizontal | vertical, text);
  }
  if (!SecondText.empty()) {
    painter.setPen(color);
    painter.drawText(r, flags | Mirror(horizontal) | vertical, QString::fromStdString(SecondText));
  }
  painter.restore();
}

// A container's region is the union of its visible children's regions, not its own bounds, so gaps
// between children stay outside it.
QRegion TSeSkinObject::Region() {
  if (children_.empty() || DrawIfOwner) return OwnRegion();
  QRegion region;
  for (auto& c : children_) {
    if (c->Visible) region += c->Region();
  }
  return region;
}

QRegion TSeSkinObject::OwnRegion() { return QRegion(ToQRect(BoundsRect())); }

// Meant for a source of the same class, since ApplyVisitor matches fields by position. Only the
// name, the bitmap list, the described fields and deep copies of the children are copied. Describe
// is not const, but CollectVisitor only takes addresses, so src is left unchanged.
void TSeSkinObject::AssignFrom(const TSeSkinObject& src) {
  Name = src.Name;
  bitmaps_ = src.bitmaps_;
  CollectVisitor collect;
  const_cast<TSeSkinObject&>(src).Describe(collect);
  ApplyVisitor apply(collect.fields);
  Describe(apply);
  children_.clear();
  for (const auto& c : src.children_) AddChild(DeepCopy(*c));
}

// All children are packed into one binary "Objects" property, placed after the described fields.
SeStreamComponent TSeSkinObject::ToComponent() {
  SeStreamComponent c;
  c.class_name = ClassName();
  c.name = Name;
  WriteVisitor writer(&c.properties);
  Describe(writer);
  if (!children_.empty()) c.properties.push_back({"Objects", SeStreamValue::Binary(WriteObjectsProperty(*this))});
  return c;
}

// Objects is marked done in advance so the ordered walk skips it. The loop then reads the children
// in it and searches for any property the walk left. An ESkinError leaves the fields already
// applied in place.
void TSeSkinObject::LoadComponent(const SeStreamComponent& c, int depth) {
  if (depth > kSeMaxComponentDepth) throw ESkinError("Skin objects nested too deeply");
  Name = c.name;
  const auto& props = c.properties;
  std::vector<bool> done(props.size(), false);
  for (size_t i = 0; i < props.size(); ++i) done[i] = props[i].name == "Objects";
  OrderedReadVisitor ordered(props, &done);
  Describe(ordered);
  for (size_t i = 0; i < props.size(); ++i) {
    const auto& p = props[i];
    if (p.name == "Objects") {
      if (p.value.type != SeStreamValueType::vaBinary) BadValue(p.name);
      ReadObjectsProperty(*this, p.value.text, depth + 1);
      continue;
    }
    if (done[i]) continue;
    ReadVisitor reader(p);
    Describe(reader);
    // Properties this version does not know are passed over.
  }
  // Children written as nested components (the hand-written text form) are taken as
  // children too; classes this version does not know are passed over.
  for (const auto& nested : c.children) {
    // Nested children are appended after any children the object already has.
    auto child = CreateSkinObject(nested.class_name);
    if (!child) continue;
    child->LoadComponent(nested, depth + 1);
    AddChild(std::move(child));
  }
}

// ---- First family ------------------------------------------------------------------------

void TSeActiveObject::Describe(SePropertyVisitor& v) {
  TSeSkinObject::Describe(v);
  v.Color("ActiveColor", ActiveColor, clWhite);
  v.Font("ActiveFont", ActiveFont);
}

// The active font is used while the active flag is set or while the state is 5, 6 or 7.
const TSeFont& TSeActiveObject::CurrentFont() const {
  const uint8_t s = State();
  return (ActiveFlag() || s == 5 || s == 6 || s == 7) ? ActiveFont : Font;
}

TColor TSeActiveObject::CurrentColor() const {
  const uint8_t s = State();
  return (ActiveFlag() || s == 5 || s == 6 || s == 7) ? ActiveColor : Color;
}

void TSeBitmapObject::Describe(SePropertyVisitor& v) {
  TSeSkinObject::Describe(v);
  v.Link("Bitmap", Bitmap);
  v.Enum("TileStyle", MakeEnumRef(TileStyle), TileStyleNames(), tsTile);
  v.Enum("BorderTileStyle", MakeEnumRef(BorderTileStyle), TileStyleNames(), tsTile);
}

// The link is replaced by the list's entry for its name and rectangle. With no list, or no match,
// it keeps the loaded values, so SetBitmapList must come before AfterLoad.
void TSeBitmapObject::ResolveLink(TSeBitmapLink& link) {
  if (BitmapList() == nullptr) return;
  if (auto resolved = BitmapList()->FindLink(link.Name, link.Rect())) link = *resolved;
}

void TSeBitmapObject::AfterLoad() {
  TSeSkinObject::AfterLoad();
  ResolveLink(Bitmap);
}

// An unusable image draws nothing, not even the children. The children are laid out on every
// paint, which is why the anchoring pass uses up the size change.
void TSeBitmapObject::Paint(QPainter& painter) {
  if (!Visible || Width() <= 0 || Height() <= 0) return;
  const TSeBitmapLink& link = CurrentBitmap();
  if (!link.Usable()) return;
  DrawNinePart(painter, link, BoundsRect(), MarginLeft, MarginTop, MarginRight, MarginBottom,
               TileStyle, BorderTileStyle);
  DrawObjectText(painter);
  AlignChildren();
  PaintChildren(painter);
}

// Client objects cover their whole rectangle. Other objects are painted, text and children
// included, onto an image filled with the key colour, and KeyedImageRegion turns that image into a
// region placed back at Left/Top.
QRegion TSeBitmapObject::OwnRegion() {
  if (!CurrentBitmap().Usable() || Width() <= 0 || Height() <= 0) return {};
  if (Kind == skClient) return QRegion(ToQRect(BoundsRect()));
  QImage scratch(Width(), Height(), QImage::Format_ARGB32);
  if (scratch.isNull()) return {};
  // Opaque key colour: a painter would drop the colour of fully transparent pixels.
  scratch.fill(kSeKeyColor | 0xFF000000u);
  {
    QPainter painter(&scratch);
    painter.translate(-Left(), -Top());
    Paint(painter);
  }
  return KeyedImageRegion(scratch, Left(), Top());
}

void TSeActiveBitmap::Describe(SePropertyVisitor& v) {
  TSeBitmapObject::Describe(v);
  v.Link("ActiveBitmap", ActiveBitmap);
  v.Font("ActiveFont", ActiveFont);
}

void TSeActiveBitmap::AfterLoad() {
  TSeBitmapObject::AfterLoad();
  ResolveLink(ActiveBitmap);
}

// The active image needs both a usable link and either the active flag or a hot or focused state.
// The font below looks only at the state.
const TSeBitmapLink& TSeActiveBitmap::CurrentBitmap() const {
  if ((ActiveFlag() || IsActiveState(State())) && ActiveBitmap.Usable()) return ActiveBitmap;
  return Bitmap;
}

const TSeFont& TSeActiveBitmap::CurrentFont() const {
  return IsActiveState(State()) ? ActiveFont : Font;
}

void TSeSystemButton::Describe(SePropertyVisitor& v) {
  TSeActiveBitmap::Describe(v);
  v.Enum("Action", MakeEnumRef(Action), ActionNames(), sbaNone);
  v.Link("BitmapHot", BitmapHot);
  v.Link("BitmapPressed", BitmapPressed);
}

void TSeSystemButton::AfterLoad() {
  TSeActiveBitmap::AfterLoad();
  ResolveLink(BitmapHot);
  ResolveLink(BitmapPressed);
}

// The icon falls back from the window's icon to the application's, then to the style's title-bar
// menu icon. It is painted at the object's top-left corner at the style's small-icon size, not at
// the object's size.
void PaintWindowIcon(const TSeSkinObject& object, QPainter& painter) {
  QWidget* control = object.Control();
  if (control == nullptr) return;
  QIcon icon = control->window()->windowIcon();
  if (icon.isNull()) icon = QApplication::windowIcon();
  if (icon.isNull()) icon = control->style()->standardIcon(QStyle::SP_TitleBarMenuButton);
  int size = control->style()->pixelMetric(QStyle::PM_SmallIconSize);
  if (size <= 0) size = control->style()->pixelMetric(QStyle::PM_TitleBarButtonIconSize);
  icon.paint(&painter, QRect(object.Left(), object.Top(), size, size));
}

void TSeSystemButton::Paint(QPainter& painter) {
  if (!Visible || Width() <= 0 || Height() <= 0) return;
  // The system-menu button shows the window icon in place of any bitmap.
  if (Action == sbaSysMenu) return PaintWindowIcon(*this, painter);
  const uint8_t saved_state = State();
  const uint8_t saved_active = ActiveFlag();
  // In an active window the pressed image wins over the hot one when both flags are set, and each
  // is used only if usable. With neither, the button paints as an ordinary active bitmap.
  if (saved_active) {
    const TSeBitmapLink* other = nullptr;
    uint8_t state = 0;
    if (ButtonPressed && BitmapPressed.Usable()) {
      other = &BitmapPressed;
      state = kSeStatePressed;
    } else if (ButtonHot && BitmapHot.Usable()) {
      other = &BitmapHot;
      state = kSeStateHot;
    }
    if (other == nullptr) {
      TSeActiveBitmap::Paint(painter);
      return;
    }
    // The hot or pressed image, painted as an inactive object in that state.
    forced_ = other;
    SetActiveOnly(0);
    SetStateOnly(state);
    TSeBitmapObject::Paint(painter);
    // forced_, the active flag and the state are put back, so that CurrentBitmap and later paints
    // see the real values again.
    forced_ = nullptr;
    SetActiveOnly(saved_active);
    SetStateOnly(saved_state);
    return;
  }
  // Inactive window: the plain image.
  SetStateOnly(kSeStateDisabled);
  TSeActiveBitmap::Paint(painter);
  SetStateOnly(0);
}

// forced_ is set only while Paint draws the hot or pressed image.
const TSeBitmapLink& TSeSystemButton::CurrentBitmap() const {
  return forced_ != nullptr ? *forced_ : TSeActiveBitmap::CurrentBitmap();
}

// Repeated hover events send no further repaint messages.
void TSeSystemButton::MouseHover() {
  if (ButtonHot) return;
  ButtonHot = true;
  NotifyChanged();
}

// Both flags are cleared and a single repaint message is sent.
void TSeSystemButton::MouseLeave() {
  if (!ButtonHot && !ButtonPressed) return;
  ButtonHot = false;
  ButtonPressed = false;
  NotifyChanged();
}

void TSeSystemButton::MouseDown(int, int) {
  ButtonPressed = true;
  NotifyChanged();
}

// A click needs a press that started on this button and a release inside its bounds. OnClick runs
// after the repaint notice, with ButtonPressed already cleared.
void TSeSystemButton::MouseUp(int x, int y) {
  const bool click = ButtonPressed && BoundsRect().Contains(x, y);
  ButtonPressed = false;
  NotifyChanged();
  if (click && OnClick) OnClick(this);
}

void TSeButtonObject::Describe(SePropertyVisitor& v) {
  TSeBitmapObject::Describe(v);
  v.Link("BitmapHot", BitmapHot);
  v.Link("BitmapFocused", BitmapFocused);
  v.Link("BitmapPressed", BitmapPressed);
  v.Link("BitmapDisabled", BitmapDisabled);
}

void TSeButtonObject::AfterLoad() {
  TSeBitmapObject::AfterLoad();
  ResolveLink(BitmapFocused);
  ResolveLink(BitmapHot);
  ResolveLink(BitmapPressed);
  ResolveLink(BitmapDisabled);
}

// Each state uses its own image only if that image is usable; any other case falls back to Bitmap.
const TSeBitmapLink& TSeButtonObject::CurrentBitmap() const {
  switch (State()) {
    case kSeStateFocused:
      if (BitmapFocused.Usable()) return BitmapFocused;
      break;
    case kSeStateHot:
      if (BitmapHot.Usable()) return BitmapHot;
      break;
    case kSeStateDisabled:
      if (BitmapDisabled.Usable()) return BitmapDisabled;
      break;
    case kSeStatePressed:
      if (BitmapPressed.Usable()) return BitmapPressed;
      break;
    default: break;
  }
  return Bitmap;
}

void TSeTextObject::Describe(SePropertyVisitor& v) {
  TSeSkinObject::Describe(v);
  v.Font("FontHot", FontHot);
  v.Font("FontFocused", FontFocused);
  v.Font("FontPressed", FontPressed);
  v.Font("FontDisabled", FontDisabled);
}

// Each state picks its own font without any check; any other state uses Font.
const TSeFont& TSeTextObject::CurrentFont() const {
  switch (State()) {
    case kSeStateHot: return FontHot;
    case kSeStatePressed: return FontPressed;
    case kSeStateFocused: return FontFocused;
    case kSeStateDisabled: return FontDisabled;
    default: return Font;
  }
}
