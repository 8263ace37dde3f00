/*
 * Implements the skin library's shared vocabulary: stored enumeration names, lookups between
 * colour or charset names and values, conversion between the 0x00BBGGRR framework form and
 * 0x00RRGGBB, Qt fonts from stored fonts, and hue shifting of pixels and colours. Every lookup is
 * a linear scan of a static table, so the first match wins and a miss gives nullopt. ColorToRgb
 * resolves system colours through a fixed table before anything is drawn or shifted. HueShiftColor
 * chains ColorToRgb, HueShiftPixel and RgbToColor.
 */
#include "skin/skin_types.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The order must match TSeAlign, because EnumValue returns a name's position as the enum value;
// for example "saClient" sits at index 9, which is saClient.
const SeEnumNames& AlignNames() {
  static const SeEnumNames names = {
      "saNone",  "saLeft",       "saMostLeft",  "saTop",         "saMostTop",     "saRight",
      "saMostRight", "saBottom", "saMostBottom", "saClient",     "saTopLeft",     "saTopRight",
      "saBottomLeft", "saBottomRight", "saCenter", "saText"};
  return names;
}

const SeEnumNames& KindNames() {
  // Names are compared byte for byte, so each spelling, "skTranparent" included, must stay exactly
  // as TSeKind and stored skins have it.
  static const SeEnumNames names = {
      "skNone",        "skForm",         "skCaption",         "skTitle",
      "skTop",         "skLeft",         "skRight",           "skBottom",
      "skTopLeft",     "skTopRight",     "skBottomLeft",      "skBottomRight",
      "skSysButton",   "skClient",       "skMenuBar",         "skMenuBarItem",
      "skMenuBarItemText", "skPopupMenu", "skPopupMenuItem", "skPopupMenuItemText",
      "skItemText",    "skTranparent"};
  return names;
}

const SeEnumNames& TextAlignNames() {
  static const SeEnumNames names = {"taTopLeft", "taTopCenter",    "taTopRight",
                                    "taLeft",    "taCenter",       "taRight",
                                    "taBottomLeft", "taBottomCenter", "taBottomRight"};
  return names;
}

const SeEnumNames& TextEffectNames() {
  static const SeEnumNames names = {"teNone", "teShadow"};
  return names;
}

const SeEnumNames& TileStyleNames() {
  static const SeEnumNames names = {"tsTile", "tsStretch", "tsCenter"};
  return names;
}

const SeEnumNames& ActionNames() {
  static const SeEnumNames names = {"sbaNone",     "sbaClose",    "sbaHelp",     "sbaMinimize",
                                    "sbaMaximize", "sbaRestore",  "sbaRollUp",   "sbaRollDown",
                                    "sbaTray",     "sbaSysMenu",  "sbaRollPanel", "sbaCustom"};
  return names;
}

const SeEnumNames& RollKindNames() {
  static const SeEnumNames names = {"rkLeft", "rkTop", "rkRight", "rkBottom"};
  return names;
}

const SeEnumNames& FontStyleNames() {
  static const SeEnumNames names = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
  return names;
}

// The comparison is case-sensitive; with duplicate names the lowest index wins, and an empty list
// always gives nullopt.
std::optional<int> EnumValue(const SeEnumNames& names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  // Different lengths can never match, so they are rejected before any character is compared.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only 'A' to 'Z' are shifted by 32; bytes of UTF-8 text compare unchanged, so non-ASCII
    // letters match only in identical case.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Takes the larger start edges and the smaller end edges, e.g. {0,0,10,10} with {10,0,20,10} gives
// Left 10 and Right 10, which IsEmpty rejects.
TRect TRect::Intersect(const TRect& o) const {
  TRect r{std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right),
          std::min(Bottom, o.Bottom)};
  // Any empty overlap becomes the default rectangle, so callers can compare the result with {}.
  if (r.IsEmpty()) return {};
  return r;
}

namespace {

struct NamedColor {
  std::string_view name;
  TColor value;
};

// The high byte that marks a system colour; ColorToRgb uses the low byte as the index into
// kSystemRgb.
constexpr TColor kSystemColor = 0xFF000000;

// Values are in 0x00BBGGRR form, with red in the low byte. clNone and clDefault are listed too, so
// they round-trip through ColorName and ColorFromName. If a value appeared twice, ColorName would
// return the earlier name.
const std::vector<NamedColor>& ColorTable() {
  static const std::vector<NamedColor> table = {
      {"clBlack", 0x000000},   {"clMaroon", 0x000080}, {"clGreen", 0x008000},
      {"clOlive", 0x008080},   {"clNavy", 0x800000},   {"clPurple", 0x800080},
      {"clTeal", 0x808000},    {"clGray", 0x808080},   {"clSilver", 0xC0C0C0},
      {"clRed", 0x0000FF},     {"clLime", 0x00FF00},   {"clYellow", 0x00FFFF},
      {"clBlue", 0xFF0000},    {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
      {"clWhite", 0xFFFFFF},   {"clNone", clNone},     {"clDefault", clDefault},
      {"clScrollBar", kSystemColor | 0},   {"clBackground", kSystemColor | 1},
      {"clActiveCaption", kSystemColor | 2}, {"clInactiveCaption", kSystemColor | 3},
      {"clMenu", kSystemColor | 4},        {"clWindow", kSystemColor | 5},
      {"clWindowFrame", kSystemColor | 6}, {"clMenuText", kSystemColor | 7},
      {"clWindowText", kSystemColor | 8},  {"clCaptionText", kSystemColor | 9},
      {"clActiveBorder", kSystemColor | 10}, {"clInactiveBorder", kSystemColor | 11},
      {"clAppWorkSpace", kSystemColor | 12}, {"clHighlight", kSystemColor | 13},
      {"clHighlightText", kSystemColor | 14}, {"clBtnFace", kSystemColor | 15},
      {"clBtnShadow", kSystemColor | 16},  {"clGrayText", kSystemColor | 17},
      {"clBtnText", kSystemColor | 18},    {"clInactiveCaptionText", kSystemColor | 19},
      {"clBtnHighlight", kSystemColor | 20}, {"cl3DDkShadow", kSystemColor | 21},
      {"cl3DLight", kSystemColor | 22},    {"clInfoText", kSystemColor | 23},
      {"clInfoBk", kSystemColor | 24}};
  return table;
}

// The classic desktop scheme, 0x00RRGGBB by system colour index.
constexpr uint32_t kSystemRgb[] = {
    0xC8C8C8, 0x000000, 0x0A246A, 0x808080, 0xD4D0C8, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xD4D0C8, 0xD4D0C8, 0x808080, 0x0A246A, 0xFFFFFF, 0xD4D0C8,
    0x808080, 0x808080, 0x000000, 0xD4D0C8, 0xFFFFFF, 0x404040, 0xD4D0C8, 0x000000,
    0xFFFFE1};

struct NamedCharset {
  std::string_view name;
  int value;
};

// Scanned in order by CharsetName and CharsetFromName; a value not listed here has no name.
constexpr NamedCharset kCharsets[] = {
    {"ANSI_CHARSET", 0},        {"DEFAULT_CHARSET", 1},     {"SYMBOL_CHARSET", 2},
    {"MAC_CHARSET", 77},        {"SHIFTJIS_CHARSET", 128},  {"HANGEUL_CHARSET", 129},
    {"JOHAB_CHARSET", 130},     {"GB2312_CHARSET", 134},    {"CHINESEBIG5_CHARSET", 136},
    {"GREEK_CHARSET", 161},     {"TURKISH_CHARSET", 162},   {"VIETNAMESE_CHARSET", 163},
    {"HEBREW_CHARSET", 177},    {"ARABIC_CHARSET", 178},    {"BALTIC_CHARSET", 186},
    {"RUSSIAN_CHARSET", 204},   {"THAI_CHARSET", 222},      {"EASTEUROPE_CHARSET", 238},
    {"OEM_CHARSET", 255}};

}  // namespace

std::optional<std::string_view> ColorName(TColor color) {
  for (const auto& c : ColorTable()) {
    if (c.value == color) return c.name;
  }
  return std::nullopt;
}

std::optional<TColor> ColorFromName(std::string_view name) {
  for (const auto& c : ColorTable()) {
    if (c.name == name) return c.value;
  }
  return std::nullopt;
}

uint32_t ColorToRgb(TColor color) {
  // Any value whose high byte is 0xFF counts as a system colour; an index past the table yields 0.
  if ((color & 0xFF000000u) == kSystemColor) {
    uint32_t index = color & 0xFF;
    if (index < std::size(kSystemRgb)) return kSystemRgb[index];
    return 0;
  }
  // clNone and clDefault have no RGB of their own and resolve to white, so ToQColor paints them
  // white.
  if (color == clNone || color == clDefault) return 0xFFFFFF;
  // Swaps the outer bytes and drops the high byte: 0x00123456 becomes 0x00563412.
  return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

TColor RgbToColor(uint32_t rgb) {
  // The same byte swap as ColorToRgb's last step, so RgbToColor(ColorToRgb(c)) returns c for plain
  // colours.
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// Alpha is forced to 0xFF, so every colour, clNone included, comes out opaque.
QColor ToQColor(TColor color) { return QColor::fromRgb(0xFF000000u | ColorToRgb(color)); }

std::optional<std::string_view> CharsetName(int charset) {
  for (const auto& c : kCharsets) {
    if (c.value == charset) return c.name;
  }
  return std::nullopt;
}

std::optional<int> CharsetFromName(std::string_view name) {
  for (const auto& c : kCharsets) {
    if (c.name == name) return c.value;
  }
  return std::nullopt;
}

QFont TSeFont::ToQFont() const {
  QFont font(QString::fromStdString(Name));
  // A height of 0 falls back to 11 pixels. The sign is dropped, so the stored -11 becomes 11, and
  // the size is never below 1.
  font.setPixelSize(std::max(1, std::abs(Height == 0 ? 11 : Height)));
  // Each kFont* bit is tested on its own, so any combination of styles is applied.
  font.setBold(Style & kFontBold);
  font.setItalic(Style & kFontItalic);
  font.setUnderline(Style & kFontUnderline);
  font.setStrikeOut(Style & kFontStrikeOut);
  return font;
}

namespace {

// Round half to even, as the colour arithmetic of stored skins expects.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

double HueToChannel(double p, double q, double t) {
  // Wraps t into [0,1), so the ±1/3 offsets from HueShiftPixel need no range check.
  t -= std::floor(t);
  // From p the channel ramps up to q over the first sixth, holds q until one half, ramps back down
  // until two thirds, then stays at p.
  if (6 * t < 1) return p + (q - p) * 6 * t;
  if (2 * t < 1) return q;
  if (3 * t < 2) return p + (q - p) * (2.0 / 3.0 - t) * 6;
  return p;
}

int Clamp255(int v) { return std::clamp(v, 0, 255); }

}  // namespace

// Converts RGB to hue, saturation and lightness, moves the hue and converts back. Lightness and
// saturation are kept and the input alpha is ignored.
uint32_t HueShiftPixel(uint32_t argb, int delta) {
  const double r = ((argb >> 16) & 0xFF) / 255.0;
  const double g = ((argb >> 8) & 0xFF) / 255.0;
  const double b = (argb & 0xFF) / 255.0;
  const double mx = std::max({r, g, b});
  const double mn = std::min({r, g, b});
  const double l = (mx + mn) / 2;
  double h = 0;
  double s = 0;
  // Grey pixels keep hue and saturation at 0, so they come out unchanged apart from rounding.
  if (mx != mn) {
    const double diff = mx - mn;
    s = l >= 0.5 ? diff / (2 - mx - mn) : diff / (mx + mn);
    // When red ties for the maximum it takes this branch; otherwise blue is the maximum unless
    // green is.
    if (mx == r) {
      h = (g - b) / diff;
    } else if (mx != g) {
      h = (r - g) / diff + 4;
    } else {
      h = (b - r) / diff + 2;
    }
    h /= 6;
    // A negative sector value (red maximum, blue above green) wraps into [0,1).
    if (h < 0) h += 1;
  }
  // The hue is scaled to 0..255 before the delta is added, and the wrap uses 255, so one turn is
  // 255 steps. Example: h 0.9 gives 229.5, which rounds to 230; with delta 40 that is 270, which
  // wraps to 15. A result of 255 is kept and lands on hue 0 through HueToChannel's wrap.
  int hi = RoundEven(h * 255) + delta;
  if (hi >= 256) hi -= 255;
  if (hi < 0) hi += 255;
  const double hh = hi / 255.0;
  int red, green, blue;
  if (s == 0) {
    red = green = blue = RoundEven(l * 255);
  } else {
    // This is the standard HSL q term; p mirrors it around the lightness.
    const double q = l > 0.5 ? l + s - l * s : l * (1 + s);
    const double p = 2 * l - q;
    red = RoundEven(HueToChannel(p, q, hh + 1.0 / 3.0) * 255);
    green = RoundEven(HueToChannel(p, q, hh) * 255);
    blue = RoundEven(HueToChannel(p, q, hh - 1.0 / 3.0) * 255);
  }
  // Each channel is clamped before packing, and the alpha byte is always 0xFF.
  return 0xFF000000u + static_cast<uint32_t>(Clamp255(red)) * 0x10000u +
         static_cast<uint32_t>(Clamp255(green)) * 0x100u + static_cast<uint32_t>(Clamp255(blue));
}

TColor HueShiftColor(TColor color, int delta) {
  // These two values name no real colour, so they pass through unshifted.
  if (color == clNone || color == clDefault) return color;
  // The mask drops the alpha that HueShiftPixel adds. A system colour comes back as a plain
  // 0x00BBGGRR value without its system flag.
  return RgbToColor(HueShiftPixel(ColorToRgb(color), delta) & 0xFFFFFF);
}
