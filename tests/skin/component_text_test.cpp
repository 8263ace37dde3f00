// The component text reader's value syntax: binary data in hex, quoted strings with
// character codes and continuations, and the malformed forms it must refuse.
#include <gtest/gtest.h>

#include <string>

#include "skin/component_stream.h"
#include "skin/skin_types.h"

namespace {

struct ValueRow {
  const char* label;
  std::string value_text;  // what stands after "X = "
  SeStreamValue expected;
};

class ComponentTextValueTest : public ::testing::TestWithParam<ValueRow> {};

TEST_P(ComponentTextValueTest, ReadsTheValue) {
  const ValueRow& row = GetParam();
  const std::string text = "object A: TSeSkinObject\n  X = " + row.value_text + "\nend\n";
  const SeStreamComponent c = ReadComponentText(text);
  ASSERT_EQ(c.properties.size(), 1u);
  EXPECT_EQ(c.properties[0].value, row.expected);
  // And the binary form of the same text reads back to the same component.
  EXPECT_EQ(ReadComponentBinary(ComponentTextToBinary(text)), c);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ComponentTextValueTest,
    ::testing::Values(
        ValueRow{"hex_one_line", "{0A0B0C}", SeStreamValue::Binary("\x0A\x0B\x0C")},
        ValueRow{"hex_lower_case", "{ff7f}", SeStreamValue::Binary("\xFF\x7F")},
        ValueRow{"hex_split_by_line_end", "{\n    0A0\n    B0C}",
                 SeStreamValue::Binary("\x0A\x0B\x0C")},
        ValueRow{"hex_split_by_spaces", "{0A 0B  0C}", SeStreamValue::Binary("\x0A\x0B\x0C")},
        ValueRow{"hex_empty", "{}", SeStreamValue::Binary("")},
        ValueRow{"string_doubled_quote", "'it''s'", SeStreamValue::String("it's")},
        ValueRow{"string_codes_and_plus", "'a'#13#10 +\n    'b'",
                 SeStreamValue::String("a\r\nb")},
        ValueRow{"string_empty", "''", SeStreamValue::String("")}),
    [](const ::testing::TestParamInfo<ValueRow>& info) { return std::string(info.param.label); });

class ComponentTextRefusalTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ComponentTextRefusalTest, RefusesTheMalformedValue) {
  const std::string text = "object A: TSeSkinObject\n  X = " + GetParam() + "\nend\n";
  EXPECT_THROW(ReadComponentText(text), ESkinError) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Malformed, ComponentTextRefusalTest,
                         ::testing::Values("{0A0}",        // odd number of digits
                                           "{0G}",         // not a hex digit
                                           "{0A0B",        // no closing brace
                                           "'abc\ndef'"));  // line end inside a string

}  // namespace
