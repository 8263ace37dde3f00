/*
 * Puts the record-based NotifyIcon seam onto QSystemTrayIcon. QtTrayService keeps one entry per
 * (window, identifier) in a map. Adding creates and shows an icon, modifying applies the flagged
 * fields, and deleting hides the icon and defers its freeing. An activation is looked up by its
 * key, turned into mouse messages by MouseMessagesFor and posted to the window, so they arrive in
 * order through its queue. CurrentTray returns the service installed by a ScopedTray, or else the
 * single real one.
 */
#include "platform/qt/tray_service.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <map>
#include <utility>

namespace platform {

std::vector<uint32_t> MouseMessagesFor(TrayActivation activation) {
  switch (activation) {
    case TrayActivation::kTrigger:
      return {kWmLButtonDown, kWmLButtonUp};
    case TrayActivation::kDoubleClick:
      return {kWmLButtonDblClk, kWmLButtonUp};
    case TrayActivation::kContext:
      return {kWmRButtonDown, kWmRButtonUp};
    case TrayActivation::kMiddleClick:
      return {kWmMButtonDown, kWmMButtonUp};
  }
  return {};
}

std::string CutTrayTip(const std::string& hint) {
  size_t i = 0;
  int chars = 0;
  while (i < hint.size()) {
    // The limit is checked before each character is read, so a hint of exactly 63 characters
    // reaches the final return whole.
    if (chars == kTrayTipMaxChars) return hint.substr(0, i);
    // A lead byte tells how many continuation bytes (10xxxxxx) follow it.
    const auto lead = static_cast<unsigned char>(hint[i]);
    // UTF-8 lead bytes: below 0xC0 (ASCII or a stray continuation) gives 1, then 2, 3 or 4 bytes,
    // and anything from 0xF8 up gives 1.
    const size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    size_t next = i + 1;
    // Stops at the first byte that is not a continuation; example: 0xE4 followed by 'a' counts
    // 0xE4 as one character and 'a' as the next.
    while (next < i + length && next < hint.size() &&
           (static_cast<unsigned char>(hint[next]) & 0xC0) == 0x80) {
      ++next;
    }
    i = next;
    ++chars;
  }
  return hint;
}

namespace {

// One QSystemTrayIcon per (window, identifier). Activations become the mouse
// messages of the record's callback message, posted to the window.
class QtTrayService : public TrayService {
 public:
  bool NotifyIcon(uint32_t message, const NotifyIconData& data) override {
    const Key key{data.hWnd, data.uID};
    auto it = icons_.find(key);
    switch (message) {
      case kNimAdd: {
        // An entry whose QPointer is null lost its icon with the application, so it is replaced; a
        // live icon makes the add fail.
        if (it != icons_.end()) {
          if (it->second.icon) return false;
          icons_.erase(it);  // its application has gone
        }
        Entry entry;
        // Children of the application, so that none outlives it.
        entry.icon = new QSystemTrayIcon(QCoreApplication::instance());
        entry.icon->setObjectName(QStringLiteral("chronode-tray-%1").arg(data.uID));
        Apply(entry, data);
        QObject::connect(
            entry.icon, &QSystemTrayIcon::activated, entry.icon,
            [this, key](QSystemTrayIcon::ActivationReason reason) { Activated(key, reason); });
        entry.icon->show();
        icons_.emplace(key, std::move(entry));
        return true;
      }
      case kNimModify:
        if (it == icons_.end() || !it->second.icon) return false;
        Apply(it->second, data);
        return true;
      case kNimDelete:
        if (it == icons_.end()) return false;
        // A stale entry is dropped, but the delete still fails because no icon was shown.
        if (!it->second.icon) {
          icons_.erase(it);
          return false;
        }
        // The icon may be deleted from inside its own activation: let Qt free it later.
        it->second.icon->hide();
        // Disconnecting stops activations from posting for this key before the object is freed.
        it->second.icon->disconnect();
        it->second.icon->deleteLater();
        icons_.erase(it);
        return true;
      default:
        return false;
    }
  }

  bool IsSystemTrayAvailable() override { return QSystemTrayIcon::isSystemTrayAvailable(); }

 private:
  using Key = std::pair<WindowHandle, uint32_t>;
  struct Entry {
    QPointer<QSystemTrayIcon> icon;  // freed on delete, or with the application
    bool has_message = false;
    uint32_t callback_message = 0;
  };

  static void Apply(Entry& entry, const NotifyIconData& data) {
    // Without kNifMessage the earlier callback stays; until one is given, activations post
    // nothing.
    if (data.uFlags & kNifMessage) {
      entry.has_message = true;
      entry.callback_message = data.uCallbackMessage;
    }
    if (data.uFlags & kNifIcon) entry.icon->setIcon(data.hIcon ? *data.hIcon : QIcon());
    if (data.uFlags & kNifTip)
      entry.icon->setToolTip(QString::fromStdString(CutTrayTip(data.szTip)));
  }

  void Activated(const Key& key, QSystemTrayIcon::ActivationReason reason) {
    TrayActivation activation;
    switch (reason) {
      case QSystemTrayIcon::Trigger:
        activation = TrayActivation::kTrigger;
        break;
      case QSystemTrayIcon::DoubleClick:
        activation = TrayActivation::kDoubleClick;
        break;
      case QSystemTrayIcon::Context:
        activation = TrayActivation::kContext;
        break;
      case QSystemTrayIcon::MiddleClick:
        activation = TrayActivation::kMiddleClick;
        break;
      // Other reasons post nothing.
      default:
        return;
    }
    auto it = icons_.find(key);
    if (it == icons_.end() || !it->second.has_message) return;
    // Each mouse message is posted separately, with the identifier as wparam; example: a right
    // click posts the callback twice, with lparam 0x0204 and then 0x0205.
    for (uint32_t mouse : MouseMessagesFor(activation)) {
      PostWindowMessage(key.first, it->second.callback_message, key.second,
                        static_cast<intptr_t>(mouse));
    }
  }

  std::map<Key, Entry> icons_;
};

TrayService*& Installed() {
  static TrayService* tray = nullptr;
  return tray;
}

}  // namespace

TrayService* RealTray() {
  // Never destroyed: icons must not outlive the QApplication in a static destructor.
  static auto* real = new QtTrayService();
  return real;
}

TrayService* CurrentTray() {
  TrayService* tray = Installed();
  return tray ? tray : RealTray();
}

// Saves the current override (null when there is none), so nested guards restore it in reverse
// order.
ScopedTray::ScopedTray(TrayService* tray) : previous_(Installed()) { Installed() = tray; }

ScopedTray::~ScopedTray() { Installed() = previous_; }

}  // namespace platform
