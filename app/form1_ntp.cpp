// The main window's SNTP server for the network: starting it with the window's
// components, telling it of each set of the clock and where the time came from,
// and showing its counters in the status bar's tooltip.

#include <QString>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>

#include "app/form1.h"
#include "net/id_stack.h"
#include "platform/name_lookups.h"
#include "skin/skin_status_bar.h"
#include "time/sntp_client.h"
#include "time/sntp_server.h"
#include "time/time_client.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr std::array<uint8_t, 4> kAnyAddress = {0, 0, 0, 0};

uint32_t Word(const std::array<uint8_t, 4>& a) {
  return uint32_t{a[0]} << 24 | uint32_t{a[1]} << 16 | uint32_t{a[2]} << 8 | a[3];
}

// The IPv4 address of a server the window just talked to, as the reference id of
// the replies (host order): a dotted address as written, a name from the look-ups'
// cache (its exchange has just resolved it). 0 when it is not at hand; nothing here
// waits for the network.
uint32_t ServerAddress(const std::string& host) {
  std::array<uint8_t, 4> bytes{};
  const char* at = host.data();
  const char* end = host.data() + host.size();
  bool dotted = true;
  for (size_t i = 0; i < bytes.size() && dotted; ++i) {
    unsigned value = 0;
    const auto [next, ec] = std::from_chars(at, end, value);
    dotted = ec == std::errc() && value <= 255 && next != at &&
             (i + 1 < bytes.size() ? next < end && *next == '.' : next == end);
    bytes[i] = static_cast<uint8_t>(value);
    at = next + 1;
  }
  if (dotted) return Word(bytes);
  const auto lookup = platform::LookUpHost(host);
  return lookup->Done() && lookup->Succeeded() ? Word(lookup->Address()) : 0;
}

}  // namespace

void TForm1::StartNtpServer() {
  if (options_.ntp_serve_port == kNtpServeOff) return;
  ntp_server_ = std::make_unique<SntpServer>();
  ntp_server_->Responder().SetRateLimit(!options_.ntp_no_rate_limit);
  // A port held by another NTP server, or one this user may not bind, leaves the
  // rest of the program running; main tells the operator once.
  int code = 0;
  if (!ntp_server_->Start(options_.ntp_serve_port, kAnyAddress, &code)) {
    ntp_refusal_code_ = code;
    ntp_refusal_ = "Socket Error # " + std::to_string(code) + "\r\n" + IdSocketErrorText(code);
  }
}

int TForm1::NtpServePort() const { return ntp_server_ ? ntp_server_->Port() : 0; }

void TForm1::NoteSntpSet() {
  if (!ntp_server_) return;
  ntp_server_->Responder().NoteSntpSet(id->LastStratum(), ServerAddress(id->Host),
                                       id->LastRootDelay(), id->LastRootDispersion(),
                                       id->TransitDelay() * kSecondsPerDay);
}

void TForm1::NoteRfc868Set() {
  if (ntp_server_) ntp_server_->Responder().NoteRfc868Set(ServerAddress(dayTime->Host()));
}

std::string TForm1::NtpSummary() const {
  if (!ntp_server_ || !ntp_server_->Running()) return "";
  return SntpSummaryText(ntp_server_->Responder().Counters(SntpServer::NowMs()));
}

void TForm1::ShowNtpCounters() {
  const QString tip = QString::fromStdString(NtpSummary());
  if (StatusBar1->toolTip() != tip) StatusBar1->setToolTip(tip);
}
