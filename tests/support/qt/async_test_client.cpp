/*
 * Drives one blocking TCP connection through whatever socket service platform::Current() returns
 * at each call, so services a test has installed see this client's traffic. The constructor opens
 * and connects s_, and every other method acts on it. Close sets s_ to invalid, so the destructor
 * after Close or Reset does not close it twice.
 */
#include "support/qt/async_test_client.h"

#include <gtest/gtest.h>

#include <vector>

namespace testing_support {
namespace {

platform::Sockets& Api() { return *platform::Current().sockets; }

}  // namespace

LoopbackClient::LoopbackClient(int port) {
  s_ = Api().Socket(platform::kAfInet, platform::kSockStream, platform::kIpProtoTcp);
  platform::SockAddrIn to;
  // Swaps the two low bytes into network order by hand. For example, port 8080 (0x1F90) becomes
  // 0x901F.
  to.port_be = static_cast<uint16_t>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
  to.addr = {127, 0, 0, 1};
  EXPECT_EQ(Api().Connect(s_, to), 0) << "connect failed: " << Api().LastError();
}

LoopbackClient::~LoopbackClient() { Close(); }

void LoopbackClient::Send(const std::string& text) {
  EXPECT_EQ(Api().Send(s_, text.data(), static_cast<int>(text.size()), 0),
            static_cast<int>(text.size()));
}

void LoopbackClient::Close() {
  if (s_ != platform::kInvalidSocket) Api().CloseSocket(s_);
  s_ = platform::kInvalidSocket;
}

void LoopbackClient::Reset() {
  struct {
    uint16_t onoff, seconds;
  } abort_on_close{1, 0};
  Api().SetSockOpt(s_, platform::kSolSocket, platform::kSoLinger, &abort_on_close,
                   sizeof abort_on_close);
  Close();
}

void LoopbackClient::ShutdownSend() { Api().Shutdown(s_, platform::kSdSend); }

std::string LoopbackClient::ReceiveUntilClosed(int timeout_ms) {
  std::string received;
  char buffer[8192];
  for (;;) {
    std::vector<platform::SocketHandle> readable{s_};
    // The loop ends on a timeout, a Select error, or any result other than one ready socket. A
    // read of 0 or an error ends it too, keeping what arrived before.
    if (Api().Select(&readable, nullptr, nullptr, timeout_ms) != 1) break;
    int got = Api().Recv(s_, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    received.append(buffer, static_cast<size_t>(got));
  }
  return received;
}

bool LoopbackClient::ClosedByServer(int timeout_ms) {
  std::vector<platform::SocketHandle> readable{s_};
  if (Api().Select(&readable, nullptr, nullptr, timeout_ms) != 1) return false;
  char byte;
  // A read of 0 or an error counts as closed. If a data byte is readable, the answer is false and
  // that byte is consumed.
  return Api().Recv(s_, &byte, 1, 0) <= 0;
}

}  // namespace testing_support
