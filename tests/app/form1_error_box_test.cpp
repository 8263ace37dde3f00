// The real error box (not the injected one the other window tests use): a handler's
// error opens one modal box; an error that arrives while it is open opens no second
// box but shows in status panel 1 and on standard error.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <iostream>
#include <sstream>

#include "form1_fixture.h"

namespace {

using form1_testing::Form1Test;

// Captures std::cerr, where the default error display writes, for its lifetime.
class CapturedStandardError {
 public:
  CapturedStandardError() : saved_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CapturedStandardError() { std::cerr.rdbuf(saved_); }
  std::string Text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* saved_;
};

// The message boxes on screen now.
std::vector<QMessageBox*> VisibleBoxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box && box->isVisible()) boxes.push_back(box);
  }
  return boxes;
}

TEST_F(Form1Test, HandlerErrorWhileTheRealBoxIsOpenGoesToThePanelAndStandardError) {
  Start();
  DefaultErrorDisplay().SetShowBox(nullptr);  // the real QMessageBox from here on
  CapturedStandardError err;

  std::vector<std::string> box_texts;
  bool modal = false;
  // Samples how many boxes are open at once, also inside any box's own loop.
  size_t most_boxes = 0;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout,
                   [&] { most_boxes = std::max(most_boxes, VisibleBoxes().size()); });
  sampler.start(5);
  // Runs inside the first box's event loop.
  QTimer::singleShot(0, [&] {
    const std::vector<QMessageBox*> open = VisibleBoxes();
    for (QMessageBox* box : open) box_texts.push_back(box->text().toStdString());
    modal = QApplication::activeModalWidget() != nullptr &&
            QApplication::activeModalWidget() == (open.empty() ? nullptr : open[0]);
    // A second handler fails while the box is open.
    Form1().Edit1->setText("xyz");
    Form1().BitBtn1->click();
    most_boxes = std::max(most_boxes, VisibleBoxes().size());
    for (QMessageBox* box : open) box->button(QMessageBox::Ok)->click();
  });
  // Should the box not close, nothing is left hanging.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    for (QMessageBox* box : VisibleBoxes()) box->done(QMessageBox::Ok);
  });
  watchdog.start(5000);

  Form1().Edit1->setText("abc");
  Form1().BitBtn1->click();  // returns once the box is closed

  EXPECT_EQ(box_texts, std::vector<std::string>{"'abc' is not a valid integer value."});
  EXPECT_TRUE(modal) << "the box is modal";
  EXPECT_EQ(most_boxes, 1u) << "the second error opened a box of its own";
  EXPECT_EQ(Panel(1), "'xyz' is not a valid integer value.");
  EXPECT_EQ(err.Text(), "'xyz' is not a valid integer value.\n");
  EXPECT_TRUE(VisibleBoxes().empty());
  EXPECT_FALSE(DefaultErrorDisplay().BoxOpen());
  EXPECT_TRUE(shown_boxes_.empty()) << "the injected box was not used";
}

}  // namespace
