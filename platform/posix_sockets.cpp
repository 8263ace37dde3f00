// Placeholder until the socket service lands: every call fails with 10093 (not initialised).
#include "platform/real_services.h"
namespace platform {
namespace {
class NoSockets : public Sockets {
 public:
  int Startup(uint16_t) override { return 10093; }
  int Cleanup() override { return 0; }
  SocketHandle Socket(int, int, int) override { return Fail(); }
  int Bind(SocketHandle, const SockAddrIn&) override { return Fail(); }
  int Connect(SocketHandle, const SockAddrIn&) override { return Fail(); }
  int Listen(SocketHandle, int) override { return Fail(); }
  SocketHandle Accept(SocketHandle, SockAddrIn*) override { return Fail(); }
  int Recv(SocketHandle, void*, int, int) override { return Fail(); }
  int RecvFrom(SocketHandle, void*, int, int, SockAddrIn*) override { return Fail(); }
  int Send(SocketHandle, const void*, int, int) override { return Fail(); }
  int SendTo(SocketHandle, const void*, int, int, const SockAddrIn&) override { return Fail(); }
  int CloseSocket(SocketHandle) override { return Fail(); }
  int Shutdown(SocketHandle, int) override { return Fail(); }
  int SetSockOpt(SocketHandle, int, int, const void*, int) override { return Fail(); }
  int GetSockOpt(SocketHandle, int, int, void*, int*) override { return Fail(); }
  int GetSockName(SocketHandle, SockAddrIn*) override { return Fail(); }
  int GetPeerName(SocketHandle, SockAddrIn*) override { return Fail(); }
  int BytesAvailable(SocketHandle, uint32_t*) override { return Fail(); }
  int SetNonBlocking(SocketHandle, bool) override { return Fail(); }
  int Select(std::vector<SocketHandle>*, std::vector<SocketHandle>*, std::vector<SocketHandle>*,
             int) override { return Fail(); }
  bool HostByName(const std::string&, HostEntry*) override { return Fail() == 0; }
  bool HostByAddr(const std::array<uint8_t, 4>&, HostEntry*) override { return Fail() == 0; }
  bool NameInfo(const std::array<uint8_t, 4>&, std::string*) override { return false; }
  bool ServiceByName(const std::string&, const char*, ServiceEntry*) override { return false; }
  bool ServiceByPort(uint16_t, const char*, ServiceEntry*) override { return false; }
  std::string HostName() override { return {}; }
  std::vector<std::string> LocalAddresses() override { return {}; }
  int LastError() override { return 10093; }
  void SetLastError(int) override {}
 private:
  static int Fail() { return kSocketError; }
};
}  // namespace
Sockets* RealSockets() { static NoSockets s; return &s; }
}  // namespace platform
