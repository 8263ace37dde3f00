#pragma once

// The notification area (system tray) behind one seam. An icon is known by the
// pair (window, identifier) of its record; mouse actions on it come back to that
// window as the record's callback message with the mouse message in lparam.
//
// Threading: GUI thread only. The real service needs a QApplication; it posts the
// callback messages (platform::PostWindowMessage), so they arrive in order through
// the event loop, and a window that is gone by then simply misses them.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/qt/message_window.h"

class QIcon;

namespace platform {

// Window messages that the notification area sends as lparam of the callback.
constexpr uint32_t kWmNull = 0x0000;
constexpr uint32_t kWmQueryEndSession = 0x0011;
constexpr uint32_t kWmMouseMove = 0x0200;
constexpr uint32_t kWmLButtonDown = 0x0201;
constexpr uint32_t kWmLButtonUp = 0x0202;
constexpr uint32_t kWmLButtonDblClk = 0x0203;
constexpr uint32_t kWmRButtonDown = 0x0204;
constexpr uint32_t kWmRButtonUp = 0x0205;
constexpr uint32_t kWmRButtonDblClk = 0x0206;
constexpr uint32_t kWmMButtonDown = 0x0207;
constexpr uint32_t kWmMButtonUp = 0x0208;
constexpr uint32_t kWmMButtonDblClk = 0x0209;

// NotifyIcon operations.
constexpr uint32_t kNimAdd = 0;
constexpr uint32_t kNimModify = 1;
constexpr uint32_t kNimDelete = 2;

// Which fields of the record are valid.
constexpr uint32_t kNifMessage = 0x1;
constexpr uint32_t kNifIcon = 0x2;
constexpr uint32_t kNifTip = 0x4;

constexpr uint32_t kNotifyIconDataSize = 88;  // the record's classic size field
constexpr int kTrayTipMaxChars = 63;          // the tip holds 63 characters and a terminator

// The notification record of one icon.
struct NotifyIconData {
  uint32_t cbSize = kNotifyIconDataSize;
  WindowHandle hWnd = kNoWindow;  // receives the callback messages
  uint32_t uID = 0;               // identifier of the icon for this window
  uint32_t uFlags = 0;            // kNif* bits: which of the fields below are valid
  uint32_t uCallbackMessage = 0;
  const QIcon* hIcon = nullptr;  // read during the call only; null = no image
  std::string szTip;             // UTF-8; empty = no tip; longer than 63 characters is cut
};

// What the desktop reports about a click on an icon (Qt's activation reasons).
enum class TrayActivation { kTrigger, kDoubleClick, kContext, kMiddleClick };

// The mouse messages, in order, that one activation delivers. A double click
// arrives after the Trigger of its first click, so it gives double click + up.
std::vector<uint32_t> MouseMessagesFor(TrayActivation activation);

// hint cut to its first kTrayTipMaxChars characters (code points). A character is
// never split; a malformed sequence counts its bytes as characters.
std::string CutTrayTip(const std::string& hint);

class TrayService {
 public:
  virtual ~TrayService() = default;
  // Adds (kNimAdd), changes (kNimModify) or deletes (kNimDelete) the icon named by
  // (data.hWnd, data.uID), using the fields that data.uFlags marks valid. Mouse
  // actions on it are posted to data.hWnd as the callback message, wparam = the
  // identifier, lparam = the mouse message (none until kNifMessage is given). False
  // when the operation fails: adding an icon that exists, changing or deleting
  // one that does not, an unknown operation. An added icon stays until deleted.
  virtual bool NotifyIcon(uint32_t message, const NotifyIconData& data) = 0;
  // Whether a notification area exists now (none under a bare X server).
  virtual bool IsSystemTrayAvailable() = 0;
};

// The process-wide notification area: the real one (QSystemTrayIcon) unless
// replaced by a ScopedTray. Never null.
TrayService* CurrentTray();

// The real service (process lifetime).
TrayService* RealTray();

// Installs tray as the process-wide notification area for the guard's lifetime.
// Guards nest and must be destroyed in reverse order; tray must outlive the guard.
class ScopedTray {
 public:
  explicit ScopedTray(TrayService* tray);
  ~ScopedTray();
  ScopedTray(const ScopedTray&) = delete;
  ScopedTray& operator=(const ScopedTray&) = delete;

 private:
  TrayService* previous_;
};

}  // namespace platform
