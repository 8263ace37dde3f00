/*
 * present_ maps (window, id) to the last successful add or modify. Every NotifyIcon call is
 * appended to calls whether it succeeded or not. PostMouse and Activate look the icon up in
 * present_ and post through platform::PostWindowMessage.
 */
#include "support/qt/fake_tray.h"

#include <QIcon>
#include <QPixmap>

bool FakeTray::NotifyIcon(uint32_t message, const platform::NotifyIconData& data) {
  Call call;
  call.message = message;
  call.data = data;
  // The pointer is cleared before storing, so no recorded Call keeps the caller's icon pointer.
  // Its picture is copied into image instead.
  call.data.hIcon = nullptr;
  if ((data.uFlags & platform::kNifIcon) && data.hIcon && !data.hIcon->isNull()) {
    call.image = data.hIcon->pixmap(16, 16).toImage();
  }
  const auto key = std::make_pair(data.hWnd, data.uID);
  auto it = present_.find(key);
  // Add succeeds only for a new key, and modify and delete succeed only for a present one. Any
  // other message leaves result false and present_ unchanged but is still recorded.
  if (force_error) {
    call.result = false;
  } else if (message == platform::kNimAdd) {
    call.result = it == present_.end();
    if (call.result) present_.emplace(key, call);
  } else if (message == platform::kNimModify) {
    call.result = it != present_.end();
    if (call.result) it->second = call;
  } else if (message == platform::kNimDelete) {
    call.result = it != present_.end();
    if (call.result) present_.erase(it);
  }
  calls.push_back(call);
  return call.result;
}

const FakeTray::Call* FakeTray::Icon(platform::WindowHandle window, uint32_t id) const {
  auto it = present_.find(std::make_pair(window, id));
  return it == present_.end() ? nullptr : &it->second;
}

bool FakeTray::PostMouse(platform::WindowHandle window, uint32_t id, uint32_t mouse_message) {
  const Call* icon = Icon(window, id);
  if (!icon || !(icon->data.uFlags & platform::kNifMessage)) return false;
  return platform::PostWindowMessage(window, icon->data.uCallbackMessage, id,
                                     static_cast<intptr_t>(mouse_message));
}

bool FakeTray::Activate(platform::WindowHandle window, uint32_t id,
                        platform::TrayActivation activation) {
  // Stops at the first post that fails, so earlier messages of the activation may already be
  // queued when this returns false.
  for (uint32_t mouse : platform::MouseMessagesFor(activation)) {
    if (!PostMouse(window, id, mouse)) return false;
  }
  return true;
}
