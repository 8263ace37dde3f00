#pragma once

// TForm3, the About window "Form3": a picture, the read-only About text and the
// button "关闭", which hides the window. It is hidden and shown, never destroyed.
// GUI thread only.

#include <QWidget>

class QLabel;
class TSeSkinButton;
class TSeSkinMemo;

class TForm3 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm3(QWidget* parent = nullptr);
  ~TForm3() override;

  // Shows the window (not modal) centred on main.
  void ShowCentredOn(const QWidget* main);
  void SeSkinButton1Click();  // "关闭": hides the window

  QLabel* Image1;
  TSeSkinMemo* SeSkinMemo1;
  TSeSkinButton* SeSkinButton1;
};
