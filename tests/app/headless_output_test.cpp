// Headless runs echo each log line to standard output as it is logged: a program that
// follows the output sees the line at once, not when the event loop next waits.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "form1_fixture.h"

namespace {

// A stream buffer that remembers what had been written at its last flush.
class FlushRecorder : public std::stringbuf {
 public:
  std::string flushed;

 protected:
  int sync() override {
    flushed = str();
    return 0;
  }
};

class HeadlessOutputTest : public form1_testing::Form1Test {};

TEST_F(HeadlessOutputTest, EachLogLineIsFlushedAsItIsLogged) {
  FlushRecorder buffer;
  std::ostream out(&buffer);
  options_.headless = true;
  app_ = std::make_unique<TimeServiceApp>(options_, out, err_);
  app_->Start();
  Form1().AppendLogLine("one");
  EXPECT_EQ(buffer.flushed, "one\n");
  Form1().AppendErrorLogLine("two");
  EXPECT_EQ(buffer.flushed, "one\ntwo\n");
  app_.reset();  // before the stream goes
}

}  // namespace
