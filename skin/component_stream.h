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

enum class SeValueType : uint8_t {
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
struct SeValue {
  SeValueType type = SeValueType::vaNull;
  int32_t integer = 0;
  std::string text;              // string, identifier or binary bytes
  std::vector<std::string> set;  // set members

  static SeValue Int(int32_t v) { return {SeValueType::vaInt32, v, {}, {}}; }
  static SeValue Ident(std::string v) { return {SeValueType::vaIdent, 0, std::move(v), {}}; }
  static SeValue String(std::string v) { return {SeValueType::vaString, 0, std::move(v), {}}; }
  static SeValue Bool(bool v) { return {v ? SeValueType::vaTrue : SeValueType::vaFalse, 0, {}, {}}; }
  static SeValue Binary(std::string v) { return {SeValueType::vaBinary, 0, std::move(v), {}}; }
  static SeValue Set(std::vector<std::string> v) { return {SeValueType::vaSet, 0, {}, std::move(v)}; }
  bool operator==(const SeValue&) const = default;
};

struct SeProperty {
  std::string name;  // dotted for nested objects: "Font.Height", "Bitmap.Name"
  SeValue value;
  bool operator==(const SeProperty&) const = default;
};

// One component of a stream with its properties and nested components.
struct SeComponent {
  std::string class_name;
  std::string name;
  std::vector<SeProperty> properties;
  std::vector<SeComponent> children;
  bool operator==(const SeComponent&) const = default;
};

// Nesting deeper than this is refused as malformed.
constexpr int kSeMaxComponentDepth = 32;

// Binary form. Reading throws ESkinError ("Invalid stream format" and others).
SeComponent ReadComponentBinary(std::string_view bytes);
std::string WriteComponentBinary(const SeComponent& component);

// Text form.
SeComponent ReadComponentText(std::string_view text);
std::string WriteComponentText(const SeComponent& component);
// Several components one after the other (a file of object descriptions).
std::vector<SeComponent> ReadComponentTextList(std::string_view text);

// Conversions between the two forms.
std::string ComponentTextToBinary(std::string_view text);
std::string ComponentBinaryToText(std::string_view bytes);
