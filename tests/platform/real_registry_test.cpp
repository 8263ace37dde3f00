/*
 * Checks RealRegistry's mapping of the run key onto XDG autostart folders: writing a value makes a
 * desktop entry whose Exec line holds the data, and reading parses it back. The fixture points
 * XDG_CONFIG_DIRS and XDG_CONFIG_HOME into a fresh temporary folder. The local-machine hive
 * therefore lands in root_/system/autostart and the current-user hive in root_/user/autostart.
 * Further cases pin down which key paths and value names are accepted, how the folders follow the
 * XDG variables, and how program paths are quoted and escaped on the Exec line.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/real_services.h"
#include "platform/xdg_autostart.h"
#include "support/fake_environment.h"

namespace {

namespace fs = std::filesystem;
using platform::RegistryHive;

// The only key path OpenKey accepts; OnlyTheRunKeyIsKept shows that case, a missing leading
// backslash and extra backslashes do not matter.
constexpr char kRunKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\run";

// Reads the whole file in binary so line endings compare exactly; a missing file yields an empty
// string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own XDG folders below a fresh temporary folder.
class RealRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "chronode-registry-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place, so pattern holds the created folder's
    // name afterwards.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    root_ = pattern;
    // The test folder comes first and /etc/xdg second; the expected paths show that only the first
    // entry is used for the system hive.
    environment_.Set("XDG_CONFIG_DIRS", (root_ / "system").string() + ":/etc/xdg");
    environment_.Set("XDG_CONFIG_HOME", (root_ / "user").string());
  }
  void TearDown() override {
    // root_ stays empty if SetUp failed before assigning it, which keeps remove_all off an empty
    // path.
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::unique_ptr<platform::RegistryKey> Open(RegistryHive hive, bool create = true) {
    return platform::RealRegistry()->OpenKey(hive, kRunKey, create);
  }

  fs::path root_;
  testing_support::ScopedEnvironment environment_;
};

TEST_F(RealRegistryTest, WritesAValueAsADesktopEntryInTheSystemAutostartFolder) {
  auto key = Open(RegistryHive::kLocalMachine);
  ASSERT_NE(nullptr, key);
  ASSERT_TRUE(key->WriteString("chronode", "/opt/chronode/bin/chronode"));
  // Exact expected text: the value name becomes Name and the file name, and the data is quoted on
  // the Exec line.
  EXPECT_EQ(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=chronode\n"
      "Exec=\"/opt/chronode/bin/chronode\"\n"
      "X-GNOME-Autostart-enabled=true\n",
      ReadFile(root_ / "system/autostart/chronode.desktop"));
  std::string data;
  ASSERT_TRUE(key->ReadString("chronode", &data));
  EXPECT_EQ("/opt/chronode/bin/chronode", data);
  EXPECT_FALSE(key->ReadString("other", &data));
}

TEST_F(RealRegistryTest, ASecondWriteReplacesTheEntryAndLeavesNoTemporaryFile) {
  auto key = Open(RegistryHive::kLocalMachine);
  ASSERT_NE(nullptr, key);
  ASSERT_TRUE(key->WriteString("chronode", "/old/chronode"));
  ASSERT_TRUE(key->WriteString("chronode", "/new/chronode"));
  std::string data;
  ASSERT_TRUE(Open(RegistryHive::kLocalMachine, false)->ReadString("chronode", &data));
  EXPECT_EQ("/new/chronode", data);
  int files = 0;
  // The folder must hold only the final file, so a write leaves no temporary file beside it.
  for (const auto& entry : fs::directory_iterator(root_ / "system/autostart")) {
    EXPECT_EQ("chronode.desktop", entry.path().filename()) << "left behind";
    ++files;
  }
  EXPECT_EQ(1, files);
  // Mode 0644: owner read and write, group and others read only.
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read,
            fs::status(root_ / "system/autostart/chronode.desktop").permissions());
}

TEST_F(RealRegistryTest, CurrentUserWritesToTheUserAutostartFolder) {
  auto key = Open(RegistryHive::kCurrentUser);
  ASSERT_NE(nullptr, key);
  ASSERT_TRUE(key->WriteString("chronode", "/usr/bin/chronode"));
  EXPECT_TRUE(fs::exists(root_ / "user/autostart/chronode.desktop"));
  // The user hive must not even create the system folder.
  EXPECT_FALSE(fs::exists(root_ / "system/autostart"));
}

TEST_F(RealRegistryTest, AMissingFolderOpensOnlyWhenCreated) {
  EXPECT_EQ(nullptr, Open(RegistryHive::kLocalMachine, false));
  EXPECT_NE(nullptr, Open(RegistryHive::kLocalMachine, true));
  EXPECT_NE(nullptr, Open(RegistryHive::kLocalMachine, false));
}

// A folder below a regular file can be neither made nor written, even by root.
TEST_F(RealRegistryTest, AnUnwritableFolderCannotBeOpened) {
  std::ofstream(root_ / "plain-file") << "not a folder";
  environment_.Set("XDG_CONFIG_DIRS", (root_ / "plain-file").string());
  environment_.Set("XDG_CONFIG_HOME", (root_ / "plain-file" / "config").string());
  // Both hives point below a regular file, so neither folder can be made; the user hive fails with
  // or without create.
  EXPECT_EQ(nullptr, Open(RegistryHive::kLocalMachine, true));
  EXPECT_EQ(nullptr, Open(RegistryHive::kCurrentUser, true));
  EXPECT_EQ(nullptr, Open(RegistryHive::kCurrentUser, false));
}

TEST_F(RealRegistryTest, OnlyTheRunKeyIsKept) {
  for (const char* path : {"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                           "\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN",
                           "\\\\software\\microsoft\\windows\\currentversion\\run\\"}) {
    EXPECT_NE(nullptr, platform::RealRegistry()->OpenKey(RegistryHive::kLocalMachine, path, true))
        << path;
  }
  for (const char* path : {"\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                           "\\Software\\chronode", "", "\\"}) {
    EXPECT_EQ(nullptr, platform::RealRegistry()->OpenKey(RegistryHive::kLocalMachine, path, true))
        << path;
  }
}

TEST_F(RealRegistryTest, NamesThatWouldLeaveTheFolderAreRefused) {
  auto key = Open(RegistryHive::kCurrentUser);
  ASSERT_NE(nullptr, key);
  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "../escape", "a/b", std::string("a\0b", 3)}) {
    EXPECT_FALSE(key->WriteString(name, "/bin/true")) << name;
  }
  EXPECT_FALSE(fs::exists(root_ / "user/escape.desktop"));
  // The folder exists because Open created it, and it must be empty after every refusal.
  EXPECT_EQ(fs::directory_iterator(root_ / "user/autostart"), fs::directory_iterator());
}

struct FolderRow {
  const char* name;
  const char* config_dirs;  // nullptr: unset
  const char* config_home;
  const char* home;
  const char* system_folder;
  const char* user_folder;
};

class AutostartFolderTest : public testing::TestWithParam<FolderRow> {};

TEST_P(AutostartFolderTest, FollowsTheXdgVariables) {
  const FolderRow& row = GetParam();
  testing_support::ScopedEnvironment environment;
  // A nullptr row value unsets the variable rather than setting it empty.
  auto set = [&](const char* name, const char* value) {
    if (value) {
      environment.Set(name, value);
    } else {
      environment.Unset(name);
    }
  };
  set("XDG_CONFIG_DIRS", row.config_dirs);
  set("XDG_CONFIG_HOME", row.config_home);
  set("HOME", row.home);
  EXPECT_EQ(row.system_folder, platform::AutostartFolder(RegistryHive::kLocalMachine));
  EXPECT_EQ(row.user_folder, platform::AutostartFolder(RegistryHive::kCurrentUser));
}

INSTANTIATE_TEST_SUITE_P(
    Environments, AutostartFolderTest,
    testing::Values(FolderRow{"Defaults", nullptr, nullptr, "/home/op", "/etc/xdg/autostart",
                              "/home/op/.config/autostart"},
                    FolderRow{"EmptyValues", "", "", "/home/op", "/etc/xdg/autostart",
                              "/home/op/.config/autostart"},
                    FolderRow{"FirstEntry", "/opt/xdg:/etc/xdg", "/cfg", "/home/op",
                              "/opt/xdg/autostart", "/cfg/autostart"},
                    FolderRow{"RelativeSkipped", "rel/xdg::/srv/xdg", "relative", "/home/op",
                              "/srv/xdg/autostart", "/home/op/.config/autostart"}),
    [](const testing::TestParamInfo<FolderRow>& info) { return info.param.name; });

// Program paths with every character the Exec line's quoting and escaping treat
// specially must come back unchanged.
class ExecQuotingTest : public testing::TestWithParam<const char*> {};

// A round trip through DesktopEntryText and DataFromDesktopEntry must return each path unchanged.
TEST_P(ExecQuotingTest, DataSurvivesTheDesktopEntry) {
  std::string data;
  ASSERT_TRUE(
      platform::DataFromDesktopEntry(platform::DesktopEntryText("chronode", GetParam()), &data));
  EXPECT_EQ(GetParam(), data);
}

INSTANTIATE_TEST_SUITE_P(Paths, ExecQuotingTest,
                         testing::Values("/usr/bin/chronode", "/opt/time service/chronode",
                                         "/opt/\"q\"/chronode", "/opt/$HOME/`x`/chronode",
                                         "C:\\Program Files\\chronode.exe", "/opt/100%/%f",
                                         "/opt/tab\there/new\nline", " leading space",
                                         "/opt/时间服务/chronode"));

TEST(ExecQuotingTest, QuotesAndEscapesForTheExecLine) {
  EXPECT_EQ("\"/opt/a b/c\"", platform::QuoteExecArgument("/opt/a b/c"));
  // Traced: each double quote, backquote, dollar sign and backslash gains a backslash in front,
  // each percent sign is doubled, and the whole is wrapped in double quotes.
  EXPECT_EQ("\"/x/\\\"\\`\\$\\\\/%%u\"", platform::QuoteExecArgument("/x/\"`$\\/%u"));
  // Backslashes are escaped once for the quoting and once more for the string value.
  EXPECT_NE(std::string::npos,
            platform::DesktopEntryText("n", "a\\b").find("Exec=\"a\\\\\\\\b\"\n"));
}

TEST(ExecQuotingTest, ReadsAnUnquotedExecLineWhole) {
  std::string data;
  // Executable=no must not be taken for Exec, spaces around the equals sign are allowed, an
  // unquoted value is read whole, and %% becomes %.
  ASSERT_TRUE(platform::DataFromDesktopEntry(
      "[Desktop Entry]\nType=Application\nExecutable=no\nExec = /usr/bin/chronode --x 100%%\n",
      &data));
  EXPECT_EQ("/usr/bin/chronode --x 100%", data);
  // Without a [Desktop Entry] group, the Exec line is not read and the call fails.
  EXPECT_FALSE(platform::DataFromDesktopEntry("[Other]\nExec=/bin/x\n", &data));
}

}  // namespace
