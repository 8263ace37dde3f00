#pragma once

// TSeCustomForm: the frame component placed on a window (its owner). It watches the
// owner's events (an event filter stands for the hooked window procedure) and adds
// window behaviours: show animation, snapping to the screen edges (gravitation), size
// limits, roll-up, minimise to tray (an icon in the notification area that brings the
// window back; without a notification area the window is minimised instead),
// stay-on-top and the window states.
//
// TSeSkinForm adds the skin: a private copy of the skin's form object (Part of the
// skinned-control contract, skin/skinned_control.h) that gives the window its colour
// and font, its frame (painted over the owner's edges; the owner's contents margins
// keep child widgets in the client area), its region (the window mask), the caption
// buttons, and mouse routing and hover tracking (every 100 ms) to the skin objects.
// With kbsNone the skin changes only the window colour and font: no frame, the region
// is the plain window rectangle.
//
// Ownership: the owner window owns the component (Qt parent) and must outlive it.
// Threads: the user-interface thread only.

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/qt/message_window.h"
#include "skin/control_base.h"
#include "skin/form_animation.h"
#include "skin/skinned_control.h"

class QWidget;
class TSeSkinObject;

enum TSeBorderStyle { kbsNone, kbsStandard, kbsToolWindow };
enum TSeBorderIcon {
  kbiClose,
  kbiSystemMenu,
  kbiMinimize,
  kbiMaximize,
  kbiHelp,
  kbiRollup,
  kbiTray
};
enum TSeFormPerformance { ksfpNoBuffer, ksfpSharedBuffer, ksfpPersistentBuffer, ksfpDoubleBuffer };
enum TSeWindowState { kwsNormal, kwsMaximized, kwsMinimized, kwsRollup, kwsTray };
enum TSeFormDragMode { kfdmFullDrag, kfdmBorder };

// What a point of the window is, for moving and sizing.
enum TSeHitArea {
  khtClient,
  khtCaption,
  khtLeft,
  khtTop,
  khtRight,
  khtBottom,
  khtTopLeft,
  khtTopRight,
  khtBottomLeft,
  khtBottomRight,
  khtMinButton  // a caption button: neither dragged nor sized there
};

struct TSeDragging {
  bool Moveable = true;
  bool Sizeable = true;
  TSeFormDragMode DragMode = kfdmFullDrag;
};
struct TSeGravitation {
  bool Enabled = true;
  int Size = 20;
};
struct TSeShadow {
  bool Enabled = false;
  int Size = 4;
};
// Size limits; 0 means none.
struct TSeConstraints {
  int MinWidth = 0;
  int MinHeight = 0;
  int MaxWidth = 0;
  int MaxHeight = 0;
};

// The window moved so that an edge within size pixels of the area's edge meets it:
// left, else right; top, else bottom. shadow is taken off the right and bottom edges.
QRect Gravitate(const QRect& window, const QRect& area, int size, int shadow);

class TSeCustomForm : public QObject {
  Q_OBJECT

 public:
  using ActionEvent = std::function<void(QObject* sender, bool& allow)>;
  using NotifyEvent = std::function<void(QObject* sender)>;

  // owner must outlive the component (it is the Qt parent). Caption starts as the
  // owner's window title; Constraints are copied from the owner.
  explicit TSeCustomForm(QWidget* owner);
  ~TSeCustomForm() override;

  QWidget* Owner() const { return owner_; }
  // Starts watching the owner, applies the frame (or the stored window state), fires
  // OnCreate, makes the owner top-most when StayOnTop.
  virtual void Loaded();

  bool Active = true;
  TSeAnimation Animation;
  TSeBlending Blending;
  std::set<TSeBorderIcon> BorderIcons{kbiClose,    kbiSystemMenu, kbiMinimize,
                                      kbiMaximize, kbiRollup,     kbiTray};
  TSeBorderStyle BorderStyle() const { return border_style_; }
  // Stores and, unless loading, re-applies the frame.
  void SetBorderStyle(TSeBorderStyle style);
  std::string Caption;
  TSeDragging Dragging;
  TSeGravitation Gravitation;
  TSeConstraints Constraints;
  bool MinimizeApplication = true;
  TSeFormPerformance Performance = ksfpNoBuffer;
  TSeShadow Shadow;
  bool StayOnTop() const { return stay_on_top_; }
  // Top-most or not, without moving, sizing or activating the window.
  void SetStayOnTop(bool stay_on_top);
  bool StretchBackground = false;
  TSeWindowState WindowState() const { return window_state_; }
  // While loading only remembered; otherwise normal restores, maximized maximizes,
  // minimized minimizes, rollup rolls up, tray minimises to the tray.
  void SetWindowState(TSeWindowState state);

  NotifyEvent OnCreate, OnPaint, OnResize;
  ActionEvent OnClose, OnMinimize, OnMaximize, OnRollup, OnMinToTray;

  // ---- Window states (each asks its event first; the current state restores) ----
  void Maximize();
  void Minimize();
  void Rollup();
  void MinToTray();
  void Restore();
  // OnClose, then the owner's own close.
  void Close();
  QRect RestoreRect() const { return restore_rect_; }
  // The tray tip: the caption cut to 63 characters, set by MinToTray.
  const std::string& TrayTip() const { return tray_tip_; }
  // The window of the tray record: mouse actions on the tray icon arrive there as
  // kTrayCallbackMessage; a left click or double click restores the window.
  platform::WindowHandle TrayWindow() const;
  static constexpr uint32_t kTrayCallbackMessage = 1388;

  // The largest size: the work area of the owner's monitor, or 10000 x 10000 when
  // StayOnTop; non-zero Constraints.MaxWidth / MaxHeight override.
  QRect MaximizeRect() const;
  // r clamped to the largest size and, unless minimized or rolled up, the smallest.
  // Applied to every size change of the loaded owner.
  QRect ClampBounds(const QRect& r) const;

  // ---- Frame ----
  // The client area in window coordinates (the whole window without a skinned frame).
  virtual QRect ClientRect() const;
  // The window region (window coordinates).
  virtual QRegion WindowRegion();
  virtual TSeHitArea HitTest(QPoint at);
  // Grows and shrinks the owner to recalculate the frame, keeping the client size.
  void ApplyFrame();
  // The frame drawn onto p (window coordinates); nothing without a skinned frame.
  virtual void PaintFrame(QPainter& p) {}

  // ---- Show animation ----
  // The owner's image as the animation shows it: frame, background and children, with
  // the key colour outside the region.
  QImage WindowImage();
  // The running animation (null when none); its frames go to an overlay window at the
  // owner's screen position, or to the owner's opacity when the screen cannot be
  // captured.
  TSeShowAnimation* RunningAnimation() const { return animation_.get(); }
  // Starts the animation for the owner's geometry now (called when the owner is shown).
  void StartShowAnimation();
  // Frames shown by the last animation (for tests and diagnostics).
  int LastAnimationFrames() const { return last_frames_; }
  // The clock of the next animations in nanoseconds; null: a steady clock.
  std::function<int64_t()> AnimationClock;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  virtual void MouseEvent(QEvent* event) {}
  bool loading_ = true;

 private:
  void AnimationTick();
  void FinishAnimation();
  void SaveRestoreRect();
  bool Ask(const ActionEvent& event);
  // MinimizeApplication: every other shown window of the application is minimised
  // (and remembered), and shown again by UnminimizeApplication.
  void MinimizeApplicationWindows();
  void UnminimizeApplicationWindows();
  // Adds or deletes the icon of the tray record.
  void SetTrayIcon(bool present);
  intptr_t TrayMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);

  QWidget* owner_;
  TSeBorderStyle border_style_ = kbsStandard;
  bool stay_on_top_ = false;
  TSeWindowState window_state_ = kwsNormal;
  TSeWindowState previous_state_ = kwsNormal;
  bool pending_state_ = false;
  QRect restore_rect_;
  QSize applied_client_;  // the client size under the last applied frame
  std::string tray_tip_;
  std::unique_ptr<platform::MessageWindow> tray_window_;
  uint32_t tray_id_ = 0;
  bool tray_icon_shown_ = false;
  std::vector<QPointer<QWidget>> minimized_windows_;
  bool gravitating_ = false;
  bool clamping_ = false;
  std::unique_ptr<TSeShowAnimation> animation_;
  QPointer<QWidget> overlay_;
  QImage overlay_image_;
  QTimer animation_timer_;
  bool opacity_fade_ = false;
  int last_frames_ = 0;
};

class TSeSkinForm : public TSeCustomForm, public TSeSkinnedControl {
  Q_OBJECT

 public:
  explicit TSeSkinForm(QWidget* owner);
  ~TSeSkinForm() override;

  void Loaded() override;
  std::string Version() const { return "3.1.3"; }
  // (sender, the caption button); called only when assigned.
  std::function<void(QObject* sender, TSeSkinObject* button)> OnCustomAction;

  // The copy's title (first skTitle) and client (first skClient) objects, or null.
  TSeSkinObject* TitleObject() const { return title_; }
  TSeSkinObject* ClientObject() const { return client_; }
  // Skinned and with a frame (BorderStyle other than kbsNone).
  bool HasSkinnedFrame() const;

  QRect ClientRect() const override;
  QRegion WindowRegion() override;
  TSeHitArea HitTest(QPoint at) override;
  void PaintFrame(QPainter& p) override;
  // Caption-button visibility for a state (0 normal, 2 maximized, 3 minimized or in
  // the tray, 4 rolled up) and the border icons.
  void UpdateCaptionButtons(int state);
  // One hover check (the 100 ms timer's work) at a point in window coordinates.
  void TrackHover(QPoint at);

 protected:
  TSeSkinObject* ChooseSkinObject(const TSeSkinSource& source) const override;
  void SkinBound() override;
  void RepaintSkin() override;
  bool KeepCopyWhenEngineDestroyed() const override { return true; }
  bool event(QEvent* e) override;
  void MouseEvent(QEvent* event) override;

 private:
  void DropReferences();
  void CaptionAction(TSeSkinObject* button, int action);
  void HoverTimer();

  TSeSkinObject* title_ = nullptr;
  TSeSkinObject* client_ = nullptr;
  TSeSkinObject* hover_ = nullptr;
  TSeSkinObject* pressed_ = nullptr;
  QTimer hover_timer_;
};
