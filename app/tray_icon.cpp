#include "app/tray_icon.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <climits>
#include <exception>

#include "app/tray_images.h"

TTrayIcon::TTrayIcon(QWidget* owner)
    : QObject(owner),
      owner_(owner),
      window_(std::make_unique<platform::MessageWindow>(
          [this](uint32_t message, uintptr_t wparam, intptr_t lparam) {
            return WindowProc(message, wparam, lparam);
          })),
      timer_(std::make_unique<QTimer>()) {
  icon_data_.cbSize = platform::kNotifyIconDataSize;
  icon_data_.hWnd = Window();
  icon_data_.uID = kTrayIconId;
  icon_data_.uFlags = kTrayIconFlags;
  icon_data_.uCallbackMessage = kTrayCallbackMessage;
  QObject::connect(timer_.get(), &QTimer::timeout, this, [this] {
    try {
      Tick();
    } catch (const std::exception& error) {
      platform::HandleException(error);
    }
  });
  if (owner_) {
    owner_->installEventFilter(this);
    hooked_ = true;
  }
}

TTrayIcon::~TTrayIcon() {
  RemoveTrayIcon();
  timer_->stop();
  if (hooked_ && owner_) owner_->removeEventFilter(this);
}

// ---- Properties --------------------------------------------------------------

void TTrayIcon::SetDesignPreview(bool value) {
  design_preview_ = value;
  previewing_ = true;
  if (value) {
    AddTrayIcon();
  } else {
    RemoveTrayIcon();
  }
  previewing_ = false;
}

void TTrayIcon::SetCycleIcons(bool value) {
  cycle_icons_ = value;
  if (value) cycle_position_ = 0;
  UpdateTimer();
}

void TTrayIcon::SetCycleInterval(uint32_t value) {
  cycle_interval_ = value;
  // A Qt timer holds a signed interval; longer waits are cut to the longest it has.
  timer_->setInterval(value > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(value));
  UpdateTimer();
}

void TTrayIcon::SetHint(const std::string& value) {
  hint_ = value;
  UpdateTrayIcon();
}

void TTrayIcon::SetShowHint(bool value) {
  show_hint_ = value;
  UpdateTrayIcon();
}

void TTrayIcon::SetIcon(const QIcon& value) {
  icon_ = value;
  UpdateTrayIcon();
}

void TTrayIcon::SetIconVisible(bool value) {
  if (value) {
    AddTrayIcon();
  } else {
    RemoveTrayIcon();
  }
}

// ---- The record ------------------------------------------------------------------

void TTrayIcon::FillRecord() {
  icon_data_.hIcon = &icon_;
  if (!hint_.empty() && show_hint_) {
    icon_data_.szTip = platform::CutTrayTip(hint_);
  } else {
    icon_data_.szTip.clear();
  }
}

bool TTrayIcon::Notify(uint32_t operation) {
  FillRecord();
  return platform::CurrentTray()->NotifyIcon(operation, icon_data_);
}

bool TTrayIcon::AddTrayIcon() {
  if (!previewing_) icon_visible_ = true;
  return Notify(platform::kNimAdd);
}

bool TTrayIcon::RemoveTrayIcon() {
  if (!previewing_) icon_visible_ = false;
  return Notify(platform::kNimDelete);
}

bool TTrayIcon::UpdateTrayIcon() { return Notify(platform::kNimModify); }

void TTrayIcon::Loaded() {
  if (icon_visible_) {
    AddTrayIcon();
  } else {
    RemoveTrayIcon();
  }
  if (StartMinimized) HideToTray();
  UpdateTrayIcon();
}

// ---- Hiding and restoring ----------------------------------------------------------

void TTrayIcon::HideToTray() {
  if (!owner_) return;
  if (platform::CurrentTray()->IsSystemTrayAvailable()) {
    owner_->hide();
  } else {
    // No notification area to come back from: keep the window reachable.
    owner_->showMinimized();
  }
}

void TTrayIcon::RestoreFromTray() {
  if (!owner_) return;
  owner_->setWindowState(owner_->windowState() & ~Qt::WindowMinimized);
  owner_->show();
  owner_->raise();
  owner_->activateWindow();
  if (!children_shown_) {
    // Child widgets that were never hidden on purpose come back with their window.
    for (QWidget* child : owner_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isHidden()) continue;
      child->show();
      for (QWidget* grandchild : child->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!grandchild->isHidden()) grandchild->show();
      }
    }
    children_shown_ = true;
  }
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == owner_ && event->type() == QEvent::WindowStateChange && owner_->isMinimized() &&
      MinimizeToTray) {
    // Qt shows the window after telling of the new state (showMinimized), so the hiding
    // runs once this event is over, through the hidden window's queue.
    platform::PostWindowTask(window_->Handle(), [this] {
      if (owner_ && owner_->isMinimized() && MinimizeToTray) DoMinimizeToTray();
    });
  }
  return false;  // the owner handles every event as before
}

void TTrayIcon::DoMinimizeToTray() {
  HideToTray();
  AddTrayIcon();
}

// ---- Animation ---------------------------------------------------------------------

void TTrayIcon::UpdateTimer() {
  // An interval of 0 means no steps, not a step on every pass of the event loop.
  const bool run = cycle_icons_ && cycle_interval_ != 0;
  if (!run) {
    timer_->stop();
  } else if (!timer_->isActive()) {
    timer_->start();
  }
}

void TTrayIcon::Tick() {
  if (!IconList || IconList->Count() == 0) return;
  // The list may have shrunk since the last step.
  if (cycle_position_ >= IconList->Count()) cycle_position_ = 0;
  icon_ = IconList->GetIcon(cycle_position_);
  const QPointer<TTrayIcon> alive(this);
  Cycle(cycle_position_);
  if (!alive) return;  // the handler freed the component
  UpdateTrayIcon();
  cycle_position_ = cycle_position_ < IconList->Count() - 1 ? cycle_position_ + 1 : 0;
}

// ---- Messages of the hidden window ----------------------------------------------------

intptr_t TTrayIcon::WindowProc(uint32_t message, uintptr_t /*wparam*/, intptr_t lparam) {
  if (message == kTrayCallbackMessage) {
    if (Enabled) HandleMouse(static_cast<uint32_t>(lparam));
    return 0;
  }
  if (message == platform::kWmQueryEndSession) return 1;  // never stand in the way of logging off
  return 0;
}

namespace {

TShiftState KeyShiftState() {
  const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
  TShiftState shift = 0;
  if (keys & Qt::ShiftModifier) shift |= ssShift;
  if (keys & Qt::AltModifier) shift |= ssAlt;
  if (keys & Qt::ControlModifier) shift |= ssCtrl;
  return shift;
}

}  // namespace

void TTrayIcon::HandleMouse(uint32_t mouse_message) {
  const QPoint cursor = QCursor::pos();
  const int x = cursor.x();
  const int y = cursor.y();
  const TShiftState keys = KeyShiftState();
  // A handler may free the component (closing its window); nothing of it is touched after.
  const QPointer<TTrayIcon> alive(this);
  switch (mouse_message) {
    case platform::kWmMouseMove:
      MouseMove(keys, x, y);
      break;
    case platform::kWmLButtonDown:
      MouseDown(mbLeft, keys | ssLeft, x, y);
      if (!alive) return;
      click_pending_ = true;
      if (LeftPopup) PopupAtCursor();
      break;
    case platform::kWmLButtonUp:
      if (click_pending_) {
        click_pending_ = false;
        Click();
        if (!alive) return;
      }
      MouseUp(mbLeft, keys | ssLeft, x, y);
      break;
    case platform::kWmLButtonDblClk:
      DblClick();
      if (!alive) return;
      if (MenuPopsUp() && !LeftPopup) {
        if (QAction* action = PopupMenu->defaultAction()) action->trigger();
      }
      break;
    case platform::kWmRButtonDown:
      MouseDown(mbRight, keys | ssRight, x, y);
      if (!alive) return;
      PopupAtCursor();
      break;
    case platform::kWmRButtonUp:
      MouseUp(mbRight, keys | ssRight, x, y);
      break;
    case platform::kWmMButtonDown:
      MouseDown(mbMiddle, keys | ssMiddle, x, y);
      break;
    case platform::kWmMButtonUp:
      MouseUp(mbMiddle, keys | ssMiddle, x, y);
      break;
    default:
      break;
  }
}

bool TTrayIcon::MenuPopsUp() const {
  if (!PopupMenu) return false;
  const QVariant auto_popup = PopupMenu->property(kAutoPopupProperty);
  return !auto_popup.isValid() || auto_popup.toBool();
}

void TTrayIcon::PopupAtCursor() {
  if (!MenuPopsUp()) return;
  const QPointer<TTrayIcon> alive(this);
  QCoreApplication::processEvents();
  // A handler run by the pump may have freed the component or cleared the menu.
  if (!alive || !PopupMenu) return;
  if (owner_) owner_->activateWindow();
  // Menu handlers can tell which component opened the menu.
  PopupMenu->setProperty(kPopupComponentProperty, QVariant::fromValue<QObject*>(this));
  // Qt closes a popup by itself when the pointer leaves it, so no message needs
  // posting to the window after it.
  PopupMenu->popup(QCursor::pos());
}

// ---- Event raisers ------------------------------------------------------------------

void TTrayIcon::Click() {
  if (OnClick) OnClick(this);
}

void TTrayIcon::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TTrayIcon::Cycle(int current) {
  if (OnCycle) OnCycle(this, current);
}

void TTrayIcon::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TTrayIcon::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TTrayIcon::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}
