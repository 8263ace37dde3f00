#pragma once

// TSeSkinButton: the library's push button. Without a skin engine it draws the
// classic raised face; the skin issues add drawing through a skin copy.
// GUI thread only. The parent widget owns it (Qt ownership).

#include <QColor>
#include <QWidget>
#include <functional>
#include <string>

class QPainter;

// Classic three-dimensional colours and drawing shared by the built-in (skinless)
// drawing of every control of the library.
namespace se_classic {

inline const QColor kBtnFace{240, 240, 240};
inline const QColor kButtonFace{210, 210, 210};  // a push button's own light grey
inline const QColor kBtnShadow{160, 160, 160};
inline const QColor kBtnHighlight{255, 255, 255};
inline const QColor k3DDkShadow{105, 105, 105};

// One-pixel frame: top and left lines in top_left, bottom and right in bottom_right.
void Frame(QPainter& p, const QRect& r, const QColor& top_left, const QColor& bottom_right);
// Draws text in color, or engraved (highlight at +1,+1, then shadow) when disabled.
void DrawCaption(QPainter& p, const QRect& r, int flags, const QString& text, const QColor& color,
                 bool enabled);

}  // namespace se_classic

enum TSeButtonState { kbsNormal, kbsPressed };

class TSeSkinButton : public QWidget {
  Q_OBJECT

 public:
  explicit TSeSkinButton(QWidget* parent = nullptr);

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);

  TSeButtonState State() const { return state_; }
  bool Hot() const { return hot_; }

  // Performs a click: OnClick when assigned. Mouse and space clicks land here.
  void Click();

  // Raised by Click(); called only when assigned.
  std::function<void()> OnClick;
  // Name of the skin object this button draws with once an engine is attached.
  std::string SkinObject = "Button";
  bool ActiveDefault = false;
  bool ShowCaption = true;
  bool ShowGlyph = true;
  int Spacing = 4;

  QSize sizeHint() const override { return {75, 25}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void SetState(TSeButtonState state);

  std::string caption_;
  TSeButtonState state_ = kbsNormal;
  bool tracking_ = false;  // a press started on the button
  bool hot_ = false;
};
