// The three windows on the offscreen platform: their controls as the window tables
// give them, the start-up steps, the logs and the small commands.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitterHandle>
#include <QTimer>
#include <memory>
#include <sstream>

#include "app/error_display.h"
#include "app/form1.h"
#include "app/form2.h"
#include "app/form3.h"
#include "app/look.h"
#include "app/std_controls.h"
#include "app/time_service_app.h"
#include "form1_fixture.h"
#include "platform/exception.h"
#include "skin/skin_button.h"
#include "skin/skin_form.h"
#include "skin/skin_group_box.h"
#include "skin/skin_label.h"
#include "skin/skin_memo.h"
#include "skin/skin_radio_button.h"
#include "skin/skin_status_bar.h"
#include "support/fake_services.h"
#include "support/qt/widget_app.h"
#include "time/time_values.h"

namespace {

using platform::RegistryHive;

// Path placed in the options; the autostart tests expect it as the value written.
constexpr const char* kProgramPath = "/opt/chronode/bin/chronode";
using form1_testing::kLoopback;

// Adds font substitutes and autostart options on top of Form1Test. Options are set in SetUp
// because each test reads them only when it calls Start.
class WindowsTest : public form1_testing::Form1Test {
 protected:
  void SetUp() override {
    // The base set-up runs first, then the options. Autostart is enabled, so the create handler
    // writes the value unless a test turns it off again.
    Form1Test::SetUp();
    InstallFontSubstitutes();
    options_.program_path = kProgramPath;
    options_.no_autostart = false;
  }

  std::optional<std::string> Autostart() const {
    // Reads the run-key value from the fake registry; the optional is empty when nothing was ever
    // written.
    return fakes_.registry.Value(RegistryHive::kLocalMachine, kRunKeyPath, "chronode");
  }
};

// ---- Controls as the tables give them -------------------------------------------------

struct ControlRow {
  const char* window;  // "Form1", "Form2" or "Form3"
  const char* name;
  const char* caption;  // nullptr: not checked
  int x, y, w, h;       // w, h of -1: not checked
};

// Tries each class that has a caption, skin controls first, and returns the first match. Any other
// widget gives "<no caption>", which never equals a table caption, so a control of the wrong type
// fails its row.
std::string CaptionOf(QWidget* w) {
  if (auto* b = qobject_cast<TSeSkinButton*>(w)) return b->Caption();
  if (auto* r = qobject_cast<TSeSkinRadioButton*>(w)) return r->Caption();
  if (auto* g = qobject_cast<TSeSkinGroupBox*>(w)) return g->Caption();
  if (auto* l = qobject_cast<TSeSkinLabel*>(w)) return l->Caption();
  if (auto* l = qobject_cast<TLabel*>(w)) return l->Caption();
  if (auto* b = qobject_cast<QPushButton*>(w)) return b->text().toStdString();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  return "<no caption>";
}

class ControlTableTest : public WindowsTest, public ::testing::WithParamInterface<ControlRow> {};

TEST_P(ControlTableTest, PlacedAndCaptionedAsTheTableSays) {
  const ControlRow& row = GetParam();
  Start();
  // Any name other than Form1 or Form2 selects Form3.
  QWidget* window = std::string(row.window) == "Form1"   ? static_cast<QWidget*>(app_->Form1())
                    : std::string(row.window) == "Form2" ? static_cast<QWidget*>(app_->Form2())
                                                         : static_cast<QWidget*>(app_->Form3());
  // findChild searches all descendants, so controls inside panels and group boxes are found by
  // object name.
  auto* w = window->findChild<QWidget*>(QString::fromLatin1(row.name));
  ASSERT_NE(w, nullptr) << row.name;
  if (row.caption) {
    EXPECT_EQ(CaptionOf(w), row.caption) << row.name;
  }
  // pos is relative to the parent, so the radio buttons' coordinates are inside their group box.
  EXPECT_EQ(w->pos(), QPoint(row.x, row.y)) << row.name;
  if (row.w >= 0) {
    EXPECT_EQ(w->size(), QSize(row.w, row.h)) << row.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ControlTableTest,
    ::testing::Values(ControlRow{"Form1", "Label1", "访问量", 104, 8, -1, -1},
                      ControlRow{"Form1", "timecount", "0", 176, 8, -1, -1},
                      ControlRow{"Form1", "SeSkinGroupBox1", "自动校时设置", 16, 24, 305, 105},
                      ControlRow{"Form1", "SeSkinRadioButton1", "10分钟", 24, 16, 57, 20},
                      ControlRow{"Form1", "SeSkinRadioButton2", "20分钟", 24, 40, 57, 20},
                      ControlRow{"Form1", "SeSkinRadioButton3", "30分钟", 24, 64, 57, 20},
                      ControlRow{"Form1", "Edit1", "30", 96, 16, 73, 21},
                      ControlRow{"Form1", "Label2", "分钟", 184, 18, -1, -1},
                      ControlRow{"Form1", "Edit2", "1", 96, 40, 73, 21},
                      ControlRow{"Form1", "Label3", "小时", 184, 42, -1, -1},
                      ControlRow{"Form1", "BitBtn1", "确定", 240, 16, 41, 17},
                      ControlRow{"Form1", "BitBtn2", "确定", 240, 48, 41, 17},
                      ControlRow{"Form1", "Label4", nullptr, 96, 72, -1, -1},  // the show writes it
                      ControlRow{"Form1", "test", "清空", 16, 128, 90, 25},
                      ControlRow{"Form1", "SeSkinButton3", "隐藏窗体", 104, 128, 90, 25},
                      ControlRow{"Form1", "SeSkinButton7", "自动校时启动", 192, 128, 90, 25},
                      ControlRow{"Form1", "SeSkinButton1", "香港天文台校时", 16, 160, 90, 25},
                      ControlRow{"Form1", "SeSkinButton2", "校时", 16, 184, 90, 25},
                      ControlRow{"Form1", "Button1", "关于", 16, 208, 90, 25},
                      ControlRow{"Form1", "Label7", "本地时间", 112, 168, -1, -1},
                      ControlRow{"Form1", "Label8", "", 184, 168, -1, -1},
                      ControlRow{"Form1", "Label9", "服务器时间", 112, 184, -1, -1},
                      ControlRow{"Form1", "Label10", "正在连接...", 184, 184, -1, -1},
                      ControlRow{"Form1", "Label5", "授时服务器:", 328, 16, -1, -1},
                      ControlRow{"Form1", "Label6", kLoopback, 400, 17, -1, -1},
                      ControlRow{"Form1", "ListBox1", nullptr, 325, 40, 204, 177},
                      ControlRow{"Form1", "Panel1", nullptr, 0, 0, 535, 185},
                      ControlRow{"Form1", "Splitter1", nullptr, 0, 185, 535, 4},
                      ControlRow{"Form1", "Panel3", nullptr, 0, 189, 535, 44},
                      ControlRow{"Form1", "Splitter2", nullptr, 0, 233, 535, 4},
                      ControlRow{"Form1", "Panel2", nullptr, 0, 237, 535, 244},
                      ControlRow{"Form1", "StatusBar1", nullptr, 0, 481, 535, 22},
                      ControlRow{"Form2", "SeSkinLabel2", "访问量：", 8, 10, 80, 19},
                      ControlRow{"Form2", "timecountshow", "访问量", 80, 10, 60, 19},
                      ControlRow{"Form3", "Image1", nullptr, 8, 8, 105, 105},
                      ControlRow{"Form3", "SeSkinMemo1", nullptr, 112, 8, 209, 241},
                      ControlRow{"Form3", "SeSkinButton1", "关闭", 24, 208, 75, 25}),
    [](const ::testing::TestParamInfo<ControlRow>& info) {
      // The window name is joined with the control name because Form1 and Form3 both have a
      // control called SeSkinButton1.
      return std::string(info.param.window) + "_" + info.param.name;
    });

TEST_F(WindowsTest, WindowsHaveTheirCaptionsSizesAndStartState) {
  Start();
  EXPECT_EQ(Form1().windowTitle().toStdString(), "时间服务");
  EXPECT_EQ(Form1().size(), QSize(535, 503));
  EXPECT_TRUE(Form1().isVisible());
  EXPECT_FALSE(Form1().windowIcon().isNull());
  EXPECT_EQ(app_->Form2()->windowTitle().toStdString(), "访问量");
  // The counter window has a fixed geometry and starts hidden, frameless and on top.
  EXPECT_EQ(app_->Form2()->geometry(), QRect(528, 329, 156, 39));
  EXPECT_FALSE(app_->Form2()->isVisible());
  EXPECT_TRUE(app_->Form2()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(app_->Form2()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(app_->Form3()->windowTitle().toStdString(), "Form3");
  EXPECT_FALSE(app_->Form3()->isVisible());
  EXPECT_EQ(Form1().VisitCount, 0);
}

TEST_F(WindowsTest, FontsAndColoursFollowTheTables) {
  Start();
  const QColor navy(0, 0, 128);
  for (TListBox* log : {Form1().Memo1, Form1().memo2}) {
    EXPECT_EQ(log->font().family().toStdString(), "宋体");
    EXPECT_EQ(log->font().pixelSize(), 12);
    EXPECT_EQ(log->palette().color(QPalette::Text), navy);
    // The row height matches the 12-pixel font.
    EXPECT_EQ(log->ItemHeight(), 12);
  }
  EXPECT_EQ(Form1().Panel2->font().pixelSize(), 12);
  EXPECT_EQ(Form1().font().family().toStdString(), "MS Sans Serif");
  EXPECT_EQ(Form1().font().pixelSize(), 11);
  EXPECT_EQ(Form1().Label4->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(Form1().Label6->palette().color(QPalette::WindowText), QColor(128, 0, 0));
  EXPECT_EQ(Form1().Label8->palette().color(QPalette::WindowText), navy);
  EXPECT_EQ(Form1().Label10->palette().color(QPalette::WindowText), navy);
  EXPECT_EQ(app_->Form2()->timecountshow->FontColor(), QColor(0, 128, 0));
  EXPECT_EQ(app_->Form2()->timecountshow->font().pixelSize(), 19);
  // The families the windows name resolve to an installed Chinese font.
  for (QWidget* w : {static_cast<QWidget*>(Form1().Memo1), static_cast<QWidget*>(&Form1()),
                     static_cast<QWidget*>(app_->Form2()->timecountshow)}) {
    EXPECT_EQ(QFontInfo(w->font()).family().toStdString(), "Noto Sans CJK SC")
        << w->font().family().toStdString();
  }
}

TEST_F(WindowsTest, ServerListIsSortedWithOneAddressAndTheDefaultHost) {
  Start();
  const std::vector<std::string> lines = Form1().ListBox1->Lines();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
  // A line counts as an address when it holds only digits and dots; exactly one line does.
  const auto dotted = std::count_if(lines.begin(), lines.end(), [](const std::string& s) {
    return s.find_first_not_of("0123456789.") == std::string::npos;
  });
  EXPECT_EQ(dotted, 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), kDefaultTimeHost), lines.end());
  EXPECT_TRUE(Form1().ListBox1->Sorted());
}

TEST_F(WindowsTest, UpDownsAreBoundToTheirEdits) {
  Start();
  EXPECT_EQ(Form1().UpDown1->Position(), 30);
  EXPECT_EQ(Form1().UpDown1->Min(), 0);
  EXPECT_EQ(Form1().UpDown1->Max(), 100);
  // geometry().right() is the edit's last pixel column, so +1 puts the up-down directly beside it.
  EXPECT_EQ(Form1().UpDown1->x(), Form1().Edit1->geometry().right() + 1);
  EXPECT_EQ(Form1().UpDown2->Position(), 1);
  Form1().UpDown2->StepDown();
  // Starting from 1, two steps down end at the minimum of 0, not at -1.
  Form1().UpDown2->StepDown();  // stops at the bottom of the range
  EXPECT_EQ(Form1().Edit2->text().toStdString(), "0");
  // 250 is clamped to the maximum of 100, and the bound edit shows the clamped value.
  Form1().UpDown1->SetPosition(250);
  EXPECT_EQ(Form1().Edit1->text().toStdString(), "100");
}

TEST_F(WindowsTest, StatusBarHasTwoPanelsOfTenAndThreeHundred) {
  Start();
  TSeStatusPanels& panels = Form1().StatusBar1->Panels();
  ASSERT_EQ(panels.Count(), 2);
  EXPECT_EQ(Form1().StatusBar1->BorderWidth(), 2);
  EXPECT_EQ(Form1().StatusBar1->BevelOuter, kbvRaised);
  // The panels start at the border width of 2: the first spans 10 pixels to 12, the second 300
  // pixels from 12 to 312.
  EXPECT_EQ(panels[0].Left(), 2);
  EXPECT_EQ(panels[0].Right(), 12);
  EXPECT_EQ(panels[1].Left(), 12);
  EXPECT_EQ(panels[1].Right(), 312);
}

TEST_F(WindowsTest, ShowHandlerSetsTheScheduleDefaultsAndStartsIt) {
  Start();
  EXPECT_TRUE(Form1().Timer1->Enabled());
  EXPECT_TRUE(Form1().Timer1->Counting());
  // 600000 ms is the 600 seconds named in Label4's text, the schedule that comes with the first
  // radio button.
  EXPECT_EQ(Form1().Timer1->Interval(), 600000u);
  EXPECT_EQ(Form1().Label4->Caption(), "定时校时已启动，间隔为：600秒。");
  EXPECT_TRUE(Form1().isVisible());  // the start's hide to the tray has no lasting effect
  EXPECT_TRUE(Form1().Timer2->isActive());
  EXPECT_EQ(Form1().Timer2->interval(), 1000);
  EXPECT_TRUE(Form1().SeSkinRadioButton1->Checked());
  EXPECT_FALSE(Form1().SeSkinRadioButton2->Checked());
  EXPECT_TRUE(Form1().Memo1->ShowHint());
}

TEST_F(WindowsTest, ShowHandlerRunsOnlyAtTheFirstShowAndChecksThroughTheClickHandler) {
  // Builds the app without Start, so the state before the first show can be checked.
  app_ = std::make_unique<TimeServiceApp>(options_, out_, err_);
  int radio_clicks = 0;
  // Replaced before Start, so the click that the show handler makes through this handler is
  // counted.
  Form1().SeSkinRadioButton1->OnClick = [&] { ++radio_clicks; };
  EXPECT_FALSE(Form1().SeSkinRadioButton1->Checked());  // not before the show
  EXPECT_TRUE(Form1().Timer1->Enabled());               // created enabled
  app_->Start();
  EXPECT_EQ(radio_clicks, 1);
  Form1().SeSkinRadioButton3->SetChecked(true);
  // Checking the third radio button turns Timer1 off.
  EXPECT_FALSE(Form1().Timer1->Enabled());
  Form1().hide();
  // A second show keeps the user's choice and does not click the first radio button again.
  Form1().show();
  EXPECT_TRUE(Form1().SeSkinRadioButton3->Checked());
  EXPECT_FALSE(Form1().Timer1->Enabled());
  EXPECT_EQ(radio_clicks, 1);
}

// ---- Autostart ------------------------------------------------------------------------

TEST_F(WindowsTest, CreateHandlerWritesTheAutostartValueAtEveryStart) {
  Start();
  EXPECT_EQ(Autostart(), kProgramPath);
  // A new app instance runs its create handler again and writes the changed path.
  app_.reset();
  options_.program_path = "/usr/local/bin/chronode";
  Start();
  EXPECT_EQ(Autostart(), "/usr/local/bin/chronode");
}

TEST_F(WindowsTest, AutostartIsSkippedSilentlyWhenTheKeyCannotBeWritten) {
  // The first failure: the key cannot be opened at all.
  fakes_.registry.SetUnopenable(true);
  ASSERT_NO_THROW(Start());
  EXPECT_FALSE(Autostart().has_value());
  app_.reset();
  fakes_.registry.SetUnopenable(false);
  // The second failure: the key opens but writes fail; neither case throws or shows a box.
  fakes_.registry.SetWritesFail(true);
  ASSERT_NO_THROW(Start());
  EXPECT_FALSE(Autostart().has_value());
  EXPECT_TRUE(shown_boxes_.empty());
  EXPECT_TRUE(Form1().isVisible());
}

TEST_F(WindowsTest, NoAutostartOptionWritesNothing) {
  options_.no_autostart = true;
  Start();
  EXPECT_FALSE(Autostart().has_value());
}

// ---- Logs -----------------------------------------------------------------------------

struct SelectionRow {
  // Log lines added before the new one.
  int lines_before;
  int selected_before;  // -1: none
  int selected_after;
};

class LogSelectionTest : public WindowsTest, public ::testing::WithParamInterface<SelectionRow> {};

TEST_P(LogSelectionTest, AppendMovesTheSelectionOneDown) {
  const SelectionRow& row = GetParam();
  Start();
  for (int i = 0; i < row.lines_before; ++i) Form1().Memo1->Add("line " + std::to_string(i));
  // -1 clears the selection.
  Form1().Memo1->SetItemIndex(row.selected_before);
  ASSERT_EQ(Form1().Memo1->ItemIndex(), row.selected_before);
  Form1().AppendLogLine("new");
  EXPECT_EQ(Form1().Memo1->Count(), row.lines_before + 1);
  EXPECT_EQ(Form1().Memo1->Items(row.lines_before), "new");
  EXPECT_EQ(Form1().Memo1->ItemIndex(), row.selected_after);
  // The focused variant moves the selection one further and gives the log focus.
  Form1().AppendLogLineFocused("newer");
  EXPECT_EQ(Form1().Memo1->ItemIndex(), row.selected_after + 1);
  EXPECT_EQ(Form1().focusWidget(), Form1().Memo1);
}

// The selection moves one line down, following the new line when the newest was selected; with no
// selection the first line becomes selected.
INSTANTIATE_TEST_SUITE_P(Logs, LogSelectionTest,
                         ::testing::Values(SelectionRow{0, -1, 0},  // empty log
                                           SelectionRow{5, -1, 0},  // nothing selected
                                           SelectionRow{5, 2, 3},   // the middle: one down
                                           SelectionRow{5, 4, 5},   // the newest: follows
                                           SelectionRow{5, 0, 1}));

TEST_F(WindowsTest, ClearEmptiesBothLogsAndLeavesCountAndStatus) {
  Start();
  Form1().AppendLogLine("2004.03.07-09:05:31与stdtime.gov.hk校时完成。");
  Form1().AppendErrorLogLine("2004.03.07-09:05:31客户端出现错误。");
  Form1().VisitCount = 7;
  Form1().timecount->SetCaption("7");
  Form1().StatusBar1->Panels()[0].SetText("与服务器的校时已经完成。");
  Form1().StatusBar1->Panels()[1].SetText("Connected.");
  // The clear button is the control named test.
  Form1().test->Click();
  EXPECT_EQ(Form1().Memo1->Count(), 0);
  EXPECT_EQ(Form1().memo2->Count(), 0);
  EXPECT_EQ(Form1().VisitCount, 7);
  EXPECT_EQ(Form1().timecount->Caption(), "7");
  EXPECT_EQ(Form1().StatusBar1->Panels()[0].Text(), "与服务器的校时已经完成。");
  EXPECT_EQ(Form1().StatusBar1->Panels()[1].Text(), "Connected.");
  // A new line after clearing is selected as the first line.
  Form1().AppendLogLine("again");
  EXPECT_EQ(Form1().Memo1->ItemIndex(), 0);
}

TEST_F(WindowsTest, ErrorLogLinesDoNotMoveTheSelectionOrTakeFocus) {
  Start();
  Form1().Button1->setFocus();
  Form1().AppendErrorLogLine("a");
  Form1().AppendErrorLogLine("b");
  // The error log gains lines but keeps no selection.
  EXPECT_EQ(Form1().memo2->ItemIndex(), -1);
  EXPECT_NE(Form1().focusWidget(), Form1().memo2);
}

TEST_F(WindowsTest, Memo1ClickShowsTheSelectedLineAsHint) {
  Start();
  // An empty log, nothing selected: the hint stays empty and no error box opens.
  Form1().Memo1Click();  // an empty log: nothing selected, no error
  EXPECT_EQ(Form1().Memo1->Hint(), "");
  EXPECT_TRUE(shown_boxes_.empty());
  Form1().AppendLogLine("first line");
  Form1().AppendLogLine("a second, rather longer line of the event log");
  Form1().Memo1->SetItemIndex(1);
  Form1().Memo1Click();
  EXPECT_EQ(Form1().Memo1->Hint(), "a second, rather longer line of the event log");
  Form1().Memo1->SetItemIndex(-1);
  Form1().Memo1Click();
  // Clicking with no selection keeps the last hint.
  EXPECT_EQ(Form1().Memo1->Hint(), "a second, rather longer line of the event log");
}

TEST_F(WindowsTest, ArrowKeysInTheEventLogMoveTheHintWithTheSelection) {
  Start();
  Form1().AppendLogLine("first line");
  Form1().AppendLogLine("second line");
  Form1().Memo1->SetItemIndex(1);
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QCoreApplication::sendEvent(Form1().Memo1, &up);
  EXPECT_EQ(Form1().Memo1->Hint(), "first line");
}

TEST_F(WindowsTest, HeadlessEchoesEveryLogLineToStandardOutput) {
  options_.headless = true;
  Start();
  Form1().AppendLogLine("one");
  Form1().AppendLogLineFocused("two");
  Form1().AppendErrorLogLine("three");
  // All three kinds of append echo their line plus a newline, in call order.
  EXPECT_EQ(out_.str(), "one\ntwo\nthree\n");
}

// Counts the paint events that reach any widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  // Returns false so every event still reaches its target; the filter only counts.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A visit's work on the windows: a log line, the count labels, the counter window.
int PaintsForAVisit(TimeServiceApp& app) {
  // The filter lives on the stack and is removed before the return, so the application never keeps
  // a dangling filter.
  PaintCounter counter;
  QCoreApplication::instance()->installEventFilter(&counter);
  app.Form1()->AppendLogLineFocused("2026.12.12-10:00:00计算机pc-1");
  app.Form1()->timecount->SetCaption("1");
  app.Form2()->timecountshow->SetCaption("1");
  app.Form2()->show();
  // Runs the event loop for 100 ms so that pending paint events are delivered and counted.
  QEventLoop loop;
  QTimer::singleShot(100, &loop, &QEventLoop::quit);
  loop.exec();
  QCoreApplication::instance()->removeEventFilter(&counter);
  return counter.paints;
}

TEST_F(WindowsTest, HeadlessWindowsKeepTheirStateButAreNeverPainted) {
  options_.headless = true;
  Start();
  EXPECT_EQ(PaintsForAVisit(*app_), 0);
  EXPECT_TRUE(Form1().isVisible());
  EXPECT_TRUE(app_->Form2()->isVisible());
  EXPECT_EQ(Form1().timecount->Caption(), "1");
  // The log's lines go to standard output; the window keeps none of them.
  EXPECT_NE(out_.str().find("2026.12.12-10:00:00计算机pc-1\n"), std::string::npos);
  // In headless mode the line goes only to standard output and the list stays empty.
  EXPECT_EQ(Form1().Memo1->Count(), 0);
}

TEST_F(WindowsTest, WindowsArePaintedWithADisplay) {
  Start();
  EXPECT_GT(PaintsForAVisit(*app_), 0);
}

TEST_F(WindowsTest, WindowModeWritesNothingToStandardOutput) {
  Start();
  Form1().AppendLogLine("one");
  EXPECT_EQ(out_.str(), "");
}

// ---- About and counter windows ----------------------------------------------------------

TEST_F(WindowsTest, AboutOpensAndClosesAnyNumberOfTimes) {
  Start();
  for (int i = 0; i < 3; ++i) {
    // Button1 is a QPushButton and uses click; the skin button uses Click.
    Form1().Button1->click();
    EXPECT_TRUE(app_->Form3()->isVisible());
    EXPECT_TRUE(Form1().isVisible());
    app_->Form3()->SeSkinButton1->Click();
    EXPECT_FALSE(app_->Form3()->isVisible());
  }
}

TEST_F(WindowsTest, AboutTextIsReadOnlyAndAsListed) {
  Start();
  TSeSkinMemo* memo = app_->Form3()->SeSkinMemo1;
  EXPECT_TRUE(memo->isReadOnly());
  const std::vector<std::string> lines = memo->Lines();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "     本客户端提供世界部分授时服务器");
  EXPECT_EQ(lines[1], "的时间服务，此服务器时间均来自GPS");
  EXPECT_EQ(lines[2], "（全球定位系统），十分精确。");
  EXPECT_EQ(lines[3], "");
  for (int i = 4; i < 8; ++i) EXPECT_FALSE(lines[i].empty()) << i;
  EXPECT_EQ(lines[8], "2002/9/10  ");
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[10], "注意：请正确设置您的防火墙，本程序");
  EXPECT_EQ(lines[11], "适用端口为10000，37，13。");
  EXPECT_EQ(app_->Form3()->Image1->pixmap().size(), QSize(105, 105));
}

TEST_F(WindowsTest, CounterWindowHidesOnDoubleClick) {
  Start();
  TForm2* form2 = app_->Form2();
  form2->show();
  ASSERT_TRUE(form2->isVisible());
  // A double click on a label reaches the window, as one on its body does.
  const QPointF at(20, 15);
  QMouseEvent press(QEvent::MouseButtonDblClick, at, form2->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // Sent to the child under the point if there is one, otherwise to the window itself.
  QCoreApplication::sendEvent(form2->childAt(at.toPoint()) ? form2->childAt(at.toPoint()) : form2,
                              &press);
  EXPECT_FALSE(form2->isVisible());
  // The skin form settings are checked alongside the hide.
  EXPECT_EQ(form2->SeSkinForm1->Caption, "服务器");
  EXPECT_TRUE(form2->SeSkinForm1->Animation.Enabled);
  EXPECT_EQ(form2->SeSkinForm1->Animation.Time, 500);
  EXPECT_EQ(form2->SeSkinForm1->BorderStyle(), kbsNone);
  EXPECT_TRUE(form2->SeSkinForm1->BorderIcons.empty());
}

// ---- Commands -------------------------------------------------------------------------

TEST_F(WindowsTest, CommandsRunAsTheirButtonsDo) {
  Start();
  Form1().AppendLogLine("x");
  app_->RunCommandLine("清空");
  EXPECT_EQ(Form1().Memo1->Count(), 0);
  // Spaces around a command and a trailing CR are ignored.
  app_->RunCommandLine("  关于 \r");
  EXPECT_TRUE(app_->Form3()->isVisible());
  EXPECT_FALSE(app_->Closed());
  app_->RunCommandLine("退出");
  EXPECT_FALSE(Form1().isVisible());
  EXPECT_TRUE(app_->Closed());  // remembered, should the loop not run yet
  EXPECT_EQ(err_.str(), "");
}

TEST_F(WindowsTest, UnknownCommandGetsOneLineNamingIt) {
  Start();
  app_->RunCommandLine("synchronise now");
  // An empty line prints nothing, so err_ holds exactly one line.
  app_->RunCommandLine("");
  EXPECT_EQ(err_.str(), "unknown command: synchronise now\n");
}

TEST_F(WindowsTest, ServerCommandMakesTheHostCurrent) {
  Start();
  app_->RunCommandLine("server time.nist.gov");
  EXPECT_EQ(Form1().Label6->Caption(), "time.nist.gov");
  EXPECT_EQ(Form1().ListBox1->Items(Form1().ListBox1->ItemIndex()), "time.nist.gov");
  EXPECT_EQ(Form1().Label10->Caption(), "正在连接...");
  EXPECT_TRUE(Form1().Timer2->isActive());
  app_->RunCommandLine("server 127.0.0.1");  // a host outside the list
  EXPECT_EQ(Form1().Label6->Caption(), "127.0.0.1");
  // A host that is not in the list leaves nothing selected.
  EXPECT_EQ(Form1().ListBox1->ItemIndex(), -1);
}

TEST_F(WindowsTest, SwitchWithNoSelectedEntryFailsWithTheListIndexError) {
  Start();
  Form1().ListBox1->SetItemIndex(-1);
  // RunGuarded catches the error, which is then shown in a box.
  RunGuarded([&] { Form1().ListBox1DblClick(); });
  EXPECT_EQ(shown_boxes_, std::vector<std::string>{"List index out of bounds (-1)"});
  // The failed switch leaves the timer stopped and the server label unchanged.
  EXPECT_FALSE(Form1().Timer2->isActive());
  EXPECT_EQ(Form1().Label6->Caption(), kLoopback);
}

TEST_F(WindowsTest, NestedErrorGoesToStatusPanelOne) {
  Start();
  // The box callback itself throws while showing the first error. The nested error opens no second
  // box; it appears in status panel 1 with a full stop added.
  DefaultErrorDisplay().SetShowBox([this](const std::string&, const std::string& text) {
    shown_boxes_.push_back(text);
    RunGuarded([] { throw Exception("Read Timeout"); });
  });
  RunGuarded([] { throw Exception("Connection Closed Gracefully."); });
  EXPECT_EQ(shown_boxes_, std::vector<std::string>{"Connection Closed Gracefully."});
  EXPECT_EQ(Form1().StatusBar1->Panels()[1].Text(), "Read Timeout.");
}

// ---- Time stamps ----------------------------------------------------------------------

TEST(TimeStampYearTest, IsTheFirstFourCharactersOfTheStamp) {
  EXPECT_EQ(TimeStampYear(EncodeDateTime(2004, 3, 7, 9, 5, 31, 0)), 2004);
  EXPECT_EQ(TimeStampYear(EncodeDateTime(2000, 12, 31, 23, 59, 59, 0)), 2000);
  EXPECT_EQ(TimeStampYear(EncodeDateTime(2001, 1, 1, 0, 0, 0, 0)), 2001);
  // A zero date value gives 1899, earlier than any real time stamp.
  EXPECT_EQ(TimeStampYear(0.0), 1899);  // "no reply" never counts
}

TEST(TimeStampNowTest, UsesTheInstalledClock) {
  testing_support::ScopedFakeServices fakes;  // 2004-03-07 09:05:31
  EXPECT_EQ(TimeStampNow(), "2004.03.07-09:05:31");
}

}  // namespace
