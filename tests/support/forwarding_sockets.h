/*
 * Each method here makes a single call to the same method on target_, passing its arguments
 * through and returning the result unchanged. A test derives from this class and overrides a few
 * methods. An override can still reach the wrapped service through the protected target_, for
 * example to count a call and then forward it. The only state is the pointer, so the last error,
 * open sockets and all other state live in the target.
 */
#pragma once

// A socket service that forwards every call to another one (the real service by
// default), so that a test overrides only the calls it cares about: count start-ups,
// refuse binds, delay a connect. Install it with platform::ScopedServices.

#include "platform/services.h"

namespace testing_support {

class ForwardingSockets : public platform::Sockets {
 public:
  // The default argument is evaluated at each construction and takes the sockets member of
  // whatever RealServices() returns at that moment. The target is not owned, since nothing here
  // deletes it. It must be non-null and must outlive this object.
  explicit ForwardingSockets(platform::Sockets* target = platform::RealServices().sockets)
      : target_(target) {}

  // A test that counts start-ups can override Startup, bump its counter and then call
  // ForwardingSockets::Startup to keep the real behaviour.
  int Startup(uint16_t version) override { return target_->Startup(version); }
  int Cleanup() override { return target_->Cleanup(); }
  platform::SocketHandle Socket(int family, int type, int protocol) override {
    return target_->Socket(family, type, protocol);
  }
  int Bind(platform::SocketHandle s, const platform::SockAddrIn& local) override {
    return target_->Bind(s, local);
  }
  int Connect(platform::SocketHandle s, const platform::SockAddrIn& remote) override {
    return target_->Connect(s, remote);
  }
  int Listen(platform::SocketHandle s, int backlog) override { return target_->Listen(s, backlog); }
  platform::SocketHandle Accept(platform::SocketHandle s, platform::SockAddrIn* peer) override {
    return target_->Accept(s, peer);
  }
  int Recv(platform::SocketHandle s, void* buffer, int length, int flags) override {
    return target_->Recv(s, buffer, length, flags);
  }
  int RecvFrom(platform::SocketHandle s, void* buffer, int length, int flags,
               platform::SockAddrIn* from) override {
    return target_->RecvFrom(s, buffer, length, flags, from);
  }
  // Stamping is split over two calls, and each forwards separately. If a subclass overrides only
  // one of EnableReceiveStamps and RecvFromStamped, the other still goes to target_.
  int EnableReceiveStamps(platform::SocketHandle s) override {
    return target_->EnableReceiveStamps(s);
  }
  int RecvFromStamped(platform::SocketHandle s, void* buffer, int length, int flags,
                      platform::SockAddrIn* from, int64_t* arrival_ns) override {
    return target_->RecvFromStamped(s, buffer, length, flags, from, arrival_ns);
  }
  int Send(platform::SocketHandle s, const void* buffer, int length, int flags) override {
    return target_->Send(s, buffer, length, flags);
  }
  int SendTo(platform::SocketHandle s, const void* buffer, int length, int flags,
             const platform::SockAddrIn& to) override {
    return target_->SendTo(s, buffer, length, flags, to);
  }
  int64_t TransmitFile(platform::SocketHandle s, const std::string& path) override {
    return target_->TransmitFile(s, path);
  }
  int CloseSocket(platform::SocketHandle s) override { return target_->CloseSocket(s); }
  int Shutdown(platform::SocketHandle s, int how) override { return target_->Shutdown(s, how); }
  int SetSockOpt(platform::SocketHandle s, int level, int option, const void* value,
                 int length) override {
    return target_->SetSockOpt(s, level, option, value, length);
  }
  int GetSockOpt(platform::SocketHandle s, int level, int option, void* value,
                 int* length) override {
    return target_->GetSockOpt(s, level, option, value, length);
  }
  int GetSockName(platform::SocketHandle s, platform::SockAddrIn* name) override {
    return target_->GetSockName(s, name);
  }
  int GetPeerName(platform::SocketHandle s, platform::SockAddrIn* name) override {
    return target_->GetPeerName(s, name);
  }
  int BytesAvailable(platform::SocketHandle s, uint32_t* count) override {
    return target_->BytesAvailable(s, count);
  }
  int SetNonBlocking(platform::SocketHandle s, bool non_blocking) override {
    return target_->SetNonBlocking(s, non_blocking);
  }
  // The three list pointers reach the target as they are, so whatever the target leaves in them is
  // what the caller sees. A null list stays null.
  int Select(std::vector<platform::SocketHandle>* read, std::vector<platform::SocketHandle>* write,
             std::vector<platform::SocketHandle>* error, int timeout_ms) override {
    return target_->Select(read, write, error, timeout_ms);
  }
  bool HostByName(const std::string& name, platform::HostEntry* entry) override {
    return target_->HostByName(name, entry);
  }
  bool HostByAddr(const std::array<uint8_t, 4>& addr, platform::HostEntry* entry) override {
    return target_->HostByAddr(addr, entry);
  }
  bool NameInfo(const std::array<uint8_t, 4>& addr, std::string* name) override {
    return target_->NameInfo(addr, name);
  }
  bool ServiceByName(const std::string& name, const char* protocol,
                     platform::ServiceEntry* e) override {
    return target_->ServiceByName(name, protocol, e);
  }
  bool ServiceByPort(uint16_t port, const char* protocol, platform::ServiceEntry* e) override {
    return target_->ServiceByPort(port, protocol, e);
  }
  std::string HostName() override { return target_->HostName(); }
  std::vector<std::string> LocalAddresses() override { return target_->LocalAddresses(); }
  // Both error calls go to target_. An override that fails a call without forwarding it can set
  // the code through SetLastError so that a later LastError reports it.
  int LastError() override { return target_->LastError(); }
  void SetLastError(int code) override { target_->SetLastError(code); }

 protected:
  // This is protected so that subclass overrides can forward to the wrapped service or use it for
  // other work.
  platform::Sockets* target_;
};

}  // namespace testing_support
