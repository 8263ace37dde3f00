#pragma once

// The component stream in which skin objects travel, in its binary form ("TPF0",
// class name, object name, properties, children) and its text form
// ("object Name: TClass" ... "end"), and the conversions between them.
//
// Every reader here takes untrusted bytes: lengths are checked against what is there,
// nesting is limited, and a malformed stream throws ESkinError; nothing else escapes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "skin/skin_types.h"

enum class SeStreamValueType : uint8_t {
  vaNull = 0,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaSet = 11,
  vaLString = 12,
};

// One property value. Integers of every width read as vaInt32 and strings of either
// kind as vaString: the writer picks the smallest form that holds the value.
struct SeStreamValue {
  SeStreamValueType type = SeStreamValueType::vaNull;
  int32_t integer = 0;
  std::string text;              // string, identifier or binary bytes
  std::vector<std::string> set;  // set members

  static SeStreamValue Int(int32_t v) { return {SeStreamValueType::vaInt32, v, {}, {}}; }
  static SeStreamValue Ident(std::string v) { return {SeStreamValueType::vaIdent, 0, std::move(v), {}}; }
  static SeStreamValue String(std::string v) { return {SeStreamValueType::vaString, 0, std::move(v), {}}; }
  static SeStreamValue Bool(bool v) { return {v ? SeStreamValueType::vaTrue : SeStreamValueType::vaFalse, 0, {}, {}}; }
  static SeStreamValue Binary(std::string v) { return {SeStreamValueType::vaBinary, 0, std::move(v), {}}; }
  static SeStreamValue Set(std::vector<std::string> v) { return {SeStreamValueType::vaSet, 0, {}, std::move(v)}; }
  bool operator==(const SeStreamValue&) const = default;
};

struct SeStreamProperty {
  std::string name;  // dotted for nested objects: "Font.Height", "Bitmap.Name"
  SeStreamValue value;
  bool operator==(const SeStreamProperty&) const = default;
};

// One component of a stream with its properties and nested components.
struct SeStreamComponent {
  std::string class_name;
  std::string name;
  std::vector<SeStreamProperty> properties;
  std::vector<SeStreamComponent> children;
  bool operator==(const SeStreamComponent&) const = default;
};

// Nesting deeper than this is refused as malformed.
constexpr int kSeMaxComponentDepth = 32;

// Binary form. Reading throws ESkinError ("Invalid stream format" and others).
SeStreamComponent ReadComponentBinary(std::string_view bytes);
std::string WriteComponentBinary(const SeStreamComponent& component);

// Text form.
SeStreamComponent ReadComponentText(std::string_view text);
std::string WriteComponentText(const SeStreamComponent& component);
// Several components one after the other (a file of object descriptions).
std::vector<SeStreamComponent> ReadComponentTextList(std::string_view text);

// Conversions between the two forms.
std::string ComponentTextToBinary(std::string_view text);
std::string ComponentBinaryToText(std::string_view bytes);
