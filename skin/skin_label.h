#pragma once

// TSeSkinLabel: a text label of the skin library. Transparent by default (the
// parent shows through); with AutoSize the label takes the size of its caption.
// Mouse input passes through to the parent. GUI thread only.

#include <QWidget>
#include <string>

class TSeSkinLabel : public QWidget {
  Q_OBJECT

 public:
  explicit TSeSkinLabel(QWidget* parent = nullptr);

  const std::string& Caption() const { return caption_; }
  // Repaints; with AutoSize also resizes to the caption.
  void SetCaption(const std::string& caption);
  QColor FontColor() const;
  void SetFontColor(const QColor& color);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool auto_size);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool transparent);

  std::string SkinObject = "Label";

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void AdjustSize();

  std::string caption_;
  bool auto_size_ = true;
  bool transparent_ = true;
};
