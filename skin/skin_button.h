#pragma once

// TSeCustomButton: the library's push button, drawn face, caption, glyph (in that
// order) through the paint pipeline of TSeCustomControl. TSeSkinButton draws the face
// and the caption font through its skin copy when skinned ("Face" and "Text" objects,
// else the copy itself) and falls back to the built-in drawing otherwise.
//
// Input: a left press starts tracking (State pressed); while tracking State follows
// whether the mouse is inside; the release clicks only inside. Space presses and
// clicks on release; Enter clicks when focused or ActiveDefault; Escape clicks when
// Cancel; the caption's accelerator ("&x") clicks.
// GUI thread only. The parent widget owns the button.

#include <QImage>
#include <QPointer>
#include <functional>
#include <string>

#include "skin/control_base.h"
#include "skin/skinned_control.h"

class QShortcut;

enum TSeButtonState { kbsNormal, kbsPressed };
enum TSeButtonLayout { kblGlyphLeft, kblGlyphRight, kblGlyphTop, kblGlyphBottom };

class TSeCustomButton : public TSeCustomControl {
  Q_OBJECT

 public:
  explicit TSeCustomButton(QWidget* parent = nullptr);
  ~TSeCustomButton() override;

  const std::string& Caption() const { return caption_; }
  // Repaints and binds the caption's accelerator.
  void SetCaption(const std::string& caption);

  TSeButtonState State() const { return state_; }
  void SetState(TSeButtonState state);

  // Loading a glyph whose width is a multiple of its height below 5 times sets
  // NumGlyphs to width / height, else 1.
  const QImage& Glyph() const { return glyph_; }
  void SetGlyph(const QImage& glyph);

  // The parent window's modal result := ModalResult (a dialog finishes with it when
  // it is not 0), then OnClick when assigned. Mouse, key and accelerator clicks.
  void Click();

  std::function<void()> OnClick;
  bool ActiveDefault = false;
  bool BlackAndWhiteGlyph = false;
  bool Cancel = false;
  bool Default = false;
  int ModalResult = 0;
  int NumGlyphs = 1;
  int Spacing = 4;
  TSeButtonLayout Layout = kblGlyphLeft;
  bool WordWrap = false;

  // The state a skin object is painted in: 8 disabled, 6 pressed, 5 hot, 7 focused or
  // active default, else 0.
  int SkinState() const;
  // The caption and glyph rectangles of the centred content block (pressed: +1, +1).
  void ContentLayout(QRect* caption, QRect* glyph) const;
  // The glyph frame for the current state, its transparent pixels cleared and greyed
  // as the state asks; null without a glyph.
  QImage GlyphImage() const;

  QSize sizeHint() const override { return {75, 25}; }

 protected:
  void PaintContent(QPainter& p) override;
  virtual void PaintFace(QPainter& p);
  virtual void PaintCaption(QPainter& p, const QRect& r);
  virtual void PaintGlyph(QPainter& p, const QRect& r);
  QRect MeasureCaption(const QFont& font) const;

  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void FocusMoved(QWidget* now);

  std::string caption_;
  TSeButtonState state_ = kbsNormal;
  bool tracking_ = false;  // a press started on the button
  QImage glyph_;
  QShortcut* accelerator_ = nullptr;
};

class TSeSkinButton : public TSeCustomButton, public TSeSkinnedControl {
  Q_OBJECT

 public:
  explicit TSeSkinButton(QWidget* parent = nullptr);

  bool ShowCaption = true;
  bool ShowGlyph = true;
  std::string Version() const { return "3.1.3"; }

 protected:
  bool event(QEvent* e) override;
  void PaintFace(QPainter& p) override;
  void PaintCaption(QPainter& p, const QRect& r) override;
  void PaintGlyph(QPainter& p, const QRect& r) override;
};
