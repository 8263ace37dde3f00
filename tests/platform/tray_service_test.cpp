/*
 * Tests the Qt tray service that follows a notify-icon interface. MouseMessagesFor turns each tray
 * activation into a down message followed by an up message. CutTrayTip trims tips to 63 characters
 * without splitting a UTF-8 sequence. RealTray creates and frees QSystemTrayIcon objects keyed by
 * window and identifier, and posts activations to the window's callback, which the fixture's
 * message window records until PumpMessages delivers them. ScopedTray swaps the process-wide tray
 * and puts back the previous one when it ends.
 */
#include "platform/qt/tray_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <string>
#include <tuple>
#include <vector>

#include "platform/qt/message_window.h"
#include "support/qt/widget_app.h"

namespace {

using platform::TrayActivation;

TEST(MouseMessagesFor, EachActivationGivesItsButtonMessagesInOrder) {
  struct Row {
    TrayActivation activation;
    std::vector<uint32_t> messages;
  };
  const std::vector<Row> rows = {
      {TrayActivation::kTrigger, {platform::kWmLButtonDown, platform::kWmLButtonUp}},
      // The first click of a double click came as a Trigger already.
      {TrayActivation::kDoubleClick, {platform::kWmLButtonDblClk, platform::kWmLButtonUp}},
      {TrayActivation::kContext, {platform::kWmRButtonDown, platform::kWmRButtonUp}},
      {TrayActivation::kMiddleClick, {platform::kWmMButtonDown, platform::kWmMButtonUp}},
  };
  for (const Row& row : rows) {
    // Vectors compare whole, so both the order and the number of messages must match.
    EXPECT_EQ(platform::MouseMessagesFor(row.activation), row.messages)
        << "activation " << static_cast<int>(row.activation);
  }
}

// Repeat("时", 70) gives 70 characters of three bytes each, 210 bytes, which tests counting by
// character.
std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(CutTrayTip, KeepsTheFirst63CharactersWithoutSplittingOne) {
  struct Row {
    const char* name;
    std::string hint;
    std::string tip;
  };
  // Limits count characters, not bytes: 62 ASCII characters plus 时间 keep 62 + 1 = 63, and 间 is
  // dropped whole. A sequence cut short at the end stays under the limit and passes through
  // unchanged.
  const std::vector<Row> rows = {
      {"empty", "", ""},
      {"short Chinese", "时间服务器", "时间服务器"},
      {"exactly 63", Repeat("a", 63), Repeat("a", 63)},
      {"64 ASCII", Repeat("a", 64), Repeat("a", 63)},
      {"70 Chinese", Repeat("时", 70), Repeat("时", 63)},
      {"Chinese after 62 ASCII", Repeat("a", 62) + "时间", Repeat("a", 62) + "时"},
      {"four-byte characters", Repeat("\xF0\x9F\x95\x90", 64), Repeat("\xF0\x9F\x95\x90", 63)},
      // Stray continuation bytes count one each, so a broken text cannot grow unbounded.
      {"stray continuation bytes", Repeat("\x80", 70), Repeat("\x80", 63)},
      {"truncated sequence at the end", "ab\xE6\x97", "ab\xE6\x97"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(platform::CutTrayTip(row.hint), row.tip) << row.name;
  }
}

// The real service on Qt's offscreen platform: icons are real QSystemTrayIcon
// objects (children of the application), even where no tray shows them.
class RealTrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing_support::EnsureWidgetApplication(); }

  RealTrayTest()
      : window_([this](uint32_t message, uintptr_t wparam, intptr_t lparam) {
          received_.emplace_back(message, wparam, lparam);
          return intptr_t{0};
        }) {
    data_.hWnd = window_.Handle();
    data_.uID = 1;
    // Without kNifMessage, no callback is posted, as NoMessagesWithoutACallbackMessage shows.
    data_.uFlags = platform::kNifMessage | platform::kNifIcon | platform::kNifTip;
    // Activations arrive with this as the message, uID 1 as wparam and the mouse message as
    // lparam.
    data_.uCallbackMessage = 0x800;
    QPixmap picture(16, 16);
    picture.fill(Qt::darkBlue);
    icon_ = QIcon(picture);
    // Points at the fixture's own icon, which lives as long as every call made here.
    data_.hIcon = &icon_;
    data_.szTip = "时间服务器";
  }

  // Deletes the icon, so no test leaves one behind; deleting an icon that was never added just
  // returns false.
  ~RealTrayTest() override { tray_->NotifyIcon(platform::kNimDelete, data_); }

  QSystemTrayIcon* QtIcon() {
    // Searches the application's children by object name, and gives null when no such icon exists.
    return QCoreApplication::instance()->findChild<QSystemTrayIcon*>("chronode-tray-1");
  }

  // Members are built in declaration order, so received_ exists before window_'s handler can write
  // to it, and window_ exists before the constructor reads its handle.
  platform::TrayService* tray_ = platform::RealTray();
  QIcon icon_;
  std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> received_;
  platform::MessageWindow window_;
  platform::NotifyIconData data_;
};

TEST_F(RealTrayTest, AddModifyDeleteFollowThePresenceOfTheIcon) {
  // Modify and delete both fail until the icon has been added.
  EXPECT_FALSE(tray_->NotifyIcon(platform::kNimModify, data_)) << "change before add";
  EXPECT_FALSE(tray_->NotifyIcon(platform::kNimDelete, data_)) << "delete before add";
  ASSERT_TRUE(tray_->NotifyIcon(platform::kNimAdd, data_));
  ASSERT_NE(QtIcon(), nullptr);
  EXPECT_EQ(QtIcon()->toolTip(), QString::fromUtf8("时间服务器"));

  EXPECT_FALSE(tray_->NotifyIcon(platform::kNimAdd, data_)) << "second add";
  data_.szTip = std::string(80, 'x');
  EXPECT_TRUE(tray_->NotifyIcon(platform::kNimModify, data_));
  // The 80-character tip is cut to 63 by the same rule CutTrayTip applies.
  EXPECT_EQ(QtIcon()->toolTip(), QString(63, 'x'));
  EXPECT_FALSE(tray_->NotifyIcon(7, data_)) << "unknown operation";

  // Another identifier of the same window is another icon.
  platform::NotifyIconData other = data_;
  other.uID = 2;
  // Identifier 2 was never added, so its delete fails and leaves icon 1 in place.
  EXPECT_FALSE(tray_->NotifyIcon(platform::kNimDelete, other));

  EXPECT_TRUE(tray_->NotifyIcon(platform::kNimDelete, data_));
  EXPECT_FALSE(tray_->NotifyIcon(platform::kNimDelete, data_));
  // Delete only schedules the Qt object's destruction, and running deferred deletes makes it go
  // away.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(QtIcon(), nullptr) << "the Qt icon is freed after delete";
}

TEST_F(RealTrayTest, ActivationsArePostedAsMouseMessagesOfTheCallback) {
  ASSERT_TRUE(tray_->NotifyIcon(platform::kNimAdd, data_));
  ASSERT_NE(QtIcon(), nullptr);
  emit QtIcon()->activated(QSystemTrayIcon::Trigger);
  emit QtIcon()->activated(QSystemTrayIcon::DoubleClick);
  emit QtIcon()->activated(QSystemTrayIcon::Context);
  // Emitting activated only queues the messages, and none arrive until the pump runs.
  EXPECT_TRUE(received_.empty()) << "messages are posted, not sent";
  platform::PumpMessages();

  using Message = std::tuple<uint32_t, uintptr_t, intptr_t>;
  // Each activation gives its pair of messages, in the order they were emitted.
  const std::vector<Message> expected = {
      {0x800, 1, platform::kWmLButtonDown},   {0x800, 1, platform::kWmLButtonUp},
      {0x800, 1, platform::kWmLButtonDblClk}, {0x800, 1, platform::kWmLButtonUp},
      {0x800, 1, platform::kWmRButtonDown},   {0x800, 1, platform::kWmRButtonUp},
  };
  EXPECT_EQ(received_, expected);
}

TEST_F(RealTrayTest, NoMessagesWithoutACallbackMessage) {
  // Same icon and tip but no kNifMessage, so activations post nothing.
  data_.uFlags = platform::kNifIcon | platform::kNifTip;
  ASSERT_TRUE(tray_->NotifyIcon(platform::kNimAdd, data_));
  ASSERT_NE(QtIcon(), nullptr);
  emit QtIcon()->activated(QSystemTrayIcon::Trigger);
  platform::PumpMessages();
  EXPECT_TRUE(received_.empty());
}

TEST(ScopedTray, ReplacesTheProcessTrayAndPutsItBack) {
  // Minimal trays, used here only for their addresses.
  struct NullTray : platform::TrayService {
    bool NotifyIcon(uint32_t, const platform::NotifyIconData&) override { return false; }
    bool IsSystemTrayAvailable() override { return true; }
  } outer, inner;
  EXPECT_EQ(platform::CurrentTray(), platform::RealTray());
  {
    platform::ScopedTray outer_guard(&outer);
    EXPECT_EQ(platform::CurrentTray(), &outer);
    {
      platform::ScopedTray inner_guard(&inner);
      EXPECT_EQ(platform::CurrentTray(), &inner);
    }
    // Guards nest: ending the inner one restores the outer tray, not the real one.
    EXPECT_EQ(platform::CurrentTray(), &outer);
  }
  // Once both guards have ended, the real tray is current again.
  EXPECT_EQ(platform::CurrentTray(), platform::RealTray());
}

}  // namespace
