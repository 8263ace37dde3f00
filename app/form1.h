#pragma once

// TForm1, the main window "时间服务": the two logs, the schedule group, the
// command buttons, the clock labels, the server list and the status bar.
//
// Construction is the start-up of the window: the controls are built, the
// components start in the order of the window's list (Loaded) and the create
// handler runs (VisitCount := 0, the autostart entry). A component that cannot
// start throws out of the constructor (a port already taken, for instance).
// Every handler runs through RunGuarded when an event calls it; called directly
// (tests, the console's commands through RunGuarded) it throws what it raises.
// The GUI thread never waits on the network: the window owns the idle hook
// (app/anti_freeze.h), so the protocol handlers' exchanges run the pending events
// every few milliseconds while they wait, and name look-ups run on threads of their
// own. Other handlers therefore run inside an exchange: a second "校时" or
// "香港天文台校时" while one runs starts nothing, a server switch or "校时" asked
// for during a display poll runs right after it, and display ticks never nest.
// GUI thread only. Widgets are owned by the window (Qt parents), the protocol
// components by the unique_ptr members below; the RFC 868 server's own threads
// never touch the window.

#include <QObject>
#include <QWidget>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/options.h"
#include "net/id_component.h"
#include "net/server_socket.h"

class QColor;
class QLineEdit;
class QTimerEvent;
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
class TIdComponent;
class TIdSNTP;
class SntpServer;
class TIdTime;
class TIdTimeServer;
class TServerSocket;
class TCustomWinSocket;
class TTrayIcon;
class TImageList;
class TIdAntiFreeze;
namespace platform {
class GuiMailbox;
}

// The autostart value: HKEY_LOCAL_MACHINE's Run key, value "chronode".
inline constexpr const char* kRunKeyPath = "\\Software\\Microsoft\\Windows\\CurrentVersion\\run";
inline constexpr const char* kAutostartValueName = "chronode";

// The log time stamp of the current local time, "yyyy.mm.dd-hh:mm:ss".
std::string TimeStampNow();
// The year of a time value: the first four characters of its log time stamp read as
// a decimal number (0 when they are not digits). A time counts only above 2000.
int TimeStampYear(double value);

// A timer with an unsigned 32-bit interval in milliseconds, firing on the GUI
// thread. Intervals longer than a Qt timer holds are waited in steps of at most
// max_step_ms; OnTimer fires once per whole interval. An interval of 0 never fires,
// even while enabled. Enabling, or setting the interval while enabled, restarts the
// countdown from the full interval.
class TTimer : public QObject {
 public:
  explicit TTimer(QObject* parent, int max_step_ms = INT_MAX);

  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  // Raised at each expiry; called only when assigned.
  std::function<void()> OnTimer;

  // A countdown is running (enabled with an interval above 0).
  bool Counting() const { return timer_id_ != 0; }
  // Milliseconds still to wait in steps after the current one.
  uint32_t StepsLeftMs() const { return left_after_step_; }
  // Milliseconds until the next expiry; -1 when no countdown runs.
  int64_t RemainingMs() const;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void Restart();
  void ArmStep(uint32_t remaining);

  int max_step_ms_;
  uint32_t interval_ = 1000;
  bool enabled_ = true;
  int timer_id_ = 0;
  uint32_t left_after_step_ = 0;
};

// The interval a typed count gives: count x unit_ms formed in signed 32-bit
// arithmetic and stored unsigned; a product that does not fit in 32 signed bits
// gives 4294967295 ms. A negative product wraps as a 32-bit value does.
uint32_t TypedIntervalMs(int32_t count, int32_t unit_ms);

// Sets the text colour of a label or an edit.
void SetFontColor(QWidget* control, const QColor& color);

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
  // Each log keeps its newest lines, this many at most (headless keeps none: the lines
  // go to standard output), so that a service that runs for months stays flat.
  static constexpr int kLogLinesKept = 10000;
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

  // ---- SNTP synchronisation and clock display ----
  void SeSkinButton2Click();  // "校时"
  void Timer2Timer();         // the one-second display; a tick due inside a tick is skipped
  void idStatus(TIdComponent* ASender, TIdStatus AStatus, const std::string& AStatusText);

  // ---- Tray ----
  void TrayIcon1DblClick();   // restore, stop the animation, hide the counter window
  void N1Click();             // "显示"
  void SeSkinButton3Click();  // "隐藏窗体"

  // ---- Observatory synchronisation and schedule ----
  // "香港天文台校时": three attempts, each setting the clock (SetLocalClock) and
  // logging when the server's year is after 2000; an exception ends them.
  void SeSkinButton1Click();
  void Timer1Timer();              // the schedule: runs SeSkinButton1Click
  void SeSkinRadioButton1Click();  // 10 minutes
  void SeSkinRadioButton2Click();  // 20 minutes
  void SeSkinRadioButton3Click();  // 30 minutes
  void BitBtn1Click();             // typed minutes; EConvertError for no number
  void BitBtn2Click();             // typed hours; EConvertError for no number
  void SeSkinButton7Click();       // "自动校时启动"
  void dayTimeStatus(TIdComponent* ASender, TIdStatus AStatus, const std::string& AStatusText);
  void dayTimeConnected();
  void dayTimeDisconnected();
  void dayTimeWork();
  void dayTimeWorkBegin();
  void dayTimeWorkEnd();

  // ---- Visit counter ----
  // At most this many visitors are connected at once; at the cap the one idle the
  // longest is closed (with its disconnect lines) to make room for a newcomer.
  static constexpr int kMaxVisitConnections = 256;
  // A visit takes at most one buffer of what waits, and its line shows at most this many
  // characters of it, then kVisitTextCutMark.
  static constexpr int kVisitReadBytes = 65536;
  static constexpr int kVisitTextShown = 256;
  static constexpr const char* kVisitTextCutMark = "…";

  // Connect and disconnect: three lines each with the peer's address and name. Read:
  // one visit when bytes wait, logged with the text decoded at the edge (see
  // app/text_decoding.h), the counter window popped up. Error: one line in memo2; what
  // a remote peer did (a reset, an abort) ends there, anything else is reported on.
  // The listener's error (accepts failing for want of descriptors): one line in memo2.
  void ServerSocket1ClientConnect(void* Sender, TCustomWinSocket* Socket);
  void ServerSocket1ClientDisconnect(void* Sender, TCustomWinSocket* Socket);
  void ServerSocket1ClientRead(void* Sender, TCustomWinSocket* Socket);
  void ServerSocket1ClientError(void* Sender, TCustomWinSocket* Socket, TErrorEvent ErrorEvent,
                                int& ErrorCode);
  void ServerSocket1Error(void* Sender, TCustomWinSocket* Socket, TErrorEvent ErrorEvent,
                          int& ErrorCode);

  // ---- The clock display's polls ----
  // Seconds until the next poll may go (the interval, doubled by "RATE" replies),
  // and whether a "DENY" or "RSTR" reply stopped polling until the next switch or
  // "校时".
  int SntpPollIntervalS() const { return poll_interval_s_; }
  bool SntpPollingStopped() const { return poll_stopped_; }
  // The display's difference to the server (days) and whether it is shown.
  double DisplayOffset() const { return display_offset_; }
  bool DisplayValid() const { return display_valid_; }

  // The longest a connection's log lines wait for the peer's name (ms); after that
  // they are written as for an address without a name.
  static constexpr int kPeerNameWaitMs = 1000;

  // The ports the two servers listen on (the bound ones when 0 was asked).
  int ServePort() const;
  int VisitPort() const;
  // The refused bind's message when the RFC 868 server could not start for want of
  // privilege (the program runs on without it); "" when it listens.
  const std::string& ServeRefusal() const { return serve_refusal_; }

  // ---- The SNTP server given to the network ----
  // The server (null with --ntp-serve-port off); its thread never touches the window.
  SntpServer* NtpServer() const { return ntp_server_.get(); }
  // The port it listens on; 0 when it does not.
  int NtpServePort() const;
  // When its bind failed: the message and the Winsock code (the program runs on
  // without it); "" and 0 when it serves or is off.
  const std::string& NtpServeRefusal() const { return ntp_refusal_; }
  int NtpServeRefusalCode() const { return ntp_refusal_code_; }
  // Its counters in one line; "" when it does not serve.
  std::string NtpSummary() const;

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
  // Non-visual components, in the window's order; the window owns them all.
  TTimer* Timer1;
  std::unique_ptr<TIdTime> dayTime;
  std::unique_ptr<TIdTimeServer> IdTimeServer2;
  TTrayIcon* TrayIcon1;
  QMenu* PopupMenu1;
  QAction* N1;
  QAction* N2;
  QAction* N3;
  std::unique_ptr<TImageList> ImageList1;
  std::unique_ptr<TIdSNTP> id;
  std::unique_ptr<TServerSocket> ServerSocket1;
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
  // Processes the pending events once.
  static void Pump();
  // The typed interval of edit (minutes or hours) after its "确定".
  void ApplyTypedInterval(QLineEdit* applied, QLineEdit* other, int32_t unit_ms);
  void ApplyRadioInterval(uint32_t interval_ms);
  // Pops the counter window up; pumps once at the end when pump is set.
  void PopUpCounterWindow(bool pump);

  // ---- The SNTP server ----
  void StartNtpServer();
  // Tell the server that id (NoteSntpSet) or dayTime (NoteRfc868Set) set the clock.
  void NoteSntpSet();
  void NoteRfc868Set();
  // The status bar's tooltip: the server's counters.
  void ShowNtpCounters();

  // ---- SNTP exchanges ----
  class SntpExchange;
  // The body of a display tick: the poll when due, then the two labels.
  void DisplayTick();
  // Whether the display's next poll is due (and allowed).
  bool SntpPollDue();
  // The display's poll: one exchange, its difference kept for the display.
  void PollSntpServer(double local);
  // Takes what an exchange that began at local gave (t: ServerDateTime): the display's
  // difference, and the kiss-o'-death codes of the reply.
  void NoteSntpExchange(double local, double t);
  // Polling resumes and counts from now; a new server also drops a "RATE" slow-down.
  void RestartSntpPolling(bool new_server);
  // Runs work through the event loop once the current handler has returned.
  void RunSoon(void (TForm1::*handler)());

  // ---- Visit log lines, held while the peer's name is looked up ----
  struct PeerLog;
  void AskPeerName(const std::shared_ptr<PeerLog>& log);
  void NamePeer(const std::shared_ptr<PeerLog>& log, const std::string& name);
  void WritePeerLines(const PeerLog& log, const std::string& who);
  void LogPeerLine(const std::shared_ptr<PeerLog>& log, const std::string& who);
  void LogVisitLine(const std::shared_ptr<PeerLog>& log, const std::string& line);

  const ProgramOptions& options_;
  TForm2* form2_ = nullptr;
  TForm3* form3_ = nullptr;
  QSplitter* splitter_;
  bool shown_once_ = false;
  std::string serve_refusal_;
  std::unique_ptr<SntpServer> ntp_server_;
  std::string ntp_refusal_;
  int ntp_refusal_code_ = 0;
  bool in_timer2_tick_ = false;
  bool tick_dropped_ = false;  // a tick came while one ran

  std::unique_ptr<TIdAntiFreeze> anti_freeze_;
  platform::GuiMailbox* mailbox_ = nullptr;  // a child: posted work dies with the window

  bool sntp_busy_ = false;                         // an exchange of id runs (a poll or "校时")
  bool sntp_sync_running_ = false;                 // that exchange is "校时"
  bool sync_requested_ = false;                    // "校时" clicked during a poll: runs after it
  std::vector<std::function<void()>> after_sntp_;  // switches asked for meanwhile
  bool rfc868_busy_ = false;  // "香港天文台校时" (click or schedule) runs
  int poll_interval_s_;
  bool poll_stopped_ = false;
  bool poll_due_ = true;
  uint32_t last_poll_tick_ = 0;
  bool display_valid_ = false;
  double display_offset_ = 0;  // days: server + delay - local at the last good exchange

  std::map<TCustomWinSocket*, std::shared_ptr<PeerLog>> peer_logs_;  // open connections
  std::set<std::shared_ptr<PeerLog>> naming_;  // lines waiting for a peer's name
  // Read handlers running, nested in each other's pumps. Past kVisitReadsPumped deep a
  // read handler no longer pumps: a peer that streams would otherwise nest one handler
  // in the next for as long as it sends, until the stack overflows.
  static constexpr int kVisitReadsPumped = 4;
  int visit_reads_running_ = 0;
  // The show handler of the first show runs: hiding to the tray then has no effect,
  // since the window is about to appear.
  bool first_show_running_ = false;
};
