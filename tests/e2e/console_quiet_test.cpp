// Standard error of a headless run carries the program's own messages only: Qt's
// remarks about the offscreen platform and a missing XDG_RUNTIME_DIR stay off it.

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/e2e_process.h"

namespace {

using testing_support::ChronodeProcess;
using testing_support::TempDir;

TEST(ConsoleQuietTest, QtRemarksStayOffStandardError) {
  // As under a service manager or su: no runtime folder in the environment.
  unsetenv("XDG_RUNTIME_DIR");
  TempDir dir;
  ChronodeProcess program(dir.Path());
  program.Send("显示");  // raising a window the offscreen platform cannot raise
  program.Send("隐藏窗体");
  program.Send("显示");
  program.Send("end-marker");
  ASSERT_TRUE(program.WaitForError("unknown command: end-marker")) << program.Error();
  const std::string& error = program.Error();
  EXPECT_EQ(error.find("raise()"), std::string::npos) << error;
  EXPECT_EQ(error.find("XDG_RUNTIME_DIR"), std::string::npos) << error;
  EXPECT_EQ(error.find("QStandardPaths"), std::string::npos) << error;
}

}  // namespace
