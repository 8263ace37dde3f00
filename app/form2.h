#pragma once

// TForm2, the floating visit counter "访问量": a small always-on-top window with
// the count, popped up at the bottom-right corner on each visit and faded in over
// 500 ms by its skinned form. Created hidden; a double click hides it again; dragging
// its body moves it. GUI thread only.

#include <QPoint>
#include <QWidget>

class TSeSkinEngine;
class TSeSkinForm;
class TSeSkinLabel;

class TForm2 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  void FormDblClick();  // hides the window

  // Components, named as on the window.
  QWidget* Panel1;
  TSeSkinLabel* SeSkinLabel2;
  TSeSkinLabel* timecountshow;
  TSeSkinEngine* SeSkinEngine1;  // holds our skin "roviva"
  TSeSkinForm* SeSkinForm1;      // bound to SeSkinEngine1: colour, font, fade-in

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // The panel fills the window at any width (a visit widens it to 164).
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Loaded();

  QPoint drag_offset_;
  bool dragging_ = false;
};
