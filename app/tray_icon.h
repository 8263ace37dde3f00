#pragma once

// TTrayIcon: one icon in the notification area for a window. Shows a tip,
// animates through an image list, turns mouse actions on the icon into events,
// opens a popup menu at the cursor, and hides the window to the tray or brings
// it back. Where the desktop has no notification area, hiding minimises the
// window instead, so that it can always be brought back; the component keeps its
// record and state all the same.
//
// Threading: GUI thread only. The notification area is platform::CurrentTray(),
// read at every call. Mouse actions arrive as posted messages at the component's
// hidden window. An exception that leaves an event handler goes to
// platform::HandleException and the component carries on.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/qt/message_window.h"
#include "platform/qt/tray_service.h"

class QEvent;
class QMenu;
class QTimer;
class QWidget;
class TImageList;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// A set of TShiftStateFlag bits.
using TShiftState = uint32_t;
enum TShiftStateFlag : uint32_t {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
};

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TMouseEvent =
    std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(QObject* Sender, TShiftState Shift, int X, int Y)>;
using TCycleEvent = std::function<void(QObject* Sender, int Current)>;

// The record's fixed fields: the icon's identifier, what is valid, and the
// message that carries mouse actions back (WM_USER + 0x400).
constexpr uint32_t kTrayIconId = 1;
constexpr uint32_t kTrayIconFlags = platform::kNifMessage | platform::kNifIcon | platform::kNifTip;
constexpr uint32_t kTrayCallbackMessage = 0x800;

// A QMenu opens by itself on the icon unless this dynamic property is false.
constexpr char kAutoPopupProperty[] = "AutoPopup";
// Set on the menu when the component opens it: the component, as a QObject*.
constexpr char kPopupComponentProperty[] = "PopupComponent";

class TTrayIcon : public QObject {
 public:
  // owner: the window that is hidden and restored and whose minimising hides it
  // to the tray (may be null). The component becomes owner's child, and must not
  // outlive the QApplication. The icon enters the tray only at Loaded().
  explicit TTrayIcon(QWidget* owner);
  // Removes the icon from the tray and unhooks the owner.
  ~TTrayIcon() override;
  TTrayIcon(const TTrayIcon&) = delete;
  TTrayIcon& operator=(const TTrayIcon&) = delete;

  // ---- Properties ----
  bool DesignPreview() const { return design_preview_; }
  // Adds (true) or removes the icon without changing IconVisible.
  void SetDesignPreview(bool value);

  TImageList* IconList = nullptr;  // images of the animation (not owned)

  bool CycleIcons() const { return cycle_icons_; }
  // true restarts the animation at image 0; the timer runs while this is true
  // and CycleInterval is not 0.
  void SetCycleIcons(bool value);

  uint32_t CycleInterval() const { return cycle_interval_; }
  // Milliseconds between steps (0 stops the steps; above 2^31 - 1 waits 2^31 - 1).
  void SetCycleInterval(uint32_t value);

  bool Enabled = true;  // mouse actions on the icon are handled

  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& value);  // UTF-8; updates the tray

  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool value);  // updates the tray

  const QIcon& Icon() const { return icon_; }
  void SetIcon(const QIcon& value);  // updates the tray

  bool IconVisible() const { return icon_visible_; }
  void SetIconVisible(bool value);  // adds or removes the icon

  QPointer<QMenu> PopupMenu;    // opened by the right button (not owned; cleared when freed)
  bool LeftPopup = false;       // the left button opens the menu too
  bool StartMinimized = false;  // Loaded() hides the owner; the program must not show it
  bool MinimizeToTray = false;  // minimising the owner hides it to the tray

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TCycleEvent OnCycle;

  // ---- Operations ----
  // The owner has created all its components: puts the icon in the tray or takes
  // it out according to IconVisible, hides the owner when StartMinimized, then
  // updates the icon.
  void Loaded();

  // Each fills the record and passes it to the tray; true when the tray accepted
  // it. Add and remove also set IconVisible, except while a preview is switched.
  virtual bool AddTrayIcon();
  virtual bool RemoveTrayIcon();
  virtual bool UpdateTrayIcon();

  // Hides the owner; the icon stays. Without a notification area the owner is
  // minimised instead.
  void HideToTray();
  // Shows the owner again in its normal state; the first call also shows the
  // owner's child widgets (and theirs) that were not explicitly hidden.
  void RestoreFromTray();

  // ---- Inspection ----
  // The record as last filled for the tray.
  const platform::NotifyIconData& IconData() const { return icon_data_; }
  // The hidden window named by the record (receives the callback messages).
  platform::WindowHandle Window() const { return window_->Handle(); }
  // The animation timer (owned; its interval follows CycleInterval).
  const QTimer* CycleTimer() const { return timer_.get(); }
  bool ChildrenShown() const { return children_shown_; }

 protected:
  // Event raisers, overridable: each calls its event when assigned.
  virtual void Click();
  virtual void DblClick();
  virtual void Cycle(int current);
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  // The owner was minimised with MinimizeToTray set: hide to tray, then add the icon.
  virtual void DoMinimizeToTray();

  // The minimise hook on the owner.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam);
  void HandleMouse(uint32_t mouse_message);
  bool Notify(uint32_t operation);
  void FillRecord();
  void PopupAtCursor();
  bool MenuPopsUp() const;
  void Tick();
  void UpdateTimer();

  QPointer<QWidget> owner_;
  std::unique_ptr<platform::MessageWindow> window_;
  std::unique_ptr<QTimer> timer_;
  platform::NotifyIconData icon_data_;

  bool design_preview_ = false;
  bool cycle_icons_ = false;
  uint32_t cycle_interval_ = 0;
  std::string hint_;
  bool show_hint_ = false;
  QIcon icon_;
  bool icon_visible_ = true;

  int cycle_position_ = 0;      // image shown at the next step
  bool click_pending_ = false;  // a left press waits for its release
  bool children_shown_ = false;
  bool previewing_ = false;  // a design preview is being switched
  bool hooked_ = false;
};
