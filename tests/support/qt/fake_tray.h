#pragma once

// A notification area in memory: records every add, modify and delete, keeps the
// icons that are present, and posts mouse messages to their windows as the real
// one does (pump the event loop to deliver them). Install it with
// platform::ScopedTray. GUI thread only.

#include <QImage>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/qt/tray_service.h"

class FakeTray : public platform::TrayService {
 public:
  // One NotifyIcon call. data.hIcon is cleared (it pointed into the caller);
  // image holds the icon's 16 x 16 picture at the time of the call (null when none).
  struct Call {
    uint32_t message = 0;
    platform::NotifyIconData data;
    QImage image;
    bool result = false;
  };

  bool NotifyIcon(uint32_t message, const platform::NotifyIconData& data) override;
  bool IsSystemTrayAvailable() override { return available; }

  // The icon of (window, id) as last added or changed; null when not present.
  const Call* Icon(platform::WindowHandle window, uint32_t id = 1) const;

  // Posts one mouse message to a present icon's window through its callback
  // message. False (and nothing posted) when the icon is absent, has no callback
  // message, or its window is gone.
  bool PostMouse(platform::WindowHandle window, uint32_t id, uint32_t mouse_message);
  // Posts the mouse messages of one desktop activation, as the real service does.
  bool Activate(platform::WindowHandle window, uint32_t id, platform::TrayActivation activation);

  std::vector<Call> calls;
  bool available = true;     // what IsSystemTrayAvailable answers
  bool force_error = false;  // every NotifyIcon fails and changes nothing

 private:
  std::map<std::pair<platform::WindowHandle, uint32_t>, Call> present_;
};
