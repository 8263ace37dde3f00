#pragma once

// The process-wide socket stack: one object through which every network component
// reaches the system's sockets. It speaks in dotted IPv4 text and host-order ports,
// resolves host names and turns socket failures into exceptions (net/id_exception.h)
// that carry the Winsock code and its English text.
//
// Lifetime: TheStack() exists while at least one TIdComponent lives (net/id_component.h
// creates and frees it under StackLock()). The socket library is started once per
// process by the first stack and cleaned up at program end.
//
// Threads: every operation may be called from any thread. The stack keeps no state of
// its own but LastSocketError (last writer wins) and the local address list, which
// LocalAddressList() refills on each call and which must not be shared while in use.

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services.h"

using TIdStackSocketHandle = platform::SocketHandle;
constexpr TIdStackSocketHandle Id_INVALID_SOCKET = platform::kInvalidSocket;
constexpr int Id_SOCKET_ERROR = platform::kSocketError;

// Time-outs of every blocking wait, in milliseconds: positive waits that long, 0 polls,
// TimeoutDefault stands for the component's own configured time-out, TimeoutInfinite
// waits without limit.
constexpr int TimeoutDefault = -1;
constexpr int TimeoutInfinite = -2;
// A negative wait other than TimeoutInfinite has no meaning of its own (a component whose
// configured time-out is TimeoutDefault ends up passing -1); such a wait lasts at most
// this long, so a caller on the user-interface thread always gets control back.
constexpr int kNegativeTimeoutWaitMs = 500;

// Winsock codes the stack and its callers test for.
constexpr int Id_WSAEINTR = 10004;
constexpr int Id_WSAEBADF = 10009;
constexpr int Id_WSAENOTSOCK = 10038;
constexpr int Id_WSAEMSGSIZE = 10040;
constexpr int Id_WSAEADDRINUSE = 10048;
constexpr int Id_WSANOTINITIALISED = 10093;

// The text of a Winsock code, or an empty text for a code without one.
std::string IdSocketErrorText(int code);

// The strict text-to-integer conversion: optional sign and decimal digits only (or a
// "$"/"0x" hexadecimal number). Raises EConvertError "'<text>' is not a valid integer
// value" for anything else.
int StrToInt(const std::string& text);
// The same conversion without raising: false when the text is not a number.
bool TryStrToInt(const std::string& text, int* value);

// Returns the text before the first delimiter (or the whole input when there is none);
// with delete_cut the returned text and the delimiter (or everything) leave input.
// case_sensitive false compares upper-cased copies. Text is UTF-8, so a delimiter can
// never match inside a multi-byte character.
std::string CutField(std::string& input, const std::string& delimiter, bool delete_cut = true,
                     bool case_sensitive = true);

class TIdStack {
 public:
  TIdStack() = default;
  virtual ~TIdStack() = default;
  TIdStack(const TIdStack&) = delete;
  TIdStack& operator=(const TIdStack&) = delete;

  // The last Winsock code fetched by CheckResult.
  int LastSocketError() const { return last_socket_error_.load(); }

  virtual void FillLocalAddresses() = 0;
  // Entry 0 of LocalAddressList() (empty text when there is none).
  std::string FirstLocalAddress();
  // Refills the list on every call; the reference stays valid while the stack lives.
  const std::vector<std::string>& LocalAddressList();

  // Raw operations: results are those of the socket call (-1 on failure), unchecked,
  // unless the line says otherwise.
  virtual TIdStackSocketHandle SockAccept(TIdStackSocketHandle s, std::string& ip, int& port) = 0;
  // An empty ip binds any local address.
  virtual int SockBind(TIdStackSocketHandle s, int family, const std::string& ip, int port) = 0;
  virtual int SockClose(TIdStackSocketHandle s) = 0;
  virtual int SockConnect(TIdStackSocketHandle s, int family, const std::string& ip, int port) = 0;
  // First address of the host; raises EIdSocketError when the look-up fails.
  virtual std::string SockHostByName(const std::string& host) = 0;
  virtual std::string SockHostName() = 0;
  // Official name of the address; raises EIdSocketError when the look-up fails.
  virtual std::string SockHostByAddr(const std::string& ip) = 0;
  // The service's port, or the name read as a number; raises EIdInvalidServiceName.
  virtual int SockServiceByName(const std::string& name) = 0;
  // Official name and aliases of the port's service; empty when unknown.
  virtual std::vector<std::string> SockServiceByPort(int port) = 0;
  virtual uint16_t SockHToNs(uint16_t value) = 0;
  virtual int SockListen(TIdStackSocketHandle s, int backlog) = 0;
  virtual uint16_t SockNToHs(uint16_t value) = 0;
  virtual uint32_t SockHToNl(uint32_t value) = 0;
  virtual uint32_t SockNToHl(uint32_t value) = 0;
  virtual int SockRecv(TIdStackSocketHandle s, void* buffer, int length, int flags) = 0;
  virtual int SockRecvFrom(TIdStackSocketHandle s, void* buffer, int length, int flags,
                           std::string& ip, int& port) = 0;
  // Waits until a socket of a present (non-null) list is ready; each present list is
  // replaced by its ready members. More than 64 sockets in a list raise
  // EIdStackSetSizeExceeded. Returns the count ready, 0 on time-out, -1 on failure.
  virtual int SockSelect(std::vector<TIdStackSocketHandle>* read,
                         std::vector<TIdStackSocketHandle>* write,
                         std::vector<TIdStackSocketHandle>* error, int timeout_ms) = 0;
  virtual int SockSend(TIdStackSocketHandle s, const void* buffer, int length, int flags) = 0;
  virtual int SockSendTo(TIdStackSocketHandle s, const void* buffer, int length, int flags,
                         const std::string& ip, int port) = 0;
  virtual int SockSetOption(TIdStackSocketHandle s, int level, int option, const void* value,
                            int length) = 0;
  virtual TIdStackSocketHandle SockSocket(int family, int type, int protocol) = 0;
  virtual int SockShutdown(TIdStackSocketHandle s, int how) = 0;
  virtual std::string SocketErrorText(int code) = 0;
  virtual int SockLastError() = 0;
  // Both raise EIdSocketError on failure.
  virtual void SockPeerName(TIdStackSocketHandle s, int& family, std::string& ip, int& port) = 0;
  virtual void SockLocalName(TIdStackSocketHandle s, int& family, std::string& ip, int& port) = 0;
  virtual int SockGetOption(TIdStackSocketHandle s, int level, int option, void* value,
                            int* length) = 0;
  // Bytes waiting to be read (ioctlsocket FIONREAD); -1 on failure.
  virtual int SockBytesAvailable(TIdStackSocketHandle s, uint32_t* count) = 0;
  virtual std::string FormatDottedQuad(const std::array<uint8_t, 4>& address) = 0;
  // Raises EConvertError for a field that is not a number; text after a fourth dot
  // is ignored.
  virtual std::array<uint8_t, 4> ParseDottedQuad(const std::string& text) = 0;

  // False when result is not -1. Otherwise stores SockLastError() in LastSocketError and
  // returns true when that code is in ignore, else raises EIdSocketError.
  bool CheckResult(int result, std::initializer_list<int> ignore = {});
  [[noreturn]] void RaiseSocketFailure(int code);
  // An AF_INET socket; raises EIdInvalidSocket when none can be made.
  TIdStackSocketHandle NewSocket(int type, int protocol);
  // "localhost" (any case) → "127.0.0.1"; a dotted quad unchanged; anything else is
  // looked up afresh (no cache) and a failed look-up raises EIdSocketError.
  std::string ResolveAddress(const std::string& host);
  // Four fields separated by dots, each an integer 0..255. Never raises.
  bool IsDottedQuad(const std::string& text);

 protected:
  std::vector<std::string> local_addresses_;

 private:
  std::atomic<int> last_socket_error_{0};
};

// The stack over the platform's socket service (platform::Current().sockets, read at each
// call so that installed fakes take effect). Its constructor starts the socket library
// once per process and raises EIdStackInitializationFailed when that fails.
class TIdStackWindows : public TIdStack {
 public:
  TIdStackWindows();

  void FillLocalAddresses() override;
  TIdStackSocketHandle SockAccept(TIdStackSocketHandle s, std::string& ip, int& port) override;
  int SockBind(TIdStackSocketHandle s, int family, const std::string& ip, int port) override;
  int SockClose(TIdStackSocketHandle s) override;
  int SockConnect(TIdStackSocketHandle s, int family, const std::string& ip, int port) override;
  std::string SockHostByName(const std::string& host) override;
  std::string SockHostName() override;
  std::string SockHostByAddr(const std::string& ip) override;
  int SockServiceByName(const std::string& name) override;
  std::vector<std::string> SockServiceByPort(int port) override;
  uint16_t SockHToNs(uint16_t value) override;
  int SockListen(TIdStackSocketHandle s, int backlog) override;
  uint16_t SockNToHs(uint16_t value) override;
  uint32_t SockHToNl(uint32_t value) override;
  uint32_t SockNToHl(uint32_t value) override;
  int SockRecv(TIdStackSocketHandle s, void* buffer, int length, int flags) override;
  int SockRecvFrom(TIdStackSocketHandle s, void* buffer, int length, int flags, std::string& ip,
                   int& port) override;
  int SockSelect(std::vector<TIdStackSocketHandle>* read, std::vector<TIdStackSocketHandle>* write,
                 std::vector<TIdStackSocketHandle>* error, int timeout_ms) override;
  int SockSend(TIdStackSocketHandle s, const void* buffer, int length, int flags) override;
  int SockSendTo(TIdStackSocketHandle s, const void* buffer, int length, int flags,
                 const std::string& ip, int port) override;
  int SockSetOption(TIdStackSocketHandle s, int level, int option, const void* value,
                    int length) override;
  TIdStackSocketHandle SockSocket(int family, int type, int protocol) override;
  int SockShutdown(TIdStackSocketHandle s, int how) override;
  std::string SocketErrorText(int code) override;
  int SockLastError() override;
  void SockPeerName(TIdStackSocketHandle s, int& family, std::string& ip, int& port) override;
  void SockLocalName(TIdStackSocketHandle s, int& family, std::string& ip, int& port) override;
  int SockGetOption(TIdStackSocketHandle s, int level, int option, void* value,
                    int* length) override;
  int SockBytesAvailable(TIdStackSocketHandle s, uint32_t* count) override;
  std::string FormatDottedQuad(const std::array<uint8_t, 4>& address) override;
  std::array<uint8_t, 4> ParseDottedQuad(const std::string& text) override;

 private:
  platform::SockAddrIn MakeAddress(const std::string& ip, int port);
  void ReadAddress(const platform::SockAddrIn& address, std::string& ip, int& port);
};

// ---- The socket library's process state ----------------------------------------

// Set once the library's start-up succeeded; never cleared while the program runs.
bool WinsockStarted();
// Whether the library is loaded (entry points usable).
bool WinsockLoaded();
// Raises EIdWS2StubError "Error on call Winsock2 library function <entry>" with code
// 10093 when the library is not loaded. Every stack operation passes through it.
void RequireWinsockEntry(const char* entry);
// Unloads the library (program end): entry points raise EIdWS2StubError afterwards.
void UnloadWinsock();

// ---- The shared stack ---------------------------------------------------------------

using TIdStackClass = std::unique_ptr<TIdStack> (*)();
// The factory TheStack is made with; TIdStackWindows unless replaced.
TIdStackClass StackClass();
void SetStackClass(TIdStackClass stack_class);

// Guards StackUsers and the creation and freeing of TheStack.
std::mutex& StackLock();
// The shared stack; null while no network component exists.
TIdStack* TheStack();
// The count of live network components.
int StackUsers();
// Called by TIdComponent's constructor and destructor: count a user, creating the stack
// for the first (exceptions of the stack's constructor pass on, nothing counted) and
// freeing it with the last.
void AddStackUser();
void RemoveStackUser();

// ---- A set of sockets for select ----------------------------------------------------

class TIdSocketList {
 public:
  virtual ~TIdSocketList() = default;
  virtual void Add(TIdStackSocketHandle handle) = 0;
  // Removes the first occurrence, moving the last entry into its place.
  virtual void Remove(TIdStackSocketHandle handle) = 0;
  virtual int Count() const = 0;
  // Raises EIdStackSetSizeExceeded outside 0..Count()-1.
  virtual TIdStackSocketHandle Items(int index) const = 0;
  virtual void Clear() = 0;
};

// Up to 64 sockets; adding a 65th raises EIdStackSetSizeExceeded.
class TIdSocketListWindows : public TIdSocketList {
 public:
  static constexpr int kMaxSockets = 64;
  void Add(TIdStackSocketHandle handle) override;
  void Remove(TIdStackSocketHandle handle) override;
  int Count() const override { return count_; }
  TIdStackSocketHandle Items(int index) const override;
  void Clear() override { count_ = 0; }

 private:
  std::array<TIdStackSocketHandle, kMaxSockets> handles_{};
  int count_ = 0;
};
