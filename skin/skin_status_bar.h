#pragma once

// TSeCustomStatusBar: a status bar with a collection of panels (TSeStatusPanels) laid
// out from the left of its content rectangle by view and stretch priority. Panel texts
// are UTF-8 and are shortened with "..." to fit. TSeSkinStatusBar paints "Frame",
// "Panel" and "Gripper" of its skin copy when skinned.
// GUI thread only; the parent widget owns the bar, the bar owns its panels.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "skin/control_base.h"
#include "skin/skinned_control.h"

class TSeCustomStatusBar;

enum TSeStatusGliphLayout { sglGlyphLeft, sglGlyphRight };
enum TSeStatusPanelstyle { psText, psOwnerDraw };

class TSeStatusPanel {
 public:
  explicit TSeStatusPanel(TSeCustomStatusBar* bar) : bar_(bar) {}

  const std::string& Text() const { return text_; }
  // Repaints the panel when the text changes; the same text does nothing.
  void SetText(const std::string& text);
  int Width() const { return width_; }
  // Clamped to 0 .. MaxWidth; lays the panels out again.
  void SetWidth(int width);
  int MaxWidth() const { return max_width_; }
  // Lowers Width with it; lays the panels out again.
  void SetMaxWidth(int max_width);
  QWidget* Control() const { return control_; }
  // Places control inside the panel. Throws ESkinError "Can't insert own parent" for
  // the bar's own parent.
  void SetControl(QWidget* control);

  Qt::Alignment Alignment = Qt::AlignLeft;
  int ImageIndex = -1;
  bool Framed = true;
  TSeStatusGliphLayout Layout = sglGlyphLeft;
  int Margin = 2;
  int Spacing = 4;
  int ViewPriority = 100;   // percent; 0 hides the panel
  int StretchPriority = 0;  // percent; > 0 takes free space
  TSeStatusPanelstyle Style = psText;
  bool ShowImage = true;

  // Place from the last layout, in bar coordinates (right edge exclusive).
  bool Visible() const { return visible_; }
  int Left() const { return left_; }
  int Right() const { return right_; }
  int EffectiveWidth() const { return std::min(work_width_, max_width_); }

 private:
  friend class TSeCustomStatusBar;
  TSeCustomStatusBar* bar_;
  std::string text_;
  int width_ = 50;
  int max_width_ = 10000;
  QWidget* control_ = nullptr;
  bool visible_ = true;
  int work_width_ = 50;
  int left_ = 0;
  int right_ = 0;
};

class TSeStatusPanels {
 public:
  explicit TSeStatusPanels(TSeCustomStatusBar* bar) : bar_(bar) {}
  TSeStatusPanel& Add();
  void Delete(int index);
  int Count() const { return static_cast<int>(items_.size()); }
  // i must lie in 0 .. Count() - 1.
  TSeStatusPanel& operator[](int i) { return *items_.at(i); }
  const TSeStatusPanel& operator[](int i) const { return *items_.at(i); }

 private:
  TSeCustomStatusBar* bar_;
  std::vector<std::unique_ptr<TSeStatusPanel>> items_;
};

class TSeCustomStatusBar : public TSeCustomControl {
  Q_OBJECT

 public:
  explicit TSeCustomStatusBar(QWidget* parent = nullptr);

  TSeStatusPanels& Panels() { return panels_; }
  const TSeStatusPanels& Panels() const { return panels_; }

  bool SizeGrip = true;
  // Images of the panels, by ImageIndex; not owned, may be null.
  const std::vector<QImage>* Images = nullptr;

  std::function<void(TSeCustomStatusBar*, TSeStatusPanel&, const QRect&, QPainter&)> OnDrawPanel;
  std::function<void(TSeStatusPanel&)> OnPanelClick;
  std::function<void(TSeStatusPanel&)> OnPanelDblClick;

  // Places the panels (view priority, stretch priority, left to right); runs on
  // resize, on border changes and when a width changes.
  void LayoutPanels();
  // The panel's rectangle in bar coordinates.
  QRect PanelRect(const TSeStatusPanel& panel) const;
  // The size grip's rectangle (empty without SizeGrip).
  QRect GripRect() const;
  // The text shortened to width pixels: the longest prefix that fits with "..." after
  // it, followed by "...".
  static QString ShortenText(const QFontMetrics& fm, const QString& text, int width);
  // The panel under a point in bar coordinates, or null.
  TSeStatusPanel* PanelAt(QPoint at);

 protected:
  friend class TSeStatusPanel;
  // Asks for a repaint of one panel (and of the grip it overlaps).
  virtual void RepaintPanel(const TSeStatusPanel& panel);
  virtual void PaintBarFrame(QPainter& p);
  virtual void PaintPanelFace(QPainter& p, const TSeStatusPanel& panel, const QRect& r);
  virtual void PaintGrip(QPainter& p);
  void PaintPanelContent(QPainter& p, TSeStatusPanel& panel, const QRect& r);

  void PaintContent(QPainter& p) override;
  void BordersChanged() override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  TSeStatusPanels panels_{this};
};

class TSeSkinStatusBar : public TSeCustomStatusBar, public TSeSkinnedControl {
  Q_OBJECT

 public:
  explicit TSeSkinStatusBar(QWidget* parent = nullptr);
  std::string Version() const { return "3.1.3"; }

 protected:
  bool event(QEvent* e) override;
  // Skinned, "Frame" covers the whole bar: the border ring (here) and the content.
  void PaintBorder(QPainter& p) override;
  void PaintBarFrame(QPainter& p) override;
  void PaintPanelFace(QPainter& p, const TSeStatusPanel& panel, const QRect& r) override;
  void PaintGrip(QPainter& p) override;
};
