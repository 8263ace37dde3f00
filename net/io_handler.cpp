#include "net/io_handler.h"

#include <chrono>

#include <algorithm>

#include "net/id_exception.h"
#include "net/socket_handle.h"
#include "net/tcp_client.h"
#include "net/tcp_exceptions.h"
#include "platform/services.h"

TIdIOHandlerSocket::TIdIOHandlerSocket() = default;

TIdIOHandlerSocket::~TIdIOHandlerSocket() = default;  // the binding closes its socket

TIdSocksInfo& TIdIOHandlerSocket::SocksInfo() {
  if (!socks_info_) socks_info_ = std::make_unique<TIdSocksInfo>();
  return *socks_info_;
}

void TIdIOHandlerSocket::PrepareTransport() {
  if (!binding_) {
    binding_ = std::make_unique<TIdSocketHandle>();
    return;
  }
  // Never forget an open socket without closing it: its descriptor would leak.
  binding_->CloseSocketHandle();
  binding_->ResetBinding(true);
}

void TIdIOHandlerSocket::ConnectTransport(const std::string& host, int port, int timeout,
                                          int bound_port_high, int bound_port_low, int bound_port,
                                          const std::string& bound_ip) {
  std::string target_host = host;
  int target_port = port;
  if (socks_info_ && socks_info_->Version != svNoSocks) {
    target_host = socks_info_->Host;
    target_port = socks_info_->Port;
  }
  if (!binding_) binding_ = std::make_unique<TIdSocketHandle>();

  binding_->OpenSocket(platform::kSockStream, platform::kIpProtoTcp);
  binding_->IP = bound_ip;
  binding_->Port = bound_port;
  binding_->ClientPortMin = bound_port_low;
  binding_->ClientPortMax = bound_port_high;
  binding_->BindLocal();

  if (!TheStack()->IsDottedQuad(target_host)) ReportStatus(hsResolving, {target_host});
  binding_->SetRemote(TheStack()->ResolveAddress(target_host), target_port);

  if (!UseNagle) {
    const int32_t on = 1;
    binding_->SetOption(platform::kIpProtoTcp, platform::kTcpNoDelay, &on, sizeof on);
  }
  ReportStatus(hsConnecting, {binding_->RemoteIP});

  if (timeout != TimeoutDefault && timeout != 0) {
    ConnectWithTimeout(timeout);
  } else if (TIdAntiFreezeBase::ShouldUse()) {
    ConnectWithTimeout(120000);
  } else {
    TheStack()->CheckResult(binding_->ConnectRemote(platform::kAfInet));
  }
  // The proxy negotiation would follow here; with svNoSocks there is none.
}

void TIdIOHandlerSocket::ConnectWithTimeout(int timeout) {
  // A negative wait other than TimeoutInfinite has no meaning of its own; it is
  // bounded like every other such wait of the stack.
  if (timeout < 0 && timeout != TimeoutInfinite) timeout = kNegativeTimeoutWaitMs;

  TIdConnectThread thread(binding_.get());
  thread.Resume();

  // Real time, not the tick service: the connect is a real system call on another
  // thread, and the wait must last as long as the limit says.
  using SteadyClock = std::chrono::steady_clock;
  int step = kConnectPollMs;
  if (TIdAntiFreezeBase::ShouldUse()) {
    step = std::max(1, std::min(TIdAntiFreezeBase::Instance()->IdleTimeOut, kConnectPollMs));
  }
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(timeout, 0));
  while (!thread.Terminated()) {
    auto slice = std::chrono::milliseconds(step);
    if (timeout != TimeoutInfinite) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - SteadyClock::now());
      if (left.count() <= 0) break;
      slice = std::min(slice, left);
    }
    thread.WaitForEnd(static_cast<int>(slice.count()));
    try {
      TIdAntiFreezeBase::DoProcess(true);
    } catch (...) {
      // The program is ending: the connect is given up at once, not waited out.
      thread.Terminate();
      CloseTransport();
      thread.WaitFor();
      throw;
    }
  }

  if (thread.Terminated()) {
    thread.WaitFor();
    if (!thread.ErrorMessage().empty()) throw EIdConnectException(thread.ErrorMessage());
    return;
  }
  // Out of time: closing the socket makes the pending connect fail inside the thread.
  thread.Terminate();
  CloseTransport();
  thread.WaitFor();
  throw EIdConnectTimeout();
}

bool TIdIOHandlerSocket::TransportOpen() { return binding_ && binding_->SocketOpen(); }

void TIdIOHandlerSocket::CloseTransport() {
  if (binding_) binding_->CloseSocketHandle();
}

bool TIdIOHandlerSocket::WaitReadable(int milliseconds) {
  if (!binding_) throw EIdConnClosedGracefully();
  return binding_->WaitReadable(milliseconds);
}

int TIdIOHandlerSocket::TransportReceive(void* block, int length) {
  if (!TransportOpen()) throw EIdClosedSocket();
  return binding_->RecvData(block, length, 0);
}

int TIdIOHandlerSocket::TransportSend(const void* block, int length) {
  if (!TransportOpen()) throw EIdClosedSocket();
  return binding_->SendData(block, length, 0);
}
