// The second family of skin objects, the skin class registry, deep copies and the
// object records of the store.

#include <QPainter>
#include <algorithm>

#include "skin/skin_object.h"
#include "skin/skin_stream.h"

namespace {

bool IsActiveState(uint8_t s) { return s == kSeStateHot || s == kSeStateFocused; }

// Draws the linked part of the bitmap into the object rectangle. Stretch scales the part to fit.
// Centre places it unscaled in the middle; for a 100-wide object and a 120-wide part, x is Left -
// 10, so the part overhangs evenly. Every other style, tsTile included, tiles. Callers call this
// only after link.Usable().
void DrawLinkOver(QPainter& painter, const TSeBitmapLink& link, const TRect& object,
                  TscTileStyle style) {
  const TSeBitmap& bmp = *link.Bitmap;
  const TRect s = link.Rect();
  switch (style) {
    case tsStretch: bmp.StretchPart(painter, object, s, true); break;
    case tsCenter:
      bmp.DrawPart(painter, object.Left + (object.Width() - s.Width()) / 2,
                   object.Top + (object.Height() - s.Height()) / 2, s, true);
      break;
    default: bmp.TilePart(painter, object, s, true); break;
  }
}

}  // namespace

// ---- TSeLinkSkinObject -----------------------------------------------------------------

void TSeLinkSkinObject::Describe(SePropertyVisitor& v) {
  TSeSkinObject::Describe(v);
  v.String("LinkControl", LinkControl);
}

void TSeLinkSkinObject::Paint(QPainter& painter) {
  // A placeholder for a real control; drawn only in state 1 (skin design view).
  if (!Visible || Width() <= 0 || Height() <= 0 || State() != 1) return;
  // drawRect with a one-pixel pen covers width + 1 pixels, so shrinking by one keeps the frame
  // inside r.
  const QRect r(Left(), Top(), Width(), Height());
  // save/restore keeps the white brush, pen and italic font from reaching whatever the painter
  // draws next.
  painter.save();
  painter.fillRect(r, Qt::white);
  painter.setPen(Qt::black);
  painter.drawRect(r.adjusted(0, 0, -1, -1));
  QFont font("Arial");
  font.setItalic(true);
  painter.setFont(font);
  painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(LinkControl));
  painter.restore();
}

// ---- TSeActiveSkinObject ---------------------------------------------------------------

void TSeActiveSkinObject::Describe(SePropertyVisitor& v) {
  TSeSkinObject::Describe(v);
  v.Color("ActiveColor", ActiveColor, clWhite);
  v.Font("ActiveFont", ActiveFont);
}

// Hot and focused states take ActiveFont. Pressed, disabled and normal states take Font.
const TSeFont& TSeActiveSkinObject::CurrentFont() const {
  return IsActiveState(State()) ? ActiveFont : Font;
}

TColor TSeActiveSkinObject::CurrentColor() const {
  return IsActiveState(State()) ? ActiveColor : Color;
}

// ---- TSeBitmapSkinObject and descendants ------------------------------------------------

void TSeBitmapSkinObject::Describe(SePropertyVisitor& v) {
  TSeSkinObject::Describe(v);
  v.Link("Bitmap", Bitmap);
  v.Enum("TileStyle", MakeEnumRef(TileStyle), TileStyleNames(), tsTile);
}

// Without a bitmap list the link stays as loaded. When FindLink finds nothing for the name and
// rectangle, the link is also left unchanged. A match replaces the whole link.
void TSeBitmapSkinObject::ResolveLink(TSeBitmapLink& link) {
  if (BitmapList() == nullptr) return;
  if (auto resolved = BitmapList()->FindLink(link.Name, link.Rect())) link = *resolved;
}

void TSeBitmapSkinObject::AfterLoad() {
  // The base call resolves the children first, then this object's own link.
  TSeSkinObject::AfterLoad();
  ResolveLink(Bitmap);
}

void TSeBitmapSkinObject::Paint(QPainter& painter) {
  // The text is drawn even when no usable bitmap exists, over whatever lies beneath.
  if (!Visible || Width() <= 0 || Height() <= 0) return;
  const TSeBitmapLink& link = CurrentBitmap();
  if (link.Usable()) DrawLinkOver(painter, link, BoundsRect(), TileStyle);
  DrawObjectText(painter);
}

void TSeFormBitmapSkinObject::Describe(SePropertyVisitor& v) {
  TSeBitmapSkinObject::Describe(v);
  v.Link("InactiveBitmap", InactiveBitmap);
}

void TSeFormBitmapSkinObject::AfterLoad() {
  TSeBitmapSkinObject::AfterLoad();
  ResolveLink(InactiveBitmap);
}

const TSeBitmapLink& TSeFormBitmapSkinObject::CurrentBitmap() const {
  // The inactive image is used only when the active flag is 0 and that image is usable. A skin
  // without one therefore looks the same whether the window is active or not.
  if (!ActiveFlag() && InactiveBitmap.Usable()) return InactiveBitmap;
  return Bitmap;
}

void TSeSysButtonSkinObject::Describe(SePropertyVisitor& v) {
  TSeBitmapSkinObject::Describe(v);
  v.Enum("Action", MakeEnumRef(Action), ActionNames(), sbaNone);
  v.Link("BitmapHover", BitmapHover);
  v.Link("BitmapDown", BitmapDown);
  v.String("RollPanel", RollPanel);
}

void TSeSysButtonSkinObject::AfterLoad() {
  TSeBitmapSkinObject::AfterLoad();
  ResolveLink(BitmapHover);
  ResolveLink(BitmapDown);
}

const TSeBitmapLink& TSeSysButtonSkinObject::CurrentBitmap() const {
  // Pressed is checked before hot, so a button that is hovered and held shows BitmapDown. Each
  // missing image falls back to the next and finally to Bitmap.
  if (ButtonPressed && BitmapDown.Usable()) return BitmapDown;
  if (ButtonHot && BitmapHover.Usable()) return BitmapHover;
  return Bitmap;
}

void TSeSysButtonSkinObject::Paint(QPainter& painter) {
  // A system-menu button shows the window icon in place of any bitmap or text. Every other action
  // paints as a plain bitmap object.
  if (Action == sbaSysMenu) {
    if (Visible && Width() > 0 && Height() > 0) PaintWindowIcon(*this, painter);
    return;
  }
  TSeBitmapSkinObject::Paint(painter);
}

void TSeSysButtonSkinObject::MouseHover() {
  // Only the first hover notifies, so repeated hover messages do not send repeated changes.
  if (ButtonHot) return;
  ButtonHot = true;
  NotifyChanged();
}

void TSeSysButtonSkinObject::MouseLeave() {
  // Leaving clears both flags. A press dragged off the button therefore cannot click on a later
  // release.
  if (!ButtonHot && !ButtonPressed) return;
  ButtonHot = false;
  ButtonPressed = false;
  NotifyChanged();
}

void TSeSysButtonSkinObject::MouseDown(int, int) {
  ButtonPressed = true;
  NotifyChanged();
}

void TSeSysButtonSkinObject::MouseUp(int x, int y) {
  // A click needs both a press that is still held and a release inside the bounds, which are in
  // the tree's coordinates. The flag is cleared and the change sent before any action, so the
  // repaint shows the released image.
  const bool click = ButtonPressed && BoundsRect().Contains(x, y);
  ButtonPressed = false;
  NotifyChanged();
  if (!click) return;
  if (Action == sbaRollPanel) {
    // The roll panel is looked up from the root of the tree, so it may sit anywhere in it. A name
    // matching no TSeRollPanelObject does nothing, and OnClick still runs.
    TSeSkinObject* root = this;
    while (root->Owner() != nullptr) root = root->Owner();
    if (auto* panel = dynamic_cast<TSeRollPanelObject*>(root->FindObjectByName(RollPanel))) {
      panel->Toggle();
    }
  }
  if (OnClick) OnClick(this);
}

void TSeColorButtonObject::Describe(SePropertyVisitor& v) {
  TSeSkinObject::Describe(v);
  v.Color("HotColor", HotColor, clWhite);
  v.Font("HotFont", HotFont);
  v.Color("PressedColor", PressedColor, clWhite);
  v.Font("PressedFont", PressedFont);
  v.Color("FocusedColor", FocusedColor, clWhite);
  v.Font("FocusedFont", FocusedFont);
  v.Color("DisabledColor", DisabledColor, clWhite);
  v.Font("DisabledFont", DisabledFont);
}

const TSeFont& TSeColorButtonObject::CurrentFont() const {
  // Each listed state uses its own font even when the skin never set it. Only the remaining states
  // fall back to Font.
  switch (State()) {
    case kSeStateHot: return HotFont;
    case kSeStatePressed: return PressedFont;
    case kSeStateFocused: return FocusedFont;
    case kSeStateDisabled: return DisabledFont;
    default: return Font;
  }
}

TColor TSeColorButtonObject::CurrentColor() const {
  switch (State()) {
    case kSeStateHot: return HotColor;
    case kSeStatePressed: return PressedColor;
    case kSeStateFocused: return FocusedColor;
    case kSeStateDisabled: return DisabledColor;
    default: return Color;
  }
}

void TSeBitmapBoxObject::Describe(SePropertyVisitor& v) {
  TSeBitmapSkinObject::Describe(v);
  v.Enum("BorderTileStyle", MakeEnumRef(BorderTileStyle), TileStyleNames(), tsTile);
}

void TSeBitmapBoxObject::Paint(QPainter& painter) {
  if (!Visible || Width() <= 0 || Height() <= 0) return;
  const TSeBitmapLink& link = CurrentBitmap();
  // Unlike the plain bitmap class, an unusable link paints nothing here, text included.
  if (!link.Usable()) return;
  // The nine parts of TSeBitmapObject, drawn by a temporary one of the same shape.
  TSeBitmapObject box;
  box.Bitmap = link;
  box.TileStyle = TileStyle;
  box.BorderTileStyle = BorderTileStyle;
  box.MarginLeft = MarginLeft;
  box.MarginTop = MarginTop;
  box.MarginRight = MarginRight;
  box.MarginBottom = MarginBottom;
  box.SetBounds(BoundsRect());
  box.Paint(painter);
  DrawObjectText(painter);
}

void TSeActiveBitmapBoxObject::Describe(SePropertyVisitor& v) {
  TSeBitmapBoxObject::Describe(v);
  v.Link("FocusedBitmap", FocusedBitmap);
}

void TSeActiveBitmapBoxObject::AfterLoad() {
  TSeBitmapBoxObject::AfterLoad();
  ResolveLink(FocusedBitmap);
}

const TSeBitmapLink& TSeActiveBitmapBoxObject::CurrentBitmap() const {
  // Both hot and focused states take FocusedBitmap when it is usable.
  if (IsActiveState(State()) && FocusedBitmap.Usable()) return FocusedBitmap;
  return Bitmap;
}

void TSeButtonBitmapBoxObject::Describe(SePropertyVisitor& v) {
  TSeBitmapBoxObject::Describe(v);
  v.Link("HotBitmap", HotBitmap);
  v.Link("FocusedBitmap", FocusedBitmap);
  v.Link("PressedBitmap", PressedBitmap);
  v.Link("DisabledBitmap", DisabledBitmap);
}

void TSeButtonBitmapBoxObject::AfterLoad() {
  TSeBitmapBoxObject::AfterLoad();
  ResolveLink(HotBitmap);
  ResolveLink(FocusedBitmap);
  ResolveLink(PressedBitmap);
  ResolveLink(DisabledBitmap);
}

const TSeBitmapLink& TSeButtonBitmapBoxObject::CurrentBitmap() const {
  const uint8_t s = State();
  // Each state uses its own image only when usable, else Bitmap. Any state not listed always gets
  // Bitmap.
  if (s == kSeStateFocused && FocusedBitmap.Usable()) return FocusedBitmap;
  if (s == kSeStateHot && HotBitmap.Usable()) return HotBitmap;
  if (s == kSeStateDisabled && DisabledBitmap.Usable()) return DisabledBitmap;
  if (s == kSeStatePressed && PressedBitmap.Usable()) return PressedBitmap;
  return Bitmap;
}

void TSeRollPanelObject::Describe(SePropertyVisitor& v) {
  TSeSkinObject::Describe(v);
  v.Enum("RollKind", MakeEnumRef(RollKind), RollKindNames(), rkTop);
  v.Int("RollValue", RollValue, 0);
}

void TSeRollPanelObject::Toggle() {
  // Left and right rolls change the width; top and bottom rolls change the height.
  const bool along_width = RollKind == rkLeft || RollKind == rkRight;
  const int size = along_width ? Width() : Height();
  int target;
  // Example for rkTop with height 200 and RollValue 20. The first call remembers 200 and sets Top
  // = Bottom - 20, keeping the bottom edge. The next call finds height 20, equal to RollValue, and
  // restores 200. If the height already equals RollValue before any roll, remembered_ is still 0
  // and the target is 0.
  if (size != RollValue) {
    remembered_ = size;
    target = RollValue;
  } else {
    target = remembered_;
  }
  TRect r = BoundsRect();
  switch (RollKind) {
    case rkLeft: r.Left = r.Right - target; break;   // the right edge stays
    case rkTop: r.Top = r.Bottom - target; break;    // the bottom edge stays
    case rkRight: r.Right = r.Left + target; break;  // the left edge stays
    case rkBottom: r.Bottom = r.Top + target; break; // the top edge stays
  }
  // SetBounds turns a negative size into 0 and lays out the children of the resized panel.
  SetBounds(r);
  NotifyChanged();
}

// ---- Registry ---------------------------------------------------------------------------

namespace {

struct SkinClass {
  std::string name;
  std::unique_ptr<TSeSkinObject> (*create)();
};

template <class T>
std::unique_ptr<TSeSkinObject> Make() {
  return std::make_unique<T>();
}

// Registered at start-up in this order; the first match of a name wins.
const std::vector<SkinClass>& Registry() {
  // The table is built on first use. Its order is the order SkinClassNames reports.
  static const std::vector<SkinClass> classes = {
      {"TSeSkinObject", &Make<TSeSkinObject>},
      {"TSeActiveObject", &Make<TSeActiveObject>},
      {"TSeBitmapObject", &Make<TSeBitmapObject>},
      {"TSeActiveBitmap", &Make<TSeActiveBitmap>},
      {"TSeSystemButton", &Make<TSeSystemButton>},
      {"TSeButtonObject", &Make<TSeButtonObject>},
      {"TSeTextObject", &Make<TSeTextObject>},
      {"TSeLinkSkinObject", &Make<TSeLinkSkinObject>},
      {"TSeBitmapSkinObject", &Make<TSeBitmapSkinObject>},
      {"TSeFormBitmapSkinObject", &Make<TSeFormBitmapSkinObject>},
      {"TSeSysButtonSkinObject", &Make<TSeSysButtonSkinObject>},
      {"TSeActiveSkinObject", &Make<TSeActiveSkinObject>},
      {"TSeColorButtonObject", &Make<TSeColorButtonObject>},
      {"TSeBitmapBoxObject", &Make<TSeBitmapBoxObject>},
      {"TSeActiveBitmapBoxObject", &Make<TSeActiveBitmapBoxObject>},
      {"TSeButtonBitmapBoxObject", &Make<TSeButtonBitmapBoxObject>},
      {"TSeRollPanelObject", &Make<TSeRollPanelObject>},
  };
  return classes;
}

}  // namespace

const std::vector<std::string>& SkinClassNames() {
  // The name list is built once from the registry and reused by later calls.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& c : Registry()) n.push_back(c.name);
    return n;
  }();
  return names;
}

std::unique_ptr<TSeSkinObject> CreateSkinObject(const std::string& class_name) {
  for (const auto& c : Registry()) {
    // The comparison is exact and case-sensitive, and the first entry with a matching name is
    // created.
    if (c.name == class_name) return c.create();
  }
  return nullptr;
}

std::unique_ptr<TSeSkinObject> DeepCopy(const TSeSkinObject& src) {
  // The copy depends on ClassName matching a registered name. A class returning an unregistered
  // name gives null, and nothing is assigned.
  auto copy = CreateSkinObject(src.ClassName());
  if (copy) copy->AssignFrom(src);
  return copy;
}

// ---- Object records ----------------------------------------------------------------------

namespace {

// Creates the object a record names and loads its description into it; nothing for a
// class this version does not know.
std::unique_ptr<TSeSkinObject> LoadRecord(const std::string& class_name,
                                          std::string_view description, bool binary, int depth) {
  auto object = CreateSkinObject(class_name);
  // An unknown class yields null after its bytes have already been consumed.
  if (!object) return nullptr;
  // The text form read directly gives the component its binary form would give.
  object->LoadComponent(binary ? ReadComponentBinary(description) : ReadComponentText(description),
                        depth);
  return object;
}

// Counted strings taken as views of a value already in memory, with the checks and
// errors of ReadCountedString.
class CountedView {
 public:
  explicit CountedView(std::string_view bytes) : bytes_(bytes) {}
  uint32_t Uint32() {
    // pos_ never passes the size, so the subtraction cannot wrap.
    if (bytes_.size() - pos_ < 4) throw ESkinError("Skin store is truncated");
    const auto* b = reinterpret_cast<const uint8_t*>(bytes_.data() + pos_);
    pos_ += 4;
    // Little-endian: bytes 03 00 00 00 read as 3.
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  std::string_view String() {
    // Reading the count as signed makes any value of 2^31 or more negative, so it is rejected with
    // the other bad lengths.
    const auto count = static_cast<int32_t>(Uint32());
    if (count < 0 || count > kSeMaxCountedString) throw ESkinError("Invalid string length");
    if (bytes_.size() - pos_ < static_cast<size_t>(count)) {
      throw ESkinError("Skin store is truncated");
    }
    // The view points into the caller's value. It stays valid only while that value does.
    const std::string_view s = bytes_.substr(pos_, static_cast<size_t>(count));
    pos_ += static_cast<size_t>(count);
    return s;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<TSeSkinObject> ReadObjectRecord(TSeStream& stream, bool binary, int depth) {
  const std::string class_name = ReadCountedString(stream);
  // The description is always consumed, so that an unknown class never makes the
  // reader take its bytes for the next record.
  const std::string description = ReadCountedString(stream);
  return LoadRecord(class_name, description, binary, depth);
}

void WriteObjectRecord(TSeStream& stream, TSeSkinObject& object, bool binary) {
  WriteCountedString(stream, object.ClassName());
  // The component is always serialised in binary. The text form is converted from those bytes.
  const std::string bytes = WriteComponentBinary(object.ToComponent());
  WriteCountedString(stream, binary ? bytes : ComponentBinaryToText(bytes));
}

std::string WriteObjectsProperty(TSeSkinObject& parent) {
  TSeMemoryStream out;
  // The marker is ORed into the count: three children are written as 0x000F0003.
  out.WriteInt32(static_cast<int32_t>(static_cast<uint32_t>(parent.ChildCount()) |
                                      kSeBinaryChildrenMarker));
  // Children are always written as binary records, which matches the marker.
  for (int i = 0; i < parent.ChildCount(); ++i) WriteObjectRecord(out, *parent.Child(i), true);
  return out.Data();
}

void ReadObjectsProperty(TSeSkinObject& parent, std::string_view value, int depth) {
  // The records are read in place: the value is already in memory.
  CountedView in(value);
  const uint32_t header = in.Uint32();
  // All four marker bits must be set. For example 0x000F0003 reads as three binary records, while
  // a header of 5 reads as five text records.
  const bool binary = (header & kSeBinaryChildrenMarker) == kSeBinaryChildrenMarker;
  const uint32_t count = binary ? header & ~kSeBinaryChildrenMarker : header;
  // Every record takes at least eight bytes: a count that cannot fit is corrupt.
  if (count > value.size() / 8) throw ESkinError("Invalid object count");
  for (uint32_t i = 0; i < count; ++i) {
    // The class name is copied before the next String call. The description view is consumed by
    // LoadRecord within the same iteration.
    const std::string class_name(in.String());
    const std::string_view description = in.String();
    // A record of an unknown class still adds a child, whose pointer is null.
    parent.AddChild(LoadRecord(class_name, description, binary, depth));
  }
}
