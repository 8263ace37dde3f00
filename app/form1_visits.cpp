// The main window's visit counter: the handlers of ServerSocket1.

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "app/error_display.h"
#include "app/form1.h"
#include "app/form2.h"
#include "app/std_controls.h"
#include "app/text_decoding.h"
#include "app/tray_icon.h"
#include "net/id_stack.h"
#include "platform/name_lookups.h"
#include "platform/qt/gui_mailbox.h"
#include "skin/skin_label.h"

namespace {

constexpr int kCounterWindowWidth = 164;

// Winsock codes of what a remote peer or the network did to a connection: an abort, a
// reset, a time-out, a peer or network gone. Nothing this machine can mend.
bool IsPeerFault(int code) {
  switch (code) {
    case 10050:  // network down
    case 10051:  // network unreachable
    case 10052:  // network reset
    case 10053:  // connection aborted
    case 10054:  // connection reset by the peer
    case 10057:  // not connected
    case 10058:  // shut down
    case 10060:  // timed out
    case 10064:  // host down
    case 10065:  // host unreachable
      return true;
    default:
      return false;
  }
}

// The text shown for what a visitor sent: decoded, at most kVisitTextShown characters,
// then the cut mark when anything was left out.
std::string VisitText(const std::string& bytes) {
  // Enough bytes for kVisitTextShown characters of any encoding the decoder knows.
  constexpr size_t kMaxBytes = static_cast<size_t>(TForm1::kVisitTextShown) * 4 + 4;
  bool cut = bytes.size() > kMaxBytes;
  std::string text =
      cut ? DecodeNetworkTextStart(bytes.substr(0, kMaxBytes)) : DecodeNetworkText(bytes);
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (chars++ == static_cast<size_t>(TForm1::kVisitTextShown)) {
      text.resize(i);
      cut = true;
      break;
    }
  }
  if (cut) text += TForm1::kVisitTextCutMark;
  return text;
}

}  // namespace

// One connection's log lines. The peer's name comes from a look-up off the GUI
// thread; until it is in (or kPeerNameWaitMs has passed), the connection's lines wait
// here in their order, so that connect, visit and disconnect lines never change
// places, however slow the resolver.
struct TForm1::PeerLog {
  std::string address;
  bool named = false;
  std::string name;
  // Lines not yet written: a peer line (who: "连接者:" or "断开者:") or a visit line.
  struct Line {
    bool peer;
    std::string text;
  };
  std::vector<Line> waiting;
};

void TForm1::AskPeerName(const std::shared_ptr<PeerLog>& log) {
  // The listener is a network component, so the stack lives while its visitors do.
  TIdStack* stack = TheStack();
  if (!stack->IsDottedQuad(log->address)) {
    log->named = true;  // no address, no name
    return;
  }
  std::shared_ptr<platform::NameLookup> lookup =
      platform::LookUpAddress(stack->ParseDottedQuad(log->address));
  if (lookup->Done()) {
    log->named = true;
    log->name = lookup->Name();
    return;
  }
  naming_.insert(log);
  std::weak_ptr<PeerLog> weak = log;
  platform::GuiMailbox::Poster post = mailbox_->MakePoster();
  lookup->WhenDone([post, weak, lookup, this] {
    post([weak, lookup, this] {
      if (auto waiting = weak.lock()) NamePeer(waiting, lookup->Name());
    });
  });
  // A resolver that does not answer holds the lines no longer than this.
  QTimer::singleShot(kPeerNameWaitMs, mailbox_, [weak, this] {
    if (auto waiting = weak.lock()) NamePeer(waiting, std::string());
  });
}

void TForm1::NamePeer(const std::shared_ptr<PeerLog>& log, const std::string& name) {
  if (log->named) return;
  log->named = true;
  log->name = name;
  std::vector<PeerLog::Line> lines;
  lines.swap(log->waiting);
  naming_.erase(log);
  for (const PeerLog::Line& line : lines) {
    RunGuarded([&] {
      if (line.peer) {
        WritePeerLines(*log, line.text);
      } else {
        AppendLogLineFocused(line.text);
      }
    });
  }
}

void TForm1::WritePeerLines(const PeerLog& log, const std::string& who) {
  AppendLogLineFocused(TimeStampNow() + who);
  AppendLogLineFocused("----IP:" + log.address + ";");
  // The peer's name is the resolver's answer, so it is shown as text like any other.
  AppendLogLineFocused("----计算机:" + DecodeNetworkText(log.name) + "。");
}

void TForm1::LogPeerLine(const std::shared_ptr<PeerLog>& log, const std::string& who) {
  if (log->named) {
    WritePeerLines(*log, who);
  } else {
    log->waiting.push_back({true, who});
  }
}

void TForm1::LogVisitLine(const std::shared_ptr<PeerLog>& log, const std::string& line) {
  if (!log || log->named) {
    AppendLogLineFocused(line);
  } else {
    log->waiting.push_back({false, line});
  }
}

void TForm1::ServerSocket1ClientConnect(void*, TCustomWinSocket* Socket) {
  auto log = std::make_shared<PeerLog>();
  log->address = Socket->PeerAddress();
  peer_logs_[Socket] = log;
  AskPeerName(log);
  LogPeerLine(log, "连接者:");
}

void TForm1::ServerSocket1ClientDisconnect(void*, TCustomWinSocket* Socket) {
  auto found = peer_logs_.find(Socket);
  std::shared_ptr<PeerLog> log;
  if (found != peer_logs_.end()) {
    log = found->second;
    peer_logs_.erase(found);  // lines still waiting keep the record alive
  } else {
    log = std::make_shared<PeerLog>();
    log->address = Socket->PeerAddress();
    AskPeerName(log);
  }
  LogPeerLine(log, "断开者:");
}

void TForm1::ServerSocket1ClientRead(void*, TCustomWinSocket* Socket) {
  struct Running {
    int& count;
    explicit Running(int& c) : count(++c) {}
    ~Running() { --count; }
  } running(visit_reads_running_);
  const bool pump = visit_reads_running_ <= kVisitReadsPumped;
  if (pump) Pump();
  // A close handled in the pump leaves nothing waiting: no visit.
  if (Socket->PendingLength() <= 0) return;
  // A signed 32-bit count that wraps after 2147483647 as the machine word does
  // (an overflowing ++ would be undefined).
  VisitCount = static_cast<int32_t>(static_cast<uint32_t>(VisitCount) + 1u);
  const std::string count = std::to_string(VisitCount);
  if (form2_) form2_->timecountshow->SetCaption(count);
  timecount->SetCaption(count);
  const std::string stamp = TimeStampNow();
  std::string line;
  {
    // One buffer at most: a peer that streams is counted once per read notification, as
    // any visitor, and what it sent is never held whole (nor across the pump below).
    std::string bytes(static_cast<size_t>(std::min(Socket->PendingLength(), kVisitReadBytes)),
                      '\0');
    bytes.resize(static_cast<size_t>(
        std::max(Socket->ReadInto(bytes.data(), static_cast<int>(bytes.size())), 0)));
    line = stamp + "计算机" + VisitText(bytes);
  }
  auto found = peer_logs_.find(Socket);
  LogVisitLine(found != peer_logs_.end() ? found->second : nullptr, line);
  if (TrayIcon1->MinimizeToTray) PopUpCounterWindow(pump);
}

void TForm1::PopUpCounterWindow(bool pump) {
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
  if (pump) Pump();
}

void TForm1::ServerSocket1ClientError(void*, TCustomWinSocket* Socket, TErrorEvent,
                                      int& ErrorCode) {
  // The connection may go without a disconnect: its record goes now (lines still
  // waiting for the name are written all the same).
  peer_logs_.erase(Socket);
  AppendErrorLogLine(TimeStampNow() + "客户端出现错误。");
  // What a remote machine did is told by the line above and nothing more: a box for it
  // would let any peer of the network pop up boxes at will. Other codes go on to the
  // socket layer's report.
  if (IsPeerFault(ErrorCode)) ErrorCode = 0;
}

void TForm1::ServerSocket1Error(void*, TCustomWinSocket*, TErrorEvent ErrorEvent, int& ErrorCode) {
  // Said once per episode by the listener: new visitors wait in the queue until a
  // descriptor frees, and accepting resumes by itself.
  if (ErrorEvent == eeAccept) {
    AppendErrorLogLine(TimeStampNow() + "文件描述符已用尽，暂停接受新连接（错误 " +
                       std::to_string(ErrorCode) + "）。");
  }
}
