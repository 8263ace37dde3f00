// Numbered replies: codes, wire format, parsing and the reply collection.

#include "net/rfc_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the format table: a numeric code, the reply's text lines, and the exact bytes
// FormattedReply must give for them.
struct FormatRow {
  int code;
  std::vector<std::string> lines;
  std::string wire;
};

class ReplyFormatTest : public testing::TestWithParam<FormatRow> {};

TEST_P(ReplyFormatTest, FormatsAsOnTheWire) {
  TIdRFCReply reply;
  reply.SetNumericCode(GetParam().code);
  reply.Text = GetParam().lines;
  EXPECT_EQ(reply.FormattedReply(), GetParam().wire);
}

// Several lines put a hyphen after the code on every line but the last, which gets a space. One
// line gets a space. No text leaves the bare code. Code 0 writes the lines with no code at all,
// and with neither code nor text the output is empty.
INSTANTIATE_TEST_SUITE_P(Rows, ReplyFormatTest,
                         testing::Values(FormatRow{220, {"a", "b"}, "220-a\r\n220 b\r\n"},
                                         FormatRow{220, {"ready"}, "220 ready\r\n"},
                                         FormatRow{421, {}, "421\r\n"},
                                         FormatRow{0, {"x", "y"}, "x\r\ny\r\n"},
                                         FormatRow{0, {}, ""}));

// A numeric code sets the text form, and a text code that is not a number reads back as 0. Setting
// 0 keeps the text code, and IsSet is true once either a code or some text exists.
TEST(ReplyTest, CodesFollowEachOther) {
  TIdRFCReply reply;
  EXPECT_FALSE(reply.IsSet());
  reply.SetNumericCode(250);
  EXPECT_EQ(reply.TextCode(), "250");
  EXPECT_TRUE(reply.IsSet());
  reply.SetTextCode("331");
  EXPECT_EQ(reply.NumericCode(), 331);
  reply.SetTextCode("+OK");
  EXPECT_EQ(reply.NumericCode(), 0) << "a non-numeric text code has code 0";
  reply.SetNumericCode(0);
  EXPECT_EQ(reply.TextCode(), "+OK") << "code 0 leaves the text code";
  reply.SetTextCode("");
  EXPECT_EQ(reply.NumericCode(), 0);
  EXPECT_FALSE(reply.IsSet());
  reply.Text = {"only text"};
  EXPECT_TRUE(reply.IsSet());
}

TEST(ReplyTest, ParsesReceivedLines) {
  TIdRFCReply reply;
  reply.Text = {"stale"};
  // Parsing replaces the earlier "stale" text rather than appending to it, and strips each line's
  // code and separator.
  reply.ParseLines({"250-first", "250-second", "250 last"});
  EXPECT_EQ(reply.NumericCode(), 250);
  EXPECT_EQ(reply.TextCode(), "250");
  EXPECT_EQ(reply.Text, (std::vector<std::string>{"first", "second", "last"}));
  // A line that holds only a code gives one empty text line, not an empty list.
  reply.ParseLines({"421"});
  EXPECT_EQ(reply.NumericCode(), 421);
  EXPECT_EQ(reply.Text, (std::vector<std::string>{""}));
}

// When Add repeats a code, the first entry is kept. FindByNumber returns null for an absent code.
// UpdateReplyText fills in the stored text only for a reply that has none of its own.
TEST(ReplyTest, CollectionFillsMissingText) {
  TIdRFCReplies replies;
  replies.Add(220, {"ready"});
  replies.Add(220, {"second of the same code"});
  replies.Add(500, {"unknown"});
  ASSERT_NE(replies.FindByNumber(220), nullptr);
  EXPECT_EQ(replies.FindByNumber(220)->Text.front(), "ready");
  EXPECT_EQ(replies.FindByNumber(404), nullptr);

  TIdRFCReply greeting;
  greeting.SetNumericCode(220);
  replies.UpdateReplyText(greeting);
  EXPECT_EQ(greeting.FormattedReply(), "220 ready\r\n");

  TIdRFCReply own;
  own.SetNumericCode(500);
  own.Text = {"mine"};
  replies.UpdateReplyText(own);
  EXPECT_EQ(own.Text, (std::vector<std::string>{"mine"}));
}

}  // namespace
