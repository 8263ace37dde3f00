#pragma once

// TSeSkinStatusBar: a status bar with a collection of text panels laid out from
// the left. Panel texts are UTF-8. GUI thread only; the parent widget owns the bar,
// the bar owns its panels.

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class TSeSkinStatusBar;

enum TSeBevelCut { kbvNone, kbvLowered, kbvRaised, kbvSpace, kbvBorder, kbvFlatBorder };

class TSeStatusPanel {
 public:
  explicit TSeStatusPanel(TSeSkinStatusBar* bar) : bar_(bar) {}

  const std::string& Text() const { return text_; }
  // Repaints the panel when the text changes; the same text does nothing.
  void SetText(const std::string& text);
  int Width() const { return width_; }
  // Clamped to 0 .. MaxWidth; lays the panels out again.
  void SetWidth(int width);
  int MaxWidth() const { return max_width_; }
  void SetMaxWidth(int max_width);

  bool Framed = true;
  int Margin = 2;
  Qt::Alignment Alignment = Qt::AlignLeft;
  int ImageIndex = -1;

  // Place from the last layout, in bar coordinates (right edge exclusive).
  bool Visible() const { return visible_; }
  int Left() const { return left_; }
  int Right() const { return right_; }

 private:
  friend class TSeSkinStatusBar;
  TSeSkinStatusBar* bar_;
  std::string text_;
  int width_ = 50;
  int max_width_ = 10000;
  bool visible_ = true;
  int left_ = 0;
  int right_ = 0;
};

class TSeStatusPanels {
 public:
  explicit TSeStatusPanels(TSeSkinStatusBar* bar) : bar_(bar) {}
  TSeStatusPanel& Add();
  int Count() const { return static_cast<int>(items_.size()); }
  // i must lie in 0 .. Count() - 1.
  TSeStatusPanel& operator[](int i) { return *items_.at(i); }
  const TSeStatusPanel& operator[](int i) const { return *items_.at(i); }

 private:
  TSeSkinStatusBar* bar_;
  std::vector<std::unique_ptr<TSeStatusPanel>> items_;
};

class TSeSkinStatusBar : public QWidget {
  Q_OBJECT

 public:
  explicit TSeSkinStatusBar(QWidget* parent = nullptr);

  TSeStatusPanels& Panels() { return panels_; }

  int BorderWidth() const { return border_width_; }
  void SetBorderWidth(int width);
  TSeBevelCut BevelOuter = kbvRaised;
  TSeBevelCut BevelInner = kbvSpace;
  int BevelWidth = 0;
  std::string SkinObject = "StatusBar";

  // The area the panels share: the client area inset by the border and bevels.
  QRect ContentRect() const;
  // Places the panels; runs on resize and when a width changes.
  void LayoutPanels();
  // A text shortened to fit width pixels: the longest prefix that fits followed by "...".
  static QString ShortenText(const QFontMetrics& fm, const QString& text, int width);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TSeStatusPanel;
  void RepaintPanel(const TSeStatusPanel& panel);

  TSeStatusPanels panels_{this};
  int border_width_ = 2;
};
