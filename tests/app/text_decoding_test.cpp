// Network text made fit for the logs: the decoding order and the escapes.

#include "app/text_decoding.h"

#include <gtest/gtest.h>

namespace {

// One table row: a name that becomes the test's suffix, the raw bytes as received, and the text
// expected after decoding and escaping.
struct DecodingRow {
  const char* name;
  std::string bytes;
  std::string shown;
};

// Value-parameterised fixture: each DecodingRow becomes its own test case, named after row.name.
class DecodingTest : public ::testing::TestWithParam<DecodingRow> {};

TEST_P(DecodingTest, DecodesAndEscapes) {
  // Compares the whole decoded string, so one extra or missing escape fails the row.
  EXPECT_EQ(DecodeNetworkText(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DecodingTest,
    ::testing::Values(DecodingRow{"Ascii", "PC07", "PC07"}, DecodingRow{"Empty", "", ""},
                      DecodingRow{"Utf8", "计算机", "计算机"},
                      DecodingRow{"Gbk", "\xBC\xC6\xCB\xE3\xBB\xFA", "计算机"},
                      // Not UTF-8, not GB18030: every byte is kept as Latin-1.
                      DecodingRow{"Latin1", "caf\xE9\xFF", "café\xC3\xBF"},
                      DecodingRow{"TabKept", "a\tb", "a\tb"},
                      DecodingRow{"AsciiPunctuation", "pc-01.lan (x86_64) ~!@#$%^&*",
                                  "pc-01.lan (x86_64) ~!@#$%^&*"},
                      DecodingRow{"LineEnds", "a\r\nb", "a\\r\\nb"},
                      DecodingRow{"OtherControls",
                                  std::string("a\x01\x1B\x7F", 4) + std::string(1, '\0'),
                                  "a\\x01\\x1B\\x7F\\x00"},
                      DecodingRow{"C1Control", "a\xC2\x85", "a\\u0085"}),
    [](const ::testing::TestParamInfo<DecodingRow>& info) { return info.param.name; });

}  // namespace
