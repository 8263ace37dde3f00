/*
 * Builds the main window and its network components, and runs every event and console command
 * through RunGuarded. The constructor creates the logs, then the controls, then the components,
 * then wires the handlers and registers commands under the controls' captions, and only then
 * starts the components and the autostart entry. That order matters because each step reads what
 * the one before it made. Log lines go to the two list boxes unless the program is headless, and
 * to OnLogLine whenever it is set. A server switch requested while sntp_busy_ is set waits in
 * after_sntp_.
 */
#include "app/form1.h"

#include <sys/socket.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <cctype>

#include "app/anti_freeze.h"
#include "app/error_display.h"
#include "app/form2.h"
#include "app/form3.h"
#include "app/look.h"
#include "app/std_controls.h"
#include "app/tray_icon.h"
#include "app/tray_images.h"
#include "net/id_exception.h"
#include "platform/exception.h"
#include "platform/memory.h"
#include "platform/qt/gui_mailbox.h"
#include "platform/services.h"
#include "skin/skin_button.h"
#include "skin/skin_group_box.h"
#include "skin/skin_radio_button.h"
#include "skin/skin_status_bar.h"
#include "time/sntp_client.h"
#include "time/sntp_server.h"
#include "time/time_client.h"
#include "time/time_server.h"
#include "time/time_values.h"

namespace {

// The window's fixed client size. The splitter's third pane gets whatever height the other rows
// leave.
constexpr int kClientWidth = 535;
constexpr int kClientHeight = 503;
constexpr int kPanel1Height = 185;
constexpr int kPanel3Height = 44;
constexpr int kSplitterHeight = 4;
constexpr int kStatusBarHeight = 22;
constexpr int kLogItemHeight = 12;
// Timer1's period is 600000 ms, ten minutes. FormShow sets it again.
constexpr int kTimer1IntervalMs = 600000;
// Timer2 ticks once a second and runs Timer2Timer.
constexpr int kTimer2IntervalMs = 1000;
// The time server's listen queue: the system's maximum (it cuts larger values to its
// net.core.somaxconn).
constexpr int kTimeServerListenQueue = SOMAXCONN;
// The most RFC 868 clients served at once (one thread each); one over it is closed
// without a byte, as an RFC 868 client must not read a reply text as a time.
constexpr int kTimeServerMaxConnections = 512;
// The visit counter's listen queue: the system's maximum too, so that a crowd of
// visitors arriving at once is not made to resend its connects.
constexpr int kVisitListenQueue = SOMAXCONN;
constexpr int kSntpBufferSize = 32768;
// FormShow applies this to both the read time-out and the connect time-out of the RFC 868 client:
// five seconds each.
constexpr int kDayTimeTimeoutMs = 5000;
constexpr uint32_t kTrayCycleIntervalMs = 400;
constexpr int kEditHeight = 21;
constexpr int kBindRefusedError = 10013;  // WSAEACCES: no right to bind the port

const QColor kNavy(0, 0, 128);
const QColor kMaroon(128, 0, 0);
const QColor kRed(255, 0, 0);

// Creates a child widget of parent, names it so that it can be found by object name, and places it
// at x, y. The caller sizes it.
template <typename T>
T* Make(QWidget* parent, const char* name, int x, int y) {
  auto* w = new T(parent);
  w->setObjectName(QString::fromLatin1(name));
  w->move(x, y);
  return w;
}

TLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, const std::string& caption) {
  auto* label = Make<TLabel>(parent, name, x, y);
  label->SetCaption(caption);
  return label;
}

// Skin buttons all share one size, 90 by 25 pixels.
TSeSkinButton* MakeSkinButton(QWidget* parent, const char* name, int x, int y,
                              const std::string& caption) {
  auto* button = Make<TSeSkinButton>(parent, name, x, y);
  button->resize(90, 25);
  button->SetCaption(caption);
  return button;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int x, int y, int w, int h,
                        const char* caption) {
  auto* button = Make<QPushButton>(parent, name, x, y);
  button->resize(w, h);
  button->setText(QString::fromUtf8(caption));
  return button;
}

}  // namespace

// Both the WindowText and the Text roles are set, so the colour shows on labels and on item views
// such as the log lists.
void SetFontColor(QWidget* control, const QColor& color) {
  QPalette pal = control->palette();
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Text, color);
  control->setPalette(pal);
}

std::string TimeStampNow() { return LogTimeStamp(LocalNow()); }

// Reads the year from the first four characters of the log stamp. The result is 0 when the stamp
// is shorter than four characters or any of the four is not a digit. Example: leading characters
// '0','0','1','2' give ((0*10+0)*10+1)*10+2 = 12.
int TimeStampYear(double value) {
  const std::string stamp = LogTimeStamp(value);
  if (stamp.size() < 4) return 0;
  int year = 0;
  for (int i = 0; i < 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(stamp[i]))) return 0;
    year = year * 10 + (stamp[i] - '0');
  }
  return year;
}

// The order of the calls below is required. ConnectHandlers and RegisterCommands read controls and
// components made just before them. Loaded starts the components, and may throw, only after their
// handlers are attached.
TForm1::TForm1(const ProgramOptions& options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      options_(options),
      anti_freeze_(std::make_unique<TIdAntiFreeze>()),
      mailbox_(new platform::GuiMailbox(this)),
      poll_interval_s_(options.sntp_poll_s) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("时间服务"));
  setWindowIcon(WindowIcon());
  setFont(PixelFont("MS Sans Serif", 11));
  setFixedSize(kClientWidth, kClientHeight);
  CreateLogs();
  CreateControls();
  CreateComponents();
  ConnectHandlers();
  RegisterCommands();
  Loaded();
  FormCreate();
}

TForm1::~TForm1() {
  // A wait still on the stack (a nested loop that outlives the window) gives up.
  TIdAntiFreezeBase::AbandonWaits();
}

// Either companion may be null. Button1Click checks form3_ before using it.
void TForm1::SetCompanions(TForm2* form2, TForm3* form3) {
  form2_ = form2;
  form3_ = form3;
}

// Stacks the two log panes and Panel2 in a vertical splitter with the status bar below, then
// shares the splitter's height out among the panes.
void TForm1::CreateLogs() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setHandleWidth(kSplitterHeight);
  splitter_->setChildrenCollapsible(false);
  splitter_->setOpaqueResize(false);  // line-style resizing
  layout->addWidget(splitter_, 1);

  // Each log is a list box filling its own panel. The panel, not the list, is what goes into the
  // splitter.
  auto make_log = [&](const char* panel_name, const char* log_name, QWidget** panel) {
    *panel = new QWidget;
    (*panel)->setObjectName(QString::fromLatin1(panel_name));
    auto* panel_layout = new QVBoxLayout(*panel);
    panel_layout->setContentsMargins(0, 0, 0, 0);
    auto* log = new TListBox(*panel);
    log->setObjectName(QString::fromLatin1(log_name));
    log->setFont(PixelFont("宋体", 12));
    SetFontColor(log, kNavy);
    log->SetItemHeight(kLogItemHeight);
    panel_layout->addWidget(log);
    splitter_->addWidget(*panel);
    return log;
  };
  Memo1 = make_log("Panel1", "Memo1", &Panel1);
  memo2 = make_log("Panel3", "memo2", &Panel3);
  Panel2 = new QWidget;
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFont(PixelFont("宋体", 12));
  splitter_->addWidget(Panel2);
  // Only the third pane, Panel2, grows or shrinks with the splitter. The two logs keep their
  // heights.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 0);
  splitter_->setStretchFactor(2, 1);
  // A QSplitter never shows handle 0, so the handles between the three panes are 1 and 2.
  Splitter1 = splitter_->handle(1);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter2 = splitter_->handle(2);
  Splitter2->setObjectName(QStringLiteral("Splitter2"));

  StatusBar1 = new TSeSkinStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFixedHeight(kStatusBarHeight);
  StatusBar1->SetBorderWidth(2);
  StatusBar1->BevelOuter = kbvRaised;
  StatusBar1->BevelInner = kbvSpace;
  StatusBar1->Panels().Add().SetWidth(10);
  StatusBar1->Panels().Add().SetWidth(300);
  layout->addWidget(StatusBar1);
  // Sizes are shared out of the splitter's real height, known once laid out.
  layout->activate();
  // Example: 503 - 22 - 185 - 44 - 2*4 = 244 pixels for Panel2.
  const int rest =
      kClientHeight - kStatusBarHeight - kPanel1Height - kPanel3Height - 2 * kSplitterHeight;
  splitter_->setSizes({kPanel1Height, kPanel3Height, rest});
}

// Places Panel2's controls at fixed pixel positions. The captions set here also become command
// names in RegisterCommands, so changing a caption renames its console command.
void TForm1::CreateControls() {
  QWidget* p = Panel2;
  Label1 = MakeLabel(p, "Label1", 104, 8, "访问量");
  timecount = MakeLabel(p, "timecount", 176, 8, "0");
  CreateScheduleGroup();
  test = MakeSkinButton(p, "test", 16, 128, "清空");
  SeSkinButton3 = MakeSkinButton(p, "SeSkinButton3", 104, 128, "隐藏窗体");
  SeSkinButton7 = MakeSkinButton(p, "SeSkinButton7", 192, 128, "自动校时启动");
  SeSkinButton1 = MakeSkinButton(p, "SeSkinButton1", 16, 160, "香港天文台校时");
  SeSkinButton2 = MakeSkinButton(p, "SeSkinButton2", 16, 184, "校时");
  Button1 = MakeButton(p, "Button1", 16, 208, 90, 25, "关于");
  Label7 = MakeLabel(p, "Label7", 112, 168, "本地时间");
  Label8 = MakeLabel(p, "Label8", 184, 168, "");
  SetFontColor(Label8, kNavy);
  Label9 = MakeLabel(p, "Label9", 112, 184, "服务器时间");
  Label10 = MakeLabel(p, "Label10", 184, 184, "正在连接...");
  SetFontColor(Label10, kNavy);
  Label5 = MakeLabel(p, "Label5", 328, 16, "授时服务器:");
  Label6 = MakeLabel(p, "Label6", 400, 17, options_.sntp_host);
  SetFontColor(Label6, kMaroon);
  ListBox1 = Make<TListBox>(p, "ListBox1", 325, 40);
  ListBox1->resize(204, 177);
  // Sorted, so the entries follow their text, not the order of kTimeServers. A double click uses
  // the selected entry's text.
  ListBox1->SetSorted(true);
  for (const char* server : kTimeServers) ListBox1->Add(server);
}

// Builds the schedule group: three radio buttons for fixed periods, and two edits with up-downs,
// each confirmed by its own button.
void TForm1::CreateScheduleGroup() {
  SeSkinGroupBox1 = Make<TSeSkinGroupBox>(Panel2, "SeSkinGroupBox1", 16, 24);
  SeSkinGroupBox1->resize(305, 105);
  SeSkinGroupBox1->SetCaption("自动校时设置");
  SeSkinGroupBox1->SetCaptionMargin(12);
  SeSkinGroupBox1->Transparent = true;
  QWidget* g = SeSkinGroupBox1;
  auto radio = [&](const char* name, int y, const char* caption) {
    auto* r = Make<TSeSkinRadioButton>(g, name, 24, y);
    r->resize(57, 20);
    r->SetCaption(caption);
    return r;
  };
  SeSkinRadioButton1 = radio("SeSkinRadioButton1", 16, "10分钟");
  SeSkinRadioButton2 = radio("SeSkinRadioButton2", 40, "20分钟");
  SeSkinRadioButton3 = radio("SeSkinRadioButton3", 64, "30分钟");
  // Each edit gets an up-down limited to 0..100 that writes its position into the edit. Edit1
  // starts at 30 and Edit2 at 1.
  auto edit = [&](const char* name, const char* up_down_name, int y, int position,
                  TUpDown** up_down) {
    auto* e = Make<QLineEdit>(g, name, 96, y);
    e->resize(73, kEditHeight);
    *up_down = Make<TUpDown>(g, up_down_name, 0, 0);
    (*up_down)->SetRange(0, 100);
    (*up_down)->SetAssociate(e);
    (*up_down)->SetPosition(position);
    return e;
  };
  Edit1 = edit("Edit1", "UpDown1", 16, 30, &UpDown1);
  Label2 = MakeLabel(g, "Label2", 184, 18, "分钟");
  Edit2 = edit("Edit2", "UpDown2", 40, 1, &UpDown2);
  Label3 = MakeLabel(g, "Label3", 184, 42, "小时");
  BitBtn1 = MakeButton(g, "BitBtn1", 240, 16, 41, 17, "确定");
  BitBtn2 = MakeButton(g, "BitBtn2", 240, 48, 41, 17, "确定");
  Label4 = MakeLabel(g, "Label4", 96, 72, "状态");
  SetFontColor(Label4, kRed);
}

// Configures each network component between its BeginLoading call and the Loaded call made in
// Loaded(). As Loaded's comment states, a component that cannot start throws from there.
void TForm1::CreateComponents() {
  Timer1 = new TTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->SetInterval(kTimer1IntervalMs);

  dayTime = std::make_unique<TIdTime>();
  dayTime->BeginLoading();
  dayTime->SetHost(options_.time_host);
  dayTime->SetPort(options_.time_port);
  dayTime->ReadTimeout = 0;
  dayTime->BaseDate = 2.0;

  IdTimeServer2 = std::make_unique<TIdTimeServer>();
  IdTimeServer2->BeginLoading();
  IdTimeServer2->SetDefaultPort(options_.serve_port);
  // The component's listen queue of 15 is too short for a burst of clients on Linux:
  // a connect that finds the queue full is dropped without an answer and retried by
  // the client's system after 1, then 3, then 7 seconds, so a burst of 64 machines
  // left some waiting out their time-outs. The system's own limit applies instead.
  IdTimeServer2->ListenQueue = kTimeServerListenQueue;
  IdTimeServer2->MaxConnections = kTimeServerMaxConnections;
  IdTimeServer2->SetActive(true);

  ImageList1 = CreateImageList1();
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  N1 = PopupMenu1->addAction(QStringLiteral("显示"));
  N1->setObjectName(QStringLiteral("N1"));
  N2 = PopupMenu1->addSeparator();
  N2->setObjectName(QStringLiteral("N2"));
  N3 = PopupMenu1->addAction(QStringLiteral("退出"));
  N3->setObjectName(QStringLiteral("N3"));
  TrayIcon1 = new TTrayIcon(this);
  TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
  // The tray icon keeps only a pointer to the image list, which the ImageList1 member owns.
  TrayIcon1->IconList = ImageList1.get();
  TrayIcon1->SetCycleInterval(kTrayCycleIntervalMs);
  TrayIcon1->SetHint("时间服务器");
  TrayIcon1->SetShowHint(true);
  TrayIcon1->SetIcon(CreateTrayIcon1Icon());
  TrayIcon1->PopupMenu = PopupMenu1;
  TrayIcon1->MinimizeToTray = true;

  id = std::make_unique<TIdSNTP>();
  id->BeginLoading();
  id->SetActive(true);
  id->BufferSize = kSntpBufferSize;
  id->Host = options_.sntp_host;
  id->Port = options_.sntp_port;
  id->ReceiveTimeout = -1;

  ServerSocket1 = std::make_unique<TServerSocket>();
  ServerSocket1->BeginLoading();
  ServerSocket1->SetPort(options_.visit_port);
  // In non-blocking mode, visits reach the program through the OnClient events wired in
  // ConnectHandlers.
  ServerSocket1->SetServerType(stNonBlocking);
  ServerSocket1->ListenQueue = kVisitListenQueue;
  ServerSocket1->SetMaxConnections(kMaxVisitConnections);
  ServerSocket1->SetActive(true);

  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(kTimer2IntervalMs);
}

void TForm1::Loaded() {
  // In the window's list order; a component that cannot start throws out of here.
  Timer1->SetEnabled(true);
  dayTime->Loaded();
  // An ordinary user may not bind a port below 1024: the program runs on without the
  // RFC 868 server (main says so). A port taken by another program still ends start-up.
  try {
    // Only the no-right code is tolerated, and its message is kept in serve_refusal_. Any other
    // socket error, such as a port already taken, is rethrown and ends construction.
    IdTimeServer2->Loaded();
  } catch (const EIdSocketError& e) {
    if (e.ErrorCode() != kBindRefusedError) throw;
    serve_refusal_ = e.what();
  }
  StartNtpServer();
  TrayIcon1->Loaded();
  id->Loaded();
  ServerSocket1->Loaded();
  // Timer2 starts last, so its first tick finds every component started.
  Timer2->start();
}

// Every handler is wrapped: handlers without arguments through Guarded, and those with arguments
// through RunGuarded directly. So no exception leaves a Qt signal or a component callback.
void TForm1::ConnectHandlers() {
  test->OnClick = [this] { Guarded(&TForm1::testClick); };
  connect(Memo1, &TListBox::clicked, this, [this] { Guarded(&TForm1::Memo1Click); });
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded(&TForm1::Button1Click); });
  connect(N3, &QAction::triggered, this, [this] { Guarded(&TForm1::N3Click); });
  connect(ListBox1, &TListBox::itemDoubleClicked, this,
          [this] { Guarded(&TForm1::ListBox1DblClick); });

  SeSkinButton2->OnClick = [this] { Guarded(&TForm1::SeSkinButton2Click); };
  connect(Timer2, &QTimer::timeout, this, [this] { Guarded(&TForm1::Timer2Timer); });
  id->OnStatus = [this](TIdComponent* sender, TIdStatus status, const std::string& text) {
    // The lambda captures by reference. It runs at once inside the callback, while the referenced
    // arguments are still alive.
    RunGuarded([&] { idStatus(sender, status, text); });
  };

  TrayIcon1->OnDblClick = [this](QObject*) { Guarded(&TForm1::TrayIcon1DblClick); };
  connect(N1, &QAction::triggered, this, [this] { Guarded(&TForm1::N1Click); });
  SeSkinButton3->OnClick = [this] { Guarded(&TForm1::SeSkinButton3Click); };

  SeSkinButton1->OnClick = [this] { Guarded(&TForm1::SeSkinButton1Click); };
  Timer1->OnTimer = [this] { Guarded(&TForm1::Timer1Timer); };
  SeSkinRadioButton1->OnClick = [this] { Guarded(&TForm1::SeSkinRadioButton1Click); };
  SeSkinRadioButton2->OnClick = [this] { Guarded(&TForm1::SeSkinRadioButton2Click); };
  SeSkinRadioButton3->OnClick = [this] { Guarded(&TForm1::SeSkinRadioButton3Click); };
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded(&TForm1::BitBtn1Click); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { Guarded(&TForm1::BitBtn2Click); });
  SeSkinButton7->OnClick = [this] { Guarded(&TForm1::SeSkinButton7Click); };
  dayTime->OnStatus = [this](TIdComponent* sender, TIdStatus status, const std::string& text) {
    RunGuarded([&] { dayTimeStatus(sender, status, text); });
  };
  dayTime->OnConnected = [this](TIdComponent*) { Guarded(&TForm1::dayTimeConnected); };
  dayTime->OnDisconnected = [this](TIdComponent*) { Guarded(&TForm1::dayTimeDisconnected); };
  dayTime->OnWork = [this](TIdComponent*, TWorkMode, int32_t) { Guarded(&TForm1::dayTimeWork); };
  dayTime->OnWorkBegin = [this](TIdComponent*, TWorkMode, int32_t) {
    Guarded(&TForm1::dayTimeWorkBegin);
  };
  dayTime->OnWorkEnd = [this](TIdComponent*, TWorkMode) { Guarded(&TForm1::dayTimeWorkEnd); };

  ServerSocket1->OnClientConnect = [this](void* sender, TCustomWinSocket* socket) {
    RunGuarded([&] { ServerSocket1ClientConnect(sender, socket); });
  };
  ServerSocket1->OnClientDisconnect = [this](void* sender, TCustomWinSocket* socket) {
    RunGuarded([&] { ServerSocket1ClientDisconnect(sender, socket); });
  };
  ServerSocket1->OnClientRead = [this](void* sender, TCustomWinSocket* socket) {
    RunGuarded([&] { ServerSocket1ClientRead(sender, socket); });
  };
  // code is passed by reference, so a change the handler makes to it reaches the socket component.
  ServerSocket1->OnClientError = [this](void* sender, TCustomWinSocket* socket, TErrorEvent event,
                                        int& code) {
    RunGuarded([&] { ServerSocket1ClientError(sender, socket, event, code); });
  };
  ServerSocket1->OnError = [this](void* sender, TCustomWinSocket* socket, TErrorEvent event,
                                  int& code) {
    RunGuarded([&] { ServerSocket1Error(sender, socket, event, code); });
  };
}

// Command names are taken from the live captions and menu texts, so the console uses the same
// words as the buttons. This is why it runs after CreateControls and CreateComponents.
void TForm1::RegisterCommands() {
  Commands.Add(test->Caption(), [this](const std::string&) { testClick(); });
  Commands.Add(Button1->text().toStdString(), [this](const std::string&) { Button1Click(); });
  Commands.Add(N3->text().toStdString(), [this](const std::string&) { N3Click(); });
  Commands.Add("server", [this](const std::string& host) {
    if (host.empty()) throw Exception("server: a host name is needed");
    // Select the host's entry when the list has one, as a double click would.
    ListBox1->SetItemIndex(ListBox1->IndexOf(host));
    SwitchServer(host);
  });
  // Registers a command that ignores its argument and runs a member handler directly, as a click
  // would. Unlike the window's signals, it runs without Guarded, and CommandTable::Run supplies
  // the guard.
  auto by_caption = [this](const std::string& caption, void (TForm1::*handler)()) {
    Commands.Add(caption, [this, handler](const std::string&) { (this->*handler)(); });
  };
  by_caption(SeSkinButton2->Caption(), &TForm1::SeSkinButton2Click);
  by_caption(SeSkinButton3->Caption(), &TForm1::SeSkinButton3Click);
  by_caption(N1->text().toStdString(), &TForm1::N1Click);
  by_caption(SeSkinButton1->Caption(), &TForm1::SeSkinButton1Click);
  by_caption(SeSkinButton7->Caption(), &TForm1::SeSkinButton7Click);
  // The radio buttons are checked as a click checks them (which runs their handler).
  for (TSeSkinRadioButton* radio : {SeSkinRadioButton1, SeSkinRadioButton2, SeSkinRadioButton3}) {
    Commands.Add(radio->Caption(), [radio](const std::string&) { radio->SetChecked(true); });
  }
  // "分钟 N" and "小时 N": type N into the edit, then "确定".
  Commands.Add(Label2->Caption(), [this](const std::string& count) {
    Edit1->setText(QString::fromStdString(count));
    BitBtn1Click();
  });
  Commands.Add(Label3->Caption(), [this](const std::string& count) {
    Edit2->setText(QString::fromStdString(count));
    BitBtn2Click();
  });
}

// Binds a member handler that takes no arguments to this window and runs it through RunGuarded.
void TForm1::Guarded(void (TForm1::*handler)()) {
  RunGuarded([this, handler] { (this->*handler)(); });
}

// Runs the pending events once. SwitchServer calls it before and after it reconfigures the client.
void TForm1::Pump() { QCoreApplication::processEvents(); }

// Resets the visit count. Unless no_autostart is set, it then writes the program's path under
// kRunKeyPath in the machine hive. An explicit program_path wins over the running binary's path.
void TForm1::FormCreate() {
  VisitCount = 0;
  if (options_.no_autostart) return;
  // Registration is best effort: no rights, no entry, no message.
  try {
    const std::string path = options_.program_path.empty()
                                 ? QCoreApplication::applicationFilePath().toStdString()
                                 : options_.program_path;
    auto key = platform::Current().registry->OpenKey(platform::RegistryHive::kLocalMachine,
                                                     kRunKeyPath, true);
    if (key) key->WriteString(kAutostartValueName, path);
  } catch (...) {
  }
}

// Runs once, from the first showEvent. Timer1 is stopped and its interval reset before
// SeSkinButton7Click runs, as if clicked. The time-outs are set first so that any exchange it
// starts already uses them.
void TForm1::FormShow() {
  Timer1->SetEnabled(false);
  dayTime->Timeout = kDayTimeTimeoutMs;
  // A host that drops the connect (a firewall) fails as a silent one does.
  dayTime->ConnectTimeout = kDayTimeTimeoutMs;
  Timer1->SetInterval(kTimer1IntervalMs);
  // Only checked when not already checked, so the first radio button is the starting choice.
  if (!SeSkinRadioButton1->Checked()) SeSkinRadioButton1->SetChecked(true);
  SeSkinButton7Click();
  Memo1->SetShowHint(true);
}

// OnLogLine sees every line, headless or not. A list keeps at most kLogLinesKept lines: when an
// Add brings Count to kLogLinesKept + 1, the one oldest line is deleted.
void TForm1::AddLogLine(TListBox* log, const std::string& text) {
  if (OnLogLine) OnLogLine(text);
  // Headless, the lines live on standard output only.
  if (options_.headless) return;
  log->Add(text);
  if (log->Count() > kLogLinesKept) log->DeleteFirst(log->Count() - kLogLinesKept);
}

void TForm1::AppendLogLine(const std::string& text) {
  AddLogLine(Memo1, text);
  Memo1->SetItemIndex(Memo1->ItemIndex() + 1);
}

// Same as AppendLogLine, but first moves the keyboard focus to the log.
void TForm1::AppendLogLineFocused(const std::string& text) {
  AddLogLine(Memo1, text);
  Memo1->setFocus(Qt::OtherFocusReason);
  Memo1->SetItemIndex(Memo1->ItemIndex() + 1);
}

// Error lines go to memo2, the second log pane, without moving its selection.
void TForm1::AppendErrorLogLine(const std::string& text) { AddLogLine(memo2, text); }

void TForm1::testClick() {
  Memo1->Clear();
  memo2->Clear();
  platform::ReleaseFreeMemory();  // a long log's storage goes back to the system
}

void TForm1::Memo1Click() {
  // A click that selects no line (an empty log) leaves the hint as it was.
  const int index = Memo1->ItemIndex();
  if (index < 0) return;
  Memo1->SetHint(Memo1->Items(index));
}

// Shows form3_ centred on this window. It does nothing when no companion was set.
void TForm1::Button1Click() {
  if (form3_) form3_->ShowCentredOn(this);
}

// close() leads to closeEvent, which abandons pending waits and then calls OnClose.
void TForm1::N3Click() { close(); }

// nullopt makes SwitchServer take the host from ListBox1's selected entry.
void TForm1::ListBox1DblClick() { SwitchServer(std::nullopt); }

// host names the new server, or nullopt to use ListBox1's selection. While sntp_busy_ is set, the
// request is queued with the same host in after_sntp_. Otherwise the client is deactivated,
// pointed at the host and the configured port, reactivated, and polling is restarted, with Timer2
// stopped for the duration.
void TForm1::SwitchServer(const std::optional<std::string>& host) {
  if (sntp_busy_) {
    // The client is waiting for a reply inside this handler's pump: it switches
    // once that exchange is over.
    after_sntp_.push_back([this, host] { SwitchServer(host); });
    return;
  }
  Pump();
  id->SetActive(false);
  Timer2->stop();
  Label10->SetCaption("正在连接...");
  // Label6 holds the chosen host, and id->Host is read back from it, so the label and the client
  // always agree.
  Label6->SetCaption(host ? *host : ListBox1->Items(ListBox1->ItemIndex()));
  id->Host = Label6->Caption();
  id->Port = options_.sntp_port;
  id->SetActive(true);
  RestartSntpPolling(true);
  Pump();
  Timer2->start();
  // The new server is asked at once, not at the next tick.
  RunSoon(&TForm1::Timer2Timer);
}

// Returns the first binding's port, or 0 when the time server has no binding.
int TForm1::ServePort() const {
  return IdTimeServer2->Bindings().Count() > 0 ? IdTimeServer2->Bindings()[0]->Port : 0;
}

int TForm1::VisitPort() const { return ServerSocket1->Socket()->LocalPort(); }

// On the first show, centres the window on the primary screen's available area and runs FormShow
// once. Example: an area of 1920 by 1040 at 0,0 has its centre at 959,519, and the window's centre
// is at 267,251, so the window moves to 692,268.
void TForm1::showEvent(QShowEvent* event) {
  if (!shown_once_) {
    shown_once_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.center() - rect().center());
    }
    first_show_running_ = true;
    Guarded(&TForm1::FormShow);
    // Guarded catches FormShow's exceptions, so the flag is always cleared here.
    first_show_running_ = false;
  }
  QWidget::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  event->accept();
  // An exchange waiting inside a handler gives up now instead of holding the end.
  TIdAntiFreezeBase::AbandonWaits();
  // OnClose runs after the waits were told to give up, so it does not sit behind a pending
  // exchange.
  if (OnClose) OnClose();
}
