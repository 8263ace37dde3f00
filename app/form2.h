#pragma once

// TForm2, the floating visit counter "访问量": a small always-on-top window with
// the count, popped up at the bottom-right corner on each visit. Created hidden;
// a double click hides it again; dragging its body moves it. GUI thread only.

#include <QPoint>
#include <QWidget>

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
  TSeSkinForm* SeSkinForm1;
  // SeSkinEngine1, holding the skin store "roviva", joins here with the skin engine.

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Loaded();

  QPoint drag_offset_;
  bool dragging_ = false;
};
