// The default error display: the period rule, no stacked boxes, headless output,
// and the handler wrapper.

#include "app/error_display.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <sstream>
#include <stdexcept>

#include "net/id_exception.h"
#include "support/qt/widget_app.h"

namespace {

// message is passed to MessageForDisplay; shown is the exact text expected back.
struct PeriodRow {
  const char* message;
  const char* shown;
};

class PeriodRuleTest : public ::testing::TestWithParam<PeriodRow> {};

// The rows pin the rule: a period is added only when the last byte sorts after '.'. So ')', '!',
// '-' and '.' itself leave the text alone, while '/', letters and the last byte of a multi-byte
// character get one. Empty text stays empty.
TEST_P(PeriodRuleTest, AppendsAPeriodWhenTheLastCharacterSortsAfterIt) {
  EXPECT_EQ(MessageForDisplay(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PeriodRuleTest,
    ::testing::Values(PeriodRow{"Read Timeout", "Read Timeout."},
                      PeriodRow{"Connection Closed Gracefully.", "Connection Closed Gracefully."},
                      PeriodRow{"", ""},
                      PeriodRow{"List index out of bounds (-1)",
                                "List index out of bounds (-1)"},  // ')' sorts before,
                      PeriodRow{"'abc' is not a valid integer value",
                                "'abc' is not a valid integer value."},
                      PeriodRow{"wait...", "wait..."},
                      PeriodRow{"done!", "done!"},               // '!' sorts before '.'
                      PeriodRow{"a-", "a-"},                     // '-' sorts before '.'
                      PeriodRow{"file/", "file/."},              // '/' sorts after '.'
                      PeriodRow{"连接失败。", "连接失败。."}));  // any non-ASCII character

// display_ writes to err_ instead of standard error; err_ is declared first so it exists before
// display_ is built with it.
class ErrorDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::EnsureWidgetApplication(); }

  std::ostringstream err_;
  ErrorDisplay display_{err_};
  std::vector<std::string> boxes_;
  std::vector<std::string> nested_;
};

// The box callback calls Show twice while counting its depth. Those calls must go to OnNestedError
// and the error stream instead of opening a second box.
TEST_F(ErrorDisplayTest, ErrorsWhileABoxIsOpenDoNotOpenAnother) {
  int depth = 0;
  int max_depth = 0;
  display_.OnNestedError = [&](const std::string& text) { nested_.push_back(text); };
  display_.SetShowBox([&](const std::string&, const std::string& text) {
    boxes_.push_back(text);
    max_depth = std::max(max_depth, ++depth);
    // A timer firing inside the box's loop fails twice more.
    display_.Show("Read Timeout");
    display_.Show("Socket Error # 10061\r\nConnection refused.");
    --depth;
  });
  display_.Show("Host not found");
  EXPECT_EQ(max_depth, 1);
  EXPECT_EQ(boxes_, std::vector<std::string>{"Host not found."});
  // Nested messages get the period but keep their CRLF, while the stream receives the one-line
  // form.
  EXPECT_EQ(nested_, (std::vector<std::string>{"Read Timeout.",
                                               "Socket Error # 10061\r\nConnection refused."}));
  EXPECT_EQ(err_.str(), "Read Timeout.\nSocket Error # 10061 Connection refused.\n");
  EXPECT_FALSE(display_.BoxOpen());
  // Once the box is closed, the next error opens a box again.
  display_.SetShowBox([&](const std::string&, const std::string& text) { boxes_.push_back(text); });
  display_.Show("again");
  EXPECT_EQ(boxes_.back(), "again.");
}

TEST_F(ErrorDisplayTest, BoxIsTitledWithTheApplicationName) {
  // The box title is taken from the application name at the time Show runs.
  QCoreApplication::setApplicationName("chronode");
  std::string title;
  display_.SetShowBox([&](const std::string& t, const std::string&) { title = t; });
  display_.Show("x");
  EXPECT_EQ(title, "chronode");
}

// Even a throwing box must clear the open flag; otherwise later errors would be treated as nested,
// as in the first test.
TEST_F(ErrorDisplayTest, BoxStateIsClearedWhenTheBoxThrows) {
  display_.SetShowBox(
      [](const std::string&, const std::string&) { throw std::runtime_error("x"); });
  EXPECT_THROW(display_.Show("first"), std::runtime_error);
  EXPECT_FALSE(display_.BoxOpen());
}

// With headless on, the box callback is never called and every message, period rule applied, goes
// to the stream.
TEST_F(ErrorDisplayTest, HeadlessWritesEveryErrorToStandardError) {
  display_.SetHeadless(true);
  display_.SetShowBox([&](const std::string&, const std::string& text) { boxes_.push_back(text); });
  display_.Show("Read Timeout");
  display_.Show("Host not found.");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(err_.str(), "Read Timeout.\nHost not found.\n");
}

// Uses the process-wide DefaultErrorDisplay, so the box is reset to null at the end. Each message
// goes through the period rule: "stoi" gains one, while the already-ended message does not. A
// non-standard throw shows a fixed text, and every call returns normally, so the last one still
// runs.
TEST(RunGuardedTest, ShowsWhatEscapesAndGoesOn) {
  testing_support::EnsureWidgetApplication();
  std::vector<std::string> boxes;
  // Headless is switched off so the messages reach the box callback rather than standard error.
  DefaultErrorDisplay().SetHeadless(false);
  DefaultErrorDisplay().SetShowBox(
      [&](const std::string&, const std::string& text) { boxes.push_back(text); });
  bool ran_after = false;
  RunGuarded([] { throw EIdException("Connection Closed Gracefully."); });
  RunGuarded([] { throw std::runtime_error("stoi"); });
  RunGuarded([] { throw 42; });
  RunGuarded([&] { ran_after = true; });
  DefaultErrorDisplay().SetShowBox(nullptr);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Connection Closed Gracefully.", "stoi.",
                                             "Unknown exception."}));
  EXPECT_TRUE(ran_after);
}

}  // namespace
