#pragma once

// TSeSkinGroupBox: a captioned group frame. Child widgets are placed in its own
// coordinates (top-left of the box is 0, 0). GUI thread only.

#include <QWidget>
#include <string>

class TSeSkinGroupBox : public QWidget {
  Q_OBJECT

 public:
  explicit TSeSkinGroupBox(QWidget* parent = nullptr);

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  int CaptionMargin() const { return caption_margin_; }
  void SetCaptionMargin(int margin);

  // The caption's gap in the frame: empty for an empty caption.
  QRect CaptionRect() const;
  // The etched frame: (3, caption height / 2 + 1) to (width - 2, height - 2).
  QRect FrameRect() const;

  std::string SkinObject = "GroupBox";
  bool Transparent = false;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string caption_;
  int caption_margin_ = 12;
};
