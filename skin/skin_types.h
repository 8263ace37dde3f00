#pragma once

// Shared vocabulary of the skin library: the enumerations whose names and order are
// part of the stored skin format, the colour and font values of skin objects, the
// skin library's error type and the key colour.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QFont>

#include "platform/exception.h"

// A rectangle as skin objects keep it: right and bottom are exclusive.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
  TRect Offset(int dx, int dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
  TRect Intersect(const TRect& o) const;
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
};

// Every failure raised by the skin library (store reading, bitmap allocation).
class ESkinError : public Exception {
 public:
  using Exception::Exception;
};

// Pixels of this value (red 0x7F, green 0, blue 0x7F, alpha 0) are transparent when
// skin bitmaps are drawn.
constexpr uint32_t kSeKeyColor = 0x007F007F;

enum TSeAlign : int {
  saNone, saLeft, saMostLeft, saTop, saMostTop, saRight, saMostRight, saBottom, saMostBottom,
  saClient, saTopLeft, saTopRight, saBottomLeft, saBottomRight, saCenter, saText
};

enum TSeKind : int {
  skNone, skForm, skCaption, skTitle, skTop, skLeft, skRight, skBottom, skTopLeft, skTopRight,
  skBottomLeft, skBottomRight, skSysButton, skClient, skMenuBar, skMenuBarItem,
  skMenuBarItemText, skPopupMenu, skPopupMenuItem, skPopupMenuItemText, skItemText,
  skTranparent
};

enum TSeTextAlign : int {
  taTopLeft, taTopCenter, taTopRight, taLeft, taCenter, taRight, taBottomLeft, taBottomCenter,
  taBottomRight
};

enum TSeTextEffect : int { teNone, teShadow };

enum TscTileStyle : int { tsTile, tsStretch, tsCenter };

enum TSeAction : int {
  sbaNone, sbaClose, sbaHelp, sbaMinimize, sbaMaximize, sbaRestore, sbaRollUp, sbaRollDown,
  sbaTray, sbaSysMenu, sbaRollPanel, sbaCustom
};

enum TSeRollKind : int { rkLeft, rkTop, rkRight, rkBottom };

// Object states set by a control before painting; other values paint as normal.
constexpr uint8_t kSeStateNormal = 0;
constexpr uint8_t kSeStateHot = 5;
constexpr uint8_t kSeStatePressed = 6;
constexpr uint8_t kSeStateFocused = 7;
constexpr uint8_t kSeStateDisabled = 8;

// The stored names of an enumeration, in value order.
using SeEnumNames = std::vector<std::string_view>;
const SeEnumNames& AlignNames();
const SeEnumNames& KindNames();
const SeEnumNames& TextAlignNames();
const SeEnumNames& TextEffectNames();
const SeEnumNames& TileStyleNames();
const SeEnumNames& ActionNames();
const SeEnumNames& RollKindNames();
// The index of name in names (exact match), or nullopt.
std::optional<int> EnumValue(const SeEnumNames& names, std::string_view name);

// Equal after lower-casing both (ASCII letters; other bytes compare as they are).
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// ---- Colours ------------------------------------------------------------------------
//
// A framework colour value: 0x00BBGGRR, or a system colour 0xFF0000nn (nn = the system
// colour index), or clNone / clDefault.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGray = 0x808080;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clBtnShadow = 0xFF000010;
constexpr TColor clBtnHighlight = 0xFF000014;
constexpr TColor cl3DDkShadow = 0xFF000015;

// The colour's name ("clWhite", "clBtnFace" ...) when it has one.
std::optional<std::string_view> ColorName(TColor color);
std::optional<TColor> ColorFromName(std::string_view name);
// 0x00RRGGBB of a colour; system colours come from a fixed classic table so that
// drawing and hue shifting do not depend on the desktop's palette.
uint32_t ColorToRgb(TColor color);
// 0x00BBGGRR from 0x00RRGGBB.
TColor RgbToColor(uint32_t rgb);
QColor ToQColor(TColor color);

// The character set names a font may carry ("DEFAULT_CHARSET" = 1 ...).
std::optional<std::string_view> CharsetName(int charset);
std::optional<int> CharsetFromName(std::string_view name);

// ---- Fonts ---------------------------------------------------------------------------

constexpr int kFontBold = 1;
constexpr int kFontItalic = 2;
constexpr int kFontUnderline = 4;
constexpr int kFontStrikeOut = 8;

// A font as skin objects store it. Height is in pixels, negative for the character
// height (the stored convention); Style is a set of kFont* bits.
struct TSeFont {
  int Charset = 1;  // DEFAULT_CHARSET
  TColor Color = clWindowText;
  int Height = -11;
  std::string Name = "MS Sans Serif";
  int Style = 0;

  bool operator==(const TSeFont&) const = default;
  // A Qt font of the same family, pixel size and style.
  QFont ToQFont() const;
};

const SeEnumNames& FontStyleNames();  // fsBold, fsItalic, fsUnderline, fsStrikeOut

// Hue shift of one 0xAARRGGBB pixel by delta (255 = one full turn). The result is
// opaque (alpha 255).
uint32_t HueShiftPixel(uint32_t argb, int delta);
// Hue shift of a framework colour: resolved to red/green/blue, shifted, converted back.
TColor HueShiftColor(TColor color, int delta);
