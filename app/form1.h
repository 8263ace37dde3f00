#pragma once

// TForm1, the main window "时间服务": the two logs, the schedule group, the
// command buttons, the clock labels, the server list and the status bar.
//
// Construction is the start-up of the window: the controls are built, the
// components start in the order of the window's list (Loaded) and the create
// handler runs (VisitCount := 0, the autostart entry). A component that cannot
// start throws out of the constructor. Every handler runs through RunGuarded.
// GUI thread only. Children are owned by the window (Qt parents).

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/command_table.h"
#include "app/options.h"

class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QSplitter;
class QSplitterHandle;
class QTimer;
class TForm2;
class TForm3;
class TLabel;
class TListBox;
class TSeSkinButton;
class TSeSkinGroupBox;
class TSeSkinRadioButton;
class TSeSkinStatusBar;
class TUpDown;

// The autostart value: HKEY_LOCAL_MACHINE's Run key, value "chronode".
inline constexpr const char* kRunKeyPath = "\\Software\\Microsoft\\Windows\\CurrentVersion\\run";
inline constexpr const char* kAutostartValueName = "chronode";

// The log time stamp of the current local time, "yyyy.mm.dd-hh:mm:ss".
std::string TimeStampNow();
// The year of a time value: the first four characters of its log time stamp read as
// a decimal number (0 when they are not digits). A time counts only above 2000.
int TimeStampYear(double value);

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // options must outlive the window.
  explicit TForm1(const ProgramOptions& options, QWidget* parent = nullptr);
  ~TForm1() override;

  // The counter and About windows, created after this one; set before showing.
  void SetCompanions(TForm2* form2, TForm3* form3);

  // ---- Application state ----
  int32_t VisitCount = 0;

  // ---- Log operations ----
  // Adds text as the last line of Memo1, then selects the line below the selected
  // one (the first line when none is selected).
  void AppendLogLine(const std::string& text);
  // As AppendLogLine, with Memo1 taking the keyboard focus between the two steps.
  void AppendLogLineFocused(const std::string& text);
  // Adds text as the last line of memo2 (the connection error log); no selection
  // change, no focus.
  void AppendErrorLogLine(const std::string& text);

  // ---- Handlers ----
  void FormCreate();
  void FormShow();
  void testClick();     // "清空": empties Memo1, then memo2
  void Memo1Click();    // Memo1's hint := the selected line
  void Button1Click();  // "关于": the About window, not modal
  void N3Click();       // "退出": closes the main window, which ends the program
  // Switch server: the entry selected in ListBox1 becomes the SNTP host.
  void ListBox1DblClick();

  // Commands by caption for the headless console (filled by the window).
  CommandTable Commands;
  // Receives every line added to either log (the headless echo); only when assigned.
  std::function<void(const std::string& line)> OnLogLine;
  // Raised when the main window closes; the program ends its loop there.
  std::function<void()> OnClose;

  // ---- Components, named as on the window ----
  QWidget* Panel1;
  TListBox* Memo1;
  QSplitterHandle* Splitter1;
  QWidget* Panel3;
  TListBox* memo2;
  QSplitterHandle* Splitter2;
  QWidget* Panel2;
  TSeSkinStatusBar* StatusBar1;
  TLabel* Label1;
  TLabel* timecount;
  TSeSkinGroupBox* SeSkinGroupBox1;
  TSeSkinRadioButton* SeSkinRadioButton1;
  TSeSkinRadioButton* SeSkinRadioButton2;
  TSeSkinRadioButton* SeSkinRadioButton3;
  QLineEdit* Edit1;
  TUpDown* UpDown1;
  TLabel* Label2;
  QLineEdit* Edit2;
  TUpDown* UpDown2;
  TLabel* Label3;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  TLabel* Label4;
  TSeSkinButton* test;
  TSeSkinButton* SeSkinButton3;
  TSeSkinButton* SeSkinButton7;
  TSeSkinButton* SeSkinButton1;
  TSeSkinButton* SeSkinButton2;
  QPushButton* Button1;
  TLabel* Label7;
  TLabel* Label8;
  TLabel* Label9;
  TLabel* Label10;
  TLabel* Label5;
  TLabel* Label6;
  TListBox* ListBox1;
  // Non-visual components, in the window's order. The protocol components
  // (dayTime, IdTimeServer2, id, ServerSocket1), the tray icon TrayIcon1 and its
  // ImageList1 join this list with their features.
  QTimer* Timer1;
  QMenu* PopupMenu1;
  QAction* N1;
  QAction* N2;
  QAction* N3;
  QTimer* Timer2;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateLogs();
  void CreateControls();
  void CreateScheduleGroup();
  void CreateComponents();
  void ConnectHandlers();
  void RegisterCommands();
  // Starts the components in list order, as loading the window does.
  void Loaded();
  void AddLogLine(TListBox* log, const std::string& text);
  // The switch-server steps; without host, the entry selected in ListBox1 (whose
  // absence raises the list's index error).
  void SwitchServer(const std::optional<std::string>& host);
  // Runs a handler as an event does: exceptions go to the error display.
  void Guarded(void (TForm1::*handler)());

  const ProgramOptions& options_;
  TForm2* form2_ = nullptr;
  TForm3* form3_ = nullptr;
  QSplitter* splitter_;
  bool shown_once_ = false;
};
