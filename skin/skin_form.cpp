/*
 * Drives a top-level window from an event filter on its owner widget. TSeCustomForm keeps the
 * window state (normal, maximized, minimized, rolled up, in the tray) together with the geometry
 * and the state to return to, clamps sizes to Constraints, snaps moves to work-area edges, masks
 * the window to its region and plays a show animation. Properties set before Loaded are only
 * stored, and Loaded installs the filter and applies them. TSeSkinForm paints the frame from its
 * skin copy, turns the skin object under the mouse into a system move or resize or into a
 * caption-button action, and polls the cursor for hover effects.
 */
#include "skin/skin_form.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "platform/qt/tray_service.h"
#include "skin/skin_messages.h"
#include "skin/skin_object.h"
#include "skin/skin_status_bar.h"

namespace {

// Frames of the show animation go to the screen through this borderless window placed
// over the owner.
class AnimationOverlay : public QWidget {
 public:
  // A tool-tip-type window that takes neither focus nor mouse input, so the frames cover the owner
  // without taking activation or clicks.
  AnimationOverlay()
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // paintEvent draws the whole frame, so no background is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  QImage Frame;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, Frame);
  }
};

// Frame time of the timer-driven animation; the progress comes from measured time.
constexpr int kAnimationTickMs = 8;
constexpr int kHoverIntervalMs = 100;
constexpr int kTrayTipChars = 63;
// Least height a rolled-up window keeps when its client area starts higher.
constexpr int kRolledUpMinHeight = 20;

bool IsModal(const QWidget* w) { return w->isModal(); }

// Calls f on every object of the tree, depth first.
template <class F>
void ForEachObject(TSeSkinObject* o, F f) {
  if (o == nullptr) return;
  f(o);
  for (int i = 0; i < o->ChildCount(); ++i) ForEachObject(o->Child(i), f);
}

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

}  // namespace

// Snaps each axis on its own: the left (or top) edge goes to the area's when they are closer than
// size; otherwise the right (or bottom) edge, less the shadow, goes to the area's. Example: area
// 1024 wide, size 20, window x 910, width 110, shadow 10: the left edge is 910 away, the right
// edge at 1010 is 14 away, so x becomes 1024 - 100 = 924.
QRect Gravitate(const QRect& window, const QRect& area, int size, int shadow) {
  QRect r = window;
  const int right = window.x() + window.width() - shadow;
  const int bottom = window.y() + window.height() - shadow;
  const int area_right = area.x() + area.width();
  const int area_bottom = area.y() + area.height();
  if (std::abs(window.left() - area.left()) < size) {
    r.moveLeft(area.left());
  } else if (std::abs(right - area_right) < size) {
    r.moveLeft(area_right - (window.width() - shadow));
  }
  if (std::abs(window.top() - area.top()) < size) {
    r.moveTop(area.top());
  } else if (std::abs(bottom - area_bottom) < size) {
    r.moveTop(area_bottom - (window.height() - shadow));
  }
  return r;
}

// ---- TSeCustomForm ------------------------------------------------------------------------

TSeCustomForm::TSeCustomForm(QWidget* owner)
    : QObject(owner), Caption(owner->windowTitle().toStdString()), owner_(owner) {
  // The tray record's own message window; each component is one icon of it.
  static uint32_t next_tray_id = 1;
  // Each form gets its own icon id from a process-wide counter.
  tray_id_ = next_tray_id++;
  // Tray notifications arrive through this window's callback, which hands them to TrayMessage.
  tray_window_ = std::make_unique<platform::MessageWindow>(
      [this](uint32_t message, uintptr_t wparam, intptr_t lparam) {
        return TrayMessage(message, wparam, lparam);
      });
  const QSize min = owner->minimumSize(), max = owner->maximumSize();
  Constraints.MinWidth = min.width();
  Constraints.MinHeight = min.height();
  // Qt's unbounded maximum becomes 0, which MaximizeRect reads as no limit.
  Constraints.MaxWidth = max.width() >= QWIDGETSIZE_MAX ? 0 : max.width();
  Constraints.MaxHeight = max.height() >= QWIDGETSIZE_MAX ? 0 : max.height();
  animation_timer_.setInterval(kAnimationTickMs);
  connect(&animation_timer_, &QTimer::timeout, this, [this] { AnimationTick(); });
}

TSeCustomForm::~TSeCustomForm() {
  // The tray icon is removed while tray_window_ still exists.
  SetTrayIcon(false);
  animation_timer_.stop();
  // The overlay has no parent widget, so nothing else deletes it.
  if (overlay_) delete overlay_.data();
  if (owner_ != nullptr) owner_->removeEventFilter(this);
}

void TSeCustomForm::Loaded() {
  // From here on the filter sees the owner's events; before Loaded no paint, resize or move
  // handling runs.
  owner_->installEventFilter(this);
  loading_ = false;
  if (window_state_ != kwsNormal) {
    // The stored state applies once the window is up.
    const TSeWindowState stored = window_state_;
    // The state methods start from a normal window, and pending_state_ keeps SaveRestoreRect from
    // recording the geometry the window has at that moment.
    window_state_ = kwsNormal;
    pending_state_ = true;
    QTimer::singleShot(0, this, [this, stored] {
      SetWindowState(stored);
      pending_state_ = false;
    });
  } else {
    ApplyFrame();
  }
  if (OnCreate) OnCreate(this);
  // Applied after loading_ is cleared, because SetStayOnTop only records the value while loading.
  if (stay_on_top_) SetStayOnTop(true);
}

void TSeCustomForm::SetBorderStyle(TSeBorderStyle style) {
  border_style_ = style;
  if (!loading_) ApplyFrame();
}

void TSeCustomForm::SetStayOnTop(bool stay_on_top) {
  stay_on_top_ = stay_on_top;
  if (loading_) return;
  // A window that already has the wanted hint keeps its flags, so it is not hidden and shown
  // again.
  if (owner_->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == stay_on_top) return;
  const bool was_visible = owner_->isVisible();
  owner_->setWindowFlag(Qt::WindowStaysOnTopHint, stay_on_top);
  // Changing window flags hides a shown window: bring it back without activating it.
  if (was_visible) {
    owner_->setAttribute(Qt::WA_ShowWithoutActivating);
    owner_->show();
  }
}

void TSeCustomForm::SetWindowState(TSeWindowState state) {
  // While loading, the state is only stored; Loaded applies it.
  if (loading_) {
    window_state_ = state;
    return;
  }
  switch (state) {
    case kwsNormal:
      Restore();
      break;
    case kwsMaximized:
      Maximize();
      break;
    case kwsMinimized:
      Minimize();
      break;
    case kwsRollup:
      Rollup();
      break;
    case kwsTray:
      MinToTray();
      break;
  }
}

// The optional handler may clear allow to cancel the action; with no handler the action goes
// ahead.
bool TSeCustomForm::Ask(const ActionEvent& event) {
  bool allow = true;
  if (event) event(this, allow);
  return allow;
}

void TSeCustomForm::SaveRestoreRect() {
  // previous_state_ lets Restore return to the state held before this action; for example, a
  // maximized window that is minimized comes back maximized.
  previous_state_ = window_state_;
  if (window_state_ == kwsNormal && !pending_state_) restore_rect_ = owner_->geometry();
}

// Stay-on-top windows take a fixed 10000 by 10000 rectangle at the origin instead of the screen; a
// positive MaxWidth or MaxHeight then caps either kind.
QRect TSeCustomForm::MaximizeRect() const {
  QRect r;
  if (stay_on_top_) {
    r = QRect(0, 0, 10000, 10000);
  } else if (QScreen* screen = owner_->screen()) {
    r = screen->availableGeometry().intersected(screen->geometry());
  } else {
    r = owner_->geometry();
  }
  if (Constraints.MaxWidth > 0) r.setWidth(Constraints.MaxWidth);
  if (Constraints.MaxHeight > 0) r.setHeight(Constraints.MaxHeight);
  return r;
}

// Caps width and height at MaximizeRect's and keeps the position. Minimums apply only outside the
// minimized and rolled-up states. Example: 3000x50, with a largest size of 1920x1040 and MinHeight
// 100, gives 1920x100 when normal and 1920x50 when rolled up.
QRect TSeCustomForm::ClampBounds(const QRect& r) const {
  const QRect largest = MaximizeRect();
  QRect out = r;
  out.setWidth(std::min(out.width(), largest.width()));
  out.setHeight(std::min(out.height(), largest.height()));
  if (window_state_ != kwsMinimized && window_state_ != kwsRollup) {
    out.setWidth(std::max(out.width(), Constraints.MinWidth));
    out.setHeight(std::max(out.height(), Constraints.MinHeight));
  }
  return out;
}

void TSeCustomForm::Maximize() {
  if (!Ask(OnMaximize)) return;
  // A second maximize toggles back; Minimize, Rollup and MinToTray do the same.
  if (window_state_ == kwsMaximized) return Restore();
  SaveRestoreRect();
  window_state_ = kwsMaximized;
  owner_->setGeometry(MaximizeRect());
  owner_->update();
}

void TSeCustomForm::Minimize() {
  // A modal window is neither minimized nor sent to the tray.
  if (IsModal(owner_)) return;
  if (!Ask(OnMinimize)) return;
  if (window_state_ == kwsMinimized) return Restore();
  SaveRestoreRect();
  window_state_ = kwsMinimized;
  // The other windows are minimized and remembered, so Restore can bring them back.
  if (MinimizeApplication) MinimizeApplicationWindows();
  owner_->showMinimized();
}

void TSeCustomForm::MinimizeApplicationWindows() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Hidden and already minimized windows are left out, so Restore only reopens windows that this
    // call minimized.
    if (w == owner_ || !w->isVisible() || w->isMinimized()) continue;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) continue;
    w->showMinimized();
    // Guarded pointers: windows closed in the meantime are skipped on restore.
    minimized_windows_.emplace_back(w);
  }
}

void TSeCustomForm::UnminimizeApplicationWindows() {
  for (const QPointer<QWidget>& w : minimized_windows_) {
    if (w && w->isMinimized()) w->showNormal();
  }
  minimized_windows_.clear();
}

platform::WindowHandle TSeCustomForm::TrayWindow() const { return tray_window_->Handle(); }

void TSeCustomForm::SetTrayIcon(bool present) {
  // Asking for the state the icon already has does nothing.
  if (present == tray_icon_shown_ || tray_window_ == nullptr) return;
  platform::NotifyIconData data;
  data.hWnd = tray_window_->Handle();
  data.uID = tray_id_;
  if (present) {
    QIcon icon = owner_->windowIcon();
    if (icon.isNull()) icon = QApplication::windowIcon();
    data.uFlags = platform::kNifMessage | platform::kNifIcon | platform::kNifTip;
    data.uCallbackMessage = kTrayCallbackMessage;
    data.hIcon = &icon;
    data.szTip = tray_tip_;
    // The flag follows the tray's answer, so after a refused add it stays false and a later add is
    // tried again.
    tray_icon_shown_ = platform::CurrentTray()->NotifyIcon(platform::kNimAdd, data);
  } else {
    platform::CurrentTray()->NotifyIcon(platform::kNimDelete, data);
    tray_icon_shown_ = false;
  }
}

intptr_t TSeCustomForm::TrayMessage(uint32_t message, uintptr_t, intptr_t lparam) {
  // A click on the icon brings the window back from the tray.
  if (message == kTrayCallbackMessage && window_state_ == kwsTray &&
      (lparam == platform::kWmLButtonUp || lparam == platform::kWmLButtonDblClk)) {
    Restore();
  }
  return 0;
}

void TSeCustomForm::Rollup() {
  if (!Ask(OnRollup)) return;
  if (window_state_ == kwsRollup) return Restore();
  SaveRestoreRect();
  window_state_ = kwsRollup;
  // Rolled up, only the frame above the client area stays.
  const int height = std::max(ClientRect().top(), kRolledUpMinHeight);
  owner_->resize(owner_->width(), height);
}

void TSeCustomForm::MinToTray() {
  if (IsModal(owner_)) return;
  if (!Ask(OnMinToTray)) return;
  if (window_state_ == kwsTray) return Restore();
  SaveRestoreRect();
  window_state_ = kwsTray;
  // With MinimizeApplication the icon stands for the application, so its display name becomes the
  // tip; otherwise the window caption does.
  const QString tip = MinimizeApplication ? QGuiApplication::applicationDisplayName()
                                          : QString::fromStdString(Caption);
  tray_tip_ = tip.left(kTrayTipChars).toStdString();
  if (!platform::CurrentTray()->IsSystemTrayAvailable()) {
    // Nowhere to put the icon: minimised, the window can still be brought back.
    owner_->showMinimized();
    return;
  }
  if (MinimizeApplication) MinimizeApplicationWindows();
  owner_->hide();
  // The icon is added after the window is hidden; a click on it reaches Restore through
  // TrayMessage.
  SetTrayIcon(true);
}

// Chooses the way back from the current state and the one held before it, then records the current
// state as previous. Maximized after rolled-up returns to the rolled-up height at restore_rect_'s
// place. Minimized returns to maximized, rolled-up or the restore rectangle. Rolled-up returns to
// maximized when the window is as wide as MaximizeRect.
void TSeCustomForm::Restore() {
  const TSeWindowState current = window_state_;
  const TSeWindowState before = previous_state_;
  previous_state_ = current;
  auto normal = [this](const QRect& r) {
    window_state_ = kwsNormal;
    if (owner_->isMinimized()) owner_->showNormal();
    // An invalid rectangle, meaning none was saved, leaves the geometry alone.
    if (r.isValid()) owner_->setGeometry(r);
  };
  switch (current) {
    case kwsNormal:
      normal(restore_rect_);
      break;
    case kwsMaximized:
      if (before == kwsRollup) {
        window_state_ = kwsRollup;
        owner_->setGeometry(restore_rect_.x(), restore_rect_.y(), restore_rect_.width(),
                            std::max(ClientRect().top(), kRolledUpMinHeight));
      } else {
        normal(restore_rect_);
        if (before == kwsMinimized && !MinimizeApplication) Maximize();
      }
      break;
    case kwsMinimized:
      UnminimizeApplicationWindows();
      owner_->showNormal();
      if (before == kwsMaximized) {
        window_state_ = kwsMaximized;
        owner_->setGeometry(MaximizeRect());
      } else if (before == kwsRollup) {
        window_state_ = kwsRollup;
      } else {
        normal(restore_rect_);
      }
      break;
    case kwsRollup:
      // A rolled-up window that was maximized, or is full width, unrolls to maximized; otherwise
      // it keeps its current position and takes the saved size.
      if (MaximizeRect().width() == owner_->width() || before == kwsMaximized) {
        window_state_ = kwsMaximized;
        owner_->setGeometry(MaximizeRect());
      } else {
        normal(QRect(owner_->geometry().topLeft(), restore_rect_.size()));
      }
      break;
    case kwsTray:
      window_state_ = kwsNormal;
      SetTrayIcon(false);
      UnminimizeApplicationWindows();
      if (owner_->isMinimized()) owner_->showNormal();
      owner_->show();
      break;
  }
  owner_->update();
}

void TSeCustomForm::Close() {
  if (!Ask(OnClose)) return;
  owner_->close();
}

QRect TSeCustomForm::ClientRect() const { return owner_->rect(); }

QRegion TSeCustomForm::WindowRegion() {
  QRegion region(owner_->rect());
  // The shadow adds a copy of the window rectangle shifted down and right by Shadow.Size;
  // maximized windows have none. Example: 400x300 with Size 5 reaches 405x305.
  if (Shadow.Enabled && window_state_ != kwsMaximized) {
    region += region.translated(Shadow.Size, Shadow.Size);
  }
  return region;
}

TSeHitArea TSeCustomForm::HitTest(QPoint at) {
  // The size grip of a visible status bar is the bottom-right corner.
  for (auto* bar : owner_->findChildren<TSeCustomStatusBar*>()) {
    if (!bar->isVisible()) continue;
    const QRect grip = bar->GripRect().translated(bar->mapTo(owner_, QPoint(0, 0)));
    // The grip reports bottom-right sizing only for sizeable, non-maximized windows; otherwise the
    // point stays client.
    if (grip.contains(at) && Dragging.Sizeable && window_state_ != kwsMaximized) {
      return khtBottomRight;
    }
  }
  return khtClient;
}

void TSeCustomForm::ApplyFrame() {
  // Does nothing until the form is Active; TSeSkinForm sets Active in its constructor.
  if (!Active || owner_ == nullptr) return;
  // The client size as it was under the frame applied before.
  const QSize client = applied_client_.isValid() ? applied_client_ : owner_->size();
  // The frame is ours whenever the window has none of the system's.
  const QRect inner = ClientRect();
  const bool frameless = border_style_ == kbsNone || inner != owner_->rect();
  if (owner_->windowFlags().testFlag(Qt::FramelessWindowHint) != frameless) {
    // Setting or clearing the frameless flag hides a shown window, hence the show that follows.
    const bool was_visible = owner_->isVisible();
    owner_->setWindowFlag(Qt::FramelessWindowHint, frameless);
    if (was_visible) owner_->show();
  }
  const QSize now = inner.size();
  // Keeps the client size across a frame change by growing the window by the difference. Example:
  // the client was 800x600 and the new frame leaves 780x570, so the window grows by 20x30.
  if (now != client) {
    owner_->resize(owner_->width() + client.width() - now.width(),
                   owner_->height() + client.height() - now.height());
  }
  const QRect placed = ClientRect();
  applied_client_ = placed.size();
  // The margins keep child layouts inside the drawn frame. right() and bottom() are inclusive,
  // hence the -1. Example: a window 820 wide with client left 10 and width 800 gives right() 809
  // and a right margin of 10.
  owner_->setContentsMargins(placed.left(), placed.top(), owner_->width() - placed.right() - 1,
                             owner_->height() - placed.bottom() - 1);
  const QRegion region = WindowRegion();
  // A region equal to the plain rectangle needs no mask.
  if (region == QRegion(owner_->rect())) {
    owner_->clearMask();
  } else {
    owner_->setMask(region);
  }
  owner_->update();
}

QImage TSeCustomForm::WindowImage() {
  QImage image(owner_->size(), QImage::Format_ARGB32);
  // Pixels outside the window region keep the kSeBufferKey colour.
  image.fill(QColor::fromRgba(kSeBufferKey));
  owner_->render(&image, QPoint(), WindowRegion(),
                 QWidget::DrawWindowBackground | QWidget::DrawChildren);
  return image;
}

void TSeCustomForm::StartShowAnimation() {
  // Only one animation runs at a time; a Show during one changes nothing.
  if (animation_ != nullptr) return;
  const QRect g = owner_->frameGeometry();
  QScreen* screen = owner_->screen() ? owner_->screen() : QGuiApplication::primaryScreen();
  QPixmap background;
  // The screen behind the window is grabbed; on the wayland platform no grab is tried, which leads
  // to the opacity fade.
  if (screen != nullptr && QGuiApplication::platformName() != QLatin1String("wayland")) {
    const QPoint at = g.topLeft() - screen->geometry().topLeft();
    background = screen->grabWindow(0, at.x(), at.y(), g.width(), g.height());
  }
  // A failed grab, or one whose size differs from the frame, selects the fade.
  opacity_fade_ = background.isNull() || background.size() != g.size();
  if (opacity_fade_) {
    // No capture: fade the window itself in with its opacity.
    QImage dot(1, 1, QImage::Format_ARGB32);
    dot.fill(Qt::black);
    // The 1x1 images only give the animation something to step through. The frames are ignored:
    // LastProgress divided by 100 sets the opacity, and the final frame sets it to 1.
    animation_ = std::make_unique<TSeShowAnimation>(dot, dot, Animation);
    if (AnimationClock) animation_->Now = AnimationClock;
    owner_->setWindowOpacity(0.0);
    animation_->OnFrame = [this](const QImage&, bool final) {
      owner_->setWindowOpacity(final ? 1.0 : animation_->LastProgress() / 100.0);
    };
  } else {
    // Built from the rendered window and the grabbed screen behind it.
    animation_ = std::make_unique<TSeShowAnimation>(WindowImage(), background.toImage(), Animation);
    if (AnimationClock) animation_->Now = AnimationClock;
    auto* overlay = new AnimationOverlay;
    overlay->setGeometry(g);
    overlay_ = overlay;
    animation_->OnFrame = [this, overlay](const QImage& frame, bool final) {
      // The final frame is not drawn; FinishAnimation removes the overlay and the real window
      // shows.
      if (final || overlay_.isNull()) return;
      overlay->Frame = frame;
      overlay->repaint();
    };
    // A first step puts a frame on the overlay before it shows; if the animation has no step to
    // give, the rendered window is shown instead.
    overlay->Frame = animation_->Step() ? overlay->Frame : WindowImage();
    overlay->show();
  }
  animation_timer_.start();
}

void TSeCustomForm::AnimationTick() {
  // Ends when Step reports no more frames, or when the animation is already gone.
  if (animation_ == nullptr || !animation_->Step()) FinishAnimation();
}

void TSeCustomForm::FinishAnimation() {
  animation_timer_.stop();
  if (animation_ != nullptr) last_frames_ = animation_->Frames();
  animation_.reset();
  if (overlay_) {
    overlay_->hide();
    overlay_->deleteLater();
  }
  // A Hide can cut the fade short; full opacity is set either way.
  if (opacity_fade_) owner_->setWindowOpacity(1.0);
  owner_->update();
}

bool TSeCustomForm::eventFilter(QObject* watched, QEvent* event) {
  // Only the owner's events are handled. Returning false lets them reach the owner too; only the
  // form query is stopped here.
  if (watched != owner_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Show:
      // A window kept off the screen (a run without a display) has nothing to animate.
      if (window_state_ == kwsNormal && Animation.Enabled && !loading_ && owner_->isWindow() &&
          !owner_->testAttribute(Qt::WA_DontShowOnScreen)) {
        StartShowAnimation();
      }
      break;
    case QEvent::Hide:
      if (animation_ != nullptr) FinishAnimation();
      break;
    case QEvent::Paint: {
      // The frame is painted before the owner's own paint handler runs on the same event.
      QPainter p(owner_);
      PaintFrame(p);
      p.end();
      if (OnPaint) OnPaint(this);
      break;
    }
    case QEvent::Resize: {
      // Sizes beyond the limits are taken back (the window manager's, a program's).
      if (!clamping_) {
        const QRect clamped = ClampBounds(owner_->geometry());
        if (clamped.size() != owner_->size()) {
          // clamping_ stops the nested resize from running this check again.
          clamping_ = true;
          owner_->resize(clamped.size());
          clamping_ = false;
          // The mask and OnResize are left to the resize to the clamped size.
          return false;
        }
      }
      const QRegion region = WindowRegion();
      if (region == QRegion(owner_->rect())) {
        owner_->clearMask();
      } else {
        owner_->setMask(region);
      }
      if (OnResize) OnResize(this);
      break;
    }
    case QEvent::Move:
      // Snap to the work area's edges while the user drags the window.
      if (Gravitation.Enabled && !gravitating_ && owner_->isVisible() &&
          QGuiApplication::mouseButtons() != Qt::NoButton) {
        // A child form snaps inside its parent, and a window snaps to its screen's available area;
        // with neither, the area is an empty rectangle.
        const QRect area = owner_->parentWidget() && !owner_->isWindow()
                               ? owner_->parentWidget()->rect()
                           : owner_->screen() ? owner_->screen()->availableGeometry()
                                              : QRect();
        const QRect now = owner_->frameGeometry();
        const QRect snapped =
            Gravitate(now, area, Gravitation.Size, Shadow.Enabled ? Shadow.Size : 0);
        if (snapped != now) {
          gravitating_ = true;
          owner_->move(snapped.topLeft());
          gravitating_ = false;
        }
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
      MouseEvent(event);
      break;
    default:
      if (event->type() == TSeSkinMessage::EventType()) {
        auto* m = static_cast<TSeSkinMessage*>(event);
        // A kSeFormQuery sent to the owner gets this form in Result and goes no further.
        if (m->Message == kSeFormQuery) {
          m->Result = this;
          return true;
        }
      }
      break;
  }
  return false;
}

// ---- TSeSkinForm --------------------------------------------------------------------------

TSeSkinForm::TSeSkinForm(QWidget* owner) : TSeCustomForm(owner), TSeSkinnedControl(owner, "Form") {
  // Active from the start, so ApplyFrame works once Loaded runs.
  Active = true;
  hover_timer_.setInterval(kHoverIntervalMs);
  connect(&hover_timer_, &QTimer::timeout, this, [this] { HoverTimer(); });
}

TSeSkinForm::~TSeSkinForm() {
  Destroying = true;
  hover_timer_.stop();
  DropReferences();
}

void TSeSkinForm::Loaded() {
  // A tool window takes the skin's tool-window object.
  if (BorderStyle() == kbsToolWindow) SetSkinObject("ToolWindow");
  TSeCustomForm::Loaded();
  // Hover polling starts only when a skin copy exists; otherwise SkinBound starts it later.
  if (SkinCopy() != nullptr) hover_timer_.start();
}

bool TSeSkinForm::HasSkinnedFrame() const { return BorderStyle() != kbsNone && IsSkinned(); }

TSeSkinObject* TSeSkinForm::ChooseSkinObject(const TSeSkinSource& source) const {
  // Example: a "ToolWindow" object that the skin has is used as it is; when the skin lacks it, the
  // form object, possibly null, is used.
  TSeSkinObject* named = source.FindObjectByName(SkinObject());
  // "Form" itself, or a name the skin lacks, means the skin's form object.
  if ((SkinObject() == "Form" && source.FormObject() != nullptr) || named == nullptr) {
    return source.FormObject();
  }
  return named;
}

void TSeSkinForm::DropReferences() { title_ = client_ = hover_ = pressed_ = nullptr; }

// Runs when a skin copy is bound. It takes the title and client objects, applies the copy's font
// and colour to the owner, and wires each caption button to CaptionAction. After loading, it also
// reapplies the frame and starts hover polling.
void TSeSkinForm::SkinBound() {
  // Pointers into the previous copy are dropped first, so none outlives the rebind.
  DropReferences();
  TSeSkinObject* copy = SkinCopy();
  title_ = copy->FindObjectByKind(skTitle);
  client_ = copy->FindObjectByKind(skClient);
  QWidget* owner = Owner();
  owner->setFont(copy->Font.ToQFont());
  QPalette pal = owner->palette();
  pal.setColor(QPalette::Window, ToQColor(copy->Color));
  owner->setPalette(pal);
  // Without a client area the skin fixes the window's size.
  if (client_ == nullptr) owner->resize(copy->Width(), copy->Height());
  ForEachObject(copy, [this](TSeSkinObject* o) {
    if (auto* b = dynamic_cast<TSeSystemButton*>(o)) {
      b->OnClick = [this](TSeSystemButton* button) { CaptionAction(button, button->Action); };
    } else if (auto* s = dynamic_cast<TSeSysButtonSkinObject*>(o)) {
      s->OnClick = [this](TSeSysButtonSkinObject* button) {
        CaptionAction(button, button->Action);
      };
    }
  });
  // 0 selects the normal-window button set until PaintFrame passes the real state.
  UpdateCaptionButtons(0);
  if (!loading_) ApplyFrame();
  if (!hover_timer_.isActive() && !loading_) hover_timer_.start();
}

void TSeSkinForm::RepaintSkin() {
  // With no copy, nothing in a tree may be used, so the pointers are cleared.
  if (SkinCopy() == nullptr) {
    DropReferences();
    if (SkinEngine() != nullptr) {
      // An engine without a usable skin: the plain button-face window.
      QPalette pal = Owner()->palette();
      pal.setColor(QPalette::Window, se_classic::kBtnFace);
      Owner()->setPalette(pal);
    }
  }
  Owner()->update();
}

bool TSeSkinForm::event(QEvent* e) {
  if (e->type() == TSeSkinMessage::EventType()) {
    auto* m = static_cast<TSeSkinMessage*>(e);
    // On kSeSkinChanging from its own engine, hover polling stops and the tree pointers are
    // dropped before the skin is replaced.
    if (m->Message == kSeSkinChanging && m->WParam == SkinEngine()) {
      hover_timer_.stop();
      DropReferences();
    } else if (m->Message == kSeObjectChanged && m->LParam == client_ && client_ != nullptr) {
      return true;  // the client area paints itself
    }
  }
  // Other skin messages go to HandleSkinMessage; anything it does not take goes to the base class.
  return HandleSkinMessage(e) || TSeCustomForm::event(e);
}

QRect TSeSkinForm::ClientRect() const {
  if (!HasSkinnedFrame()) return TSeCustomForm::ClientRect();
  // A skin without a client object has no separate client area.
  if (client_ == nullptr) return Owner()->rect();
  // The copy is laid out at the current size before any bounds are read; the same step comes
  // before each hit test and paint.
  SkinCopy()->SetBounds({0, 0, Owner()->width(), Owner()->height()});
  const TRect r = client_->BoundsRect();
  // The client rectangle is used only when both its left and top are non-zero: (8,30) is used,
  // while (0,30) falls back to the base rectangle.
  if (r.Left * r.Top != 0) return ToQRect(r);
  return TSeCustomForm::ClientRect();
}

QRegion TSeSkinForm::WindowRegion() {
  if (!HasSkinnedFrame()) return TSeCustomForm::WindowRegion();
  SkinCopy()->SetBounds({0, 0, Owner()->width(), Owner()->height()});
  // Starts from the skin's own region at the current size.
  QRegion region = SkinCopy()->Region();
  // Linked controls follow their objects (relative to the client origin).
  const QPoint origin = ClientRect().topLeft();
  ForEachObject(SkinCopy(), [&](TSeSkinObject* o) {
    auto* link = dynamic_cast<TSeLinkSkinObject*>(o);
    // Each linked object places the child of the owner whose object name is its LinkControl.
    if (link == nullptr || link->LinkControl.empty()) return;
    auto* control = Owner()->findChild<QWidget*>(QString::fromStdString(link->LinkControl));
    if (control == nullptr) return;
    const TRect r = link->BoundsRect();
    // An object whose bounds do not overlap its owner object's bounds gives the control an empty
    // rectangle.
    const bool outside = link->Owner() && !link->Owner()->BoundsRect().Intersect(r).Width();
    control->setGeometry(outside ? QRect() : ToQRect(r).translated(-origin));
  });
  if (Shadow.Enabled && WindowState() != kwsMaximized) {
    region += region.translated(Shadow.Size, Shadow.Size);
  }
  return region;
}

TSeHitArea TSeSkinForm::HitTest(QPoint at) {
  const TSeHitArea grip = TSeCustomForm::HitTest(at);
  // A status-bar grip wins; the skin is asked only about client points.
  if (grip != khtClient || !HasSkinnedFrame()) return grip;
  SkinCopy()->SetBounds({0, 0, Owner()->width(), Owner()->height()});
  TSeSkinObject* o = SkinCopy()->HitTest(at.x(), at.y());
  if (o == nullptr) return khtClient;
  const bool sizing = Dragging.Sizeable && WindowState() != kwsMaximized;
  switch (o->Kind) {
    case skCaption:
    case skTitle:
      // Caption and title drag the window only when Moveable; border pieces size it only when
      // Sizeable and not maximized.
      return Dragging.Moveable ? khtCaption : khtClient;
    case skLeft:
      return sizing ? khtLeft : khtClient;
    case skTop:
      return sizing ? khtTop : khtClient;
    case skRight:
      return sizing ? khtRight : khtClient;
    case skBottom:
      return sizing ? khtBottom : khtClient;
    case skTopLeft:
      return sizing ? khtTopLeft : khtClient;
    case skTopRight:
      return sizing ? khtTopRight : khtClient;
    case skBottomLeft:
      return sizing ? khtBottomLeft : khtClient;
    case skBottomRight:
      return sizing ? khtBottomRight : khtClient;
    case skSysButton:
      // Every system button reports khtMinButton, which MouseEvent leaves to the button object
      // itself.
      return khtMinButton;
    default:
      return khtClient;
  }
}

// state comes from PaintFrame's table (0, 2, 3 or 4), and each value hides buttons that do not fit
// it; for example, 3 hides minimize, maximize and both roll buttons. A button also needs its
// BorderIcons entry: maximize and restore share kbiMaximize, and roll up and roll down share
// kbiRollup.
void TSeSkinForm::UpdateCaptionButtons(int state) {
  ForEachObject(SkinCopy(), [&](TSeSkinObject* o) {
    int action;
    if (auto* b = dynamic_cast<TSeSystemButton*>(o)) {
      action = b->Action;
    } else if (auto* s = dynamic_cast<TSeSysButtonSkinObject*>(o)) {
      action = s->Action;
    } else {
      return;
    }
    bool visible = true;
    switch (state) {
      case 0:
        visible = action != sbaRestore && action != sbaRollDown;
        break;
      case 2:
        visible = action != sbaMaximize && action != sbaRollDown;
        break;
      case 3:
        visible = action != sbaMinimize && action != sbaMaximize && action != sbaRollUp &&
                  action != sbaRollDown;
        break;
      case 4:
        visible = action != sbaRestore && action != sbaRollUp;
        break;
      default:
        break;
    }
    auto needs = [&](TSeBorderIcon icon) { return BorderIcons.count(icon) > 0; };
    switch (action) {
      case sbaClose:
        visible = visible && needs(kbiClose);
        break;
      case sbaHelp:
        visible = visible && needs(kbiHelp);
        break;
      case sbaMinimize:
        visible = visible && needs(kbiMinimize);
        break;
      case sbaMaximize:
      case sbaRestore:
        visible = visible && needs(kbiMaximize);
        break;
      case sbaRollUp:
      case sbaRollDown:
        visible = visible && needs(kbiRollup);
        break;
      case sbaTray:
        visible = visible && needs(kbiTray);
        break;
      case sbaSysMenu:
        visible = visible && needs(kbiSystemMenu);
        break;
      default:
        break;
    }
    o->Visible = visible;
  });
}

void TSeSkinForm::CaptionAction(TSeSkinObject* button, int action) {
  switch (action) {
    case sbaClose:
      Close();
      break;
    case sbaMinimize:
      Minimize();
      break;
    case sbaMaximize:
      Maximize();
      break;
    case sbaRestore:
    case sbaRollDown:
      Restore();
      break;
    case sbaRollUp:
      Rollup();
      break;
    case sbaTray:
      MinToTray();
      break;
    case sbaCustom:
      if (OnCustomAction) OnCustomAction(this, button);
      break;
    default:
      break;  // help and the system menu: not provided
  }
}

void TSeSkinForm::PaintFrame(QPainter& p) {
  if (!HasSkinnedFrame()) return;
  TSeSkinObject* copy = SkinCopy();
  copy->SetBounds({0, 0, Owner()->width(), Owner()->height()});
  // The skin paints its active look only while the owner is the active window.
  copy->SetActive(Owner()->isActiveWindow() ? 1 : 0);
  // Indexed by the window state value; the entry is both the skin state and the caption-button
  // set.
  static constexpr int kStateByWindowState[] = {0, 2, 3, 4, 3};
  const int state = kStateByWindowState[WindowState()];
  copy->SetState(static_cast<uint8_t>(state));
  UpdateCaptionButtons(state);
  if (title_ != nullptr) title_->Text = Caption;
  // client_ is hidden for this paint only, so the frame leaves the client area to the widgets.
  if (client_ != nullptr) client_->Visible = false;
  copy->Paint(p);
  if (client_ != nullptr) client_->Visible = true;
}

void TSeSkinForm::MouseEvent(QEvent* event) {
  if (!HasSkinnedFrame()) return;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint at = mouse->position().toPoint();
  SkinCopy()->SetBounds({0, 0, Owner()->width(), Owner()->height()});
  TSeSkinObject* o = SkinCopy()->HitTest(at.x(), at.y());
  // The caption buttons compare with their rectangle in the tree's coordinates, which
  // are the window's: the points are passed as they are.
  auto local = [&](TSeSkinObject*) { return at; };
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // pressed_ records the object that took the press; while a button is down, only that object
      // gets moves, and only it gets the release.
      pressed_ = o;
      if (o != nullptr) {
        const QPoint l = local(o);
        if (event->type() == QEvent::MouseButtonDblClick) {
          o->MouseDoubleClick(l.x(), l.y());
        } else {
          o->MouseDown(l.x(), l.y());
        }
      }
      // Caption and borders move and size the window through the window system.
      const TSeHitArea area = HitTest(at);
      QWindow* window = Owner()->windowHandle();
      if (window != nullptr && event->type() == QEvent::MouseButtonPress) {
        // Indexed by the hit area value; gives the edges handed to startSystemResize.
        static constexpr Qt::Edges kEdges[] = {{},
                                               {},
                                               Qt::LeftEdge,
                                               Qt::TopEdge,
                                               Qt::RightEdge,
                                               Qt::BottomEdge,
                                               Qt::TopEdge | Qt::LeftEdge,
                                               Qt::TopEdge | Qt::RightEdge,
                                               Qt::BottomEdge | Qt::LeftEdge,
                                               Qt::BottomEdge | Qt::RightEdge,
                                               {}};
        if (area == khtCaption) {
          window->startSystemMove();
        } else if (area != khtClient && area != khtMinButton) {
          window->startSystemResize(kEdges[area]);
        }
      }
      break;
    }
    case QEvent::MouseMove:
      // With no button down, any object gets the move; with one down, only the pressed object
      // does.
      if (o != nullptr && (mouse->buttons() == Qt::NoButton || o == pressed_)) {
        const QPoint l = local(o);
        o->MouseMove(l.x(), l.y());
      }
      break;
    case QEvent::MouseButtonRelease:
      if (o != nullptr && o == pressed_) {
        const QPoint l = local(o);
        // Cleared before MouseUp, because the release can run a caption action such as Close.
        pressed_ = nullptr;
        o->MouseUp(l.x(), l.y());
      }
      // A release over another object still ends the press.
      pressed_ = nullptr;
      break;
    default:
      break;
  }
  Owner()->update();
}

void TSeSkinForm::HoverTimer() {
  // Hover is tracked only for the active, skinned window.
  if (!Owner()->isActiveWindow() || !IsSkinned()) return;
  TrackHover(Owner()->mapFromGlobal(QCursor::pos()));
}

void TSeSkinForm::TrackHover(QPoint at) {
  if (SkinCopy() == nullptr) return;
  SkinCopy()->SetBounds({0, 0, Owner()->width(), Owner()->height()});
  TSeSkinObject* o = SkinCopy()->HitTest(at.x(), at.y());
  // Leave and hover callbacks fire only when the object under the cursor changes.
  if (o == hover_) return;
  if (hover_ != nullptr) hover_->MouseLeave();
  hover_ = o;
  // While another object is pressed, a newly entered object does not get its hover effect.
  if (o != nullptr && o->Visible && (pressed_ == nullptr || pressed_ == o)) o->MouseHover();
  Owner()->update();
}
