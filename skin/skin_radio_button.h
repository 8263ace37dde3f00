#pragma once

// TSeSkinRadioButton: a radio button of the skin library. Radio buttons with the
// same parent widget and the same GroupIndex form one group: checking one unchecks
// the others. GUI thread only; the parent widget owns it.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

enum TSeLeftRight { ktaLeftJustify, ktaRightJustify };

class TSeSkinRadioButton : public QWidget {
  Q_OBJECT

 public:
  explicit TSeSkinRadioButton(QWidget* parent = nullptr);

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);

  bool Checked() const { return checked_; }
  // true: unchecks every other radio button of the group, then runs OnClick.
  // false: only unchecks this one (no handler). Setting the current value does nothing.
  void SetChecked(bool checked);

  std::function<void()> OnClick;
  std::string SkinObject = "RadioButton";
  uint8_t GroupIndex = 0;
  TSeLeftRight Alignment = ktaLeftJustify;
  int Spacing = 5;

  // The 13 x 13 mark's place in the client area.
  QRect MarkRect() const;
  QSize sizeHint() const override { return {98, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  std::string caption_ = "RadioButton";
  bool checked_ = false;
  bool pressed_ = false;
};
