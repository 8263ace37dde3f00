// The main window's visit counter: the handlers of ServerSocket1.

#include <QGuiApplication>
#include <QScreen>

#include "app/form1.h"
#include "app/form2.h"
#include "app/std_controls.h"
#include "app/text_decoding.h"
#include "app/tray_icon.h"
#include "skin/skin_label.h"

namespace {

constexpr int kCounterWindowWidth = 164;

}  // namespace

void TForm1::LogPeer(TCustomWinSocket* Socket, const char* who) {
  AppendLogLineFocused(TimeStampNow() + who);
  AppendLogLineFocused("----IP:" + Socket->PeerAddress() + ";");
  // The peer's name is the resolver's answer, so it is shown as text like any other.
  AppendLogLineFocused("----计算机:" + DecodeNetworkText(Socket->PeerHostName()) + "。");
}

void TForm1::ServerSocket1ClientConnect(void*, TCustomWinSocket* Socket) {
  LogPeer(Socket, "连接者:");
}

void TForm1::ServerSocket1ClientDisconnect(void*, TCustomWinSocket* Socket) {
  LogPeer(Socket, "断开者:");
}

void TForm1::ServerSocket1ClientRead(void*, TCustomWinSocket* Socket) {
  Pump();
  // A close handled in the pump leaves nothing waiting: no visit.
  if (Socket->PendingLength() <= 0) return;
  // A signed 32-bit count that wraps after 2147483647 as the machine word does
  // (an overflowing ++ would be undefined).
  VisitCount = static_cast<int32_t>(static_cast<uint32_t>(VisitCount) + 1u);
  const std::string count = std::to_string(VisitCount);
  if (form2_) form2_->timecountshow->SetCaption(count);
  timecount->SetCaption(count);
  const std::string stamp = TimeStampNow();
  AppendLogLineFocused(stamp + "计算机" + DecodeNetworkText(Socket->ReadAvailableText()));
  if (TrayIcon1->MinimizeToTray) PopUpCounterWindow();
}

void TForm1::PopUpCounterWindow() {
  TrayIcon1->SetCycleIcons(true);
  if (!form2_) return;
  // The counter window is frameless from its creation.
  form2_->resize(kCounterWindowWidth, form2_->height());
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->geometry();
    form2_->move(area.width() - form2_->width(), area.height() - 2 * form2_->height());
  }
  form2_->show();
  Pump();
}

void TForm1::ServerSocket1ClientError(void*, TCustomWinSocket*, TErrorEvent, int&) {
  // The code is left as it is: the socket layer reports it after this line.
  AppendErrorLogLine(TimeStampNow() + "客户端出现错误。");
}
