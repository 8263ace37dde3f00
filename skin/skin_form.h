#pragma once

// TSeSkinForm: the skinned frame component placed on a window (its owner). It
// keeps the frame's settings; Loaded() applies the border style and stay-on-top
// to the owner. The owner window owns the component (Qt parent). GUI thread only.

#include <QObject>
#include <QWidget>
#include <set>
#include <string>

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
enum TSeDirection { kdNone, kdNoRotate, kdRotate90, kdRotate180, kdRotate270 };
enum TkeEffect {
  keRandomSelect,
  keFade,
  keDiagonal,
  keDown,
  keIn,
  keOut,
  keRectIn,
  keRectOut,
  kePixel,
  kePixelLine,
  keDiamondIn,
  keDiamondOut,
  keSmoothDiagonal,
  keSmoothRectIn,
  keSmoothRectOut
};

// The show animation's settings.
struct TSeAnimation {
  TSeDirection Direction = kdNone;
  TkeEffect Effect = keFade;
  bool Enabled = false;
  int Resolution = 1;
  int TileCount = 1;
  int Time = 400;  // milliseconds
};

class TSeSkinForm : public QObject {
  Q_OBJECT

 public:
  // owner must outlive the component (it is the Qt parent). Caption starts as the
  // owner's window title.
  explicit TSeSkinForm(QWidget* owner);

  QWidget* Owner() const { return owner_; }
  // Applies the settings to the owner: no frame for kbsNone, stay-on-top.
  void Loaded();

  TSeBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TSeBorderStyle style);
  bool StayOnTop() const { return stay_on_top_; }
  void SetStayOnTop(bool stay_on_top);

  std::string Caption;
  TSeAnimation Animation;
  std::set<TSeBorderIcon> BorderIcons{kbiClose,    kbiSystemMenu, kbiMinimize,
                                      kbiMaximize, kbiRollup,     kbiTray};
  TSeFormPerformance Performance = ksfpNoBuffer;
  bool StretchBackground = false;
  TSeWindowState WindowState = kwsNormal;
  std::string SkinObject = "Form";
  static constexpr const char* kVersion = "3.1.3";

 private:
  void ApplyFrame();

  QWidget* owner_;
  TSeBorderStyle border_style_ = kbsStandard;
  bool stay_on_top_ = false;
  bool loaded_ = false;
};
