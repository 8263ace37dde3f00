#pragma once

// The operating system behind one seam. Every service the program takes from the
// system is an interface here; platform::Current() holds the process-wide set.
// The real Linux implementations are installed by default; tests install fakes
// (tests/support) through ScopedServices. Only platform/ includes OS headers.
//
// Threading: the set itself is read from any thread; install and replace it only
// while no other thread uses it (at start-up, or in a test before starting work).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// ---- Clock ------------------------------------------------------------------

// The eight 16-bit fields of a calendar time, in this order.
struct SystemTime {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;      // 1-12
  uint16_t wDayOfWeek = 0;  // 0 = Sunday
  uint16_t wDay = 0;        // 1-31
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The local time to the millisecond.
  virtual SystemTime GetLocalTime() = 0;
  // Sets the local clock to the instant LocalToUtc gives for the fields. True when
  // set; false when refused (no right, invalid fields) and then the clock is
  // unchanged. Call only with the clock privilege raised (Privileges); nothing but
  // SetLocalClock calls this.
  virtual bool SetLocalTime(const SystemTime& time) = 0;
  // The UTC instant (milliseconds since 1970) that setting these local fields
  // means: they are taken back with the bias in force now on this clock, the bias
  // that made them, whatever daylight-saving rule holds on their own date. False
  // when the fields name no valid time. By default the system's zone rules at the
  // system's now (platform::UtcFromLocalFields).
  virtual bool LocalToUtc(const SystemTime& time, int64_t* utc_ms);
};

// The desktop's time service (systemd-timedated on the system bus): how a process
// without the clock privilege sets the clock, with the user's authorisation.
enum class NtpActivity {
  kUnknown,   // the service cannot be asked
  kInactive,  // no automatic synchronisation
  kActive,    // an NTP service disciplines the clock and undoes manual sets
};

class DesktopClock {
 public:
  virtual ~DesktopClock() = default;
  // Asks the service to set the clock to utc_us (microseconds since 1970, absolute).
  // interactive lets it ask the user for authorisation (a password prompt); without
  // it a set that needs authorisation is refused. True when set; otherwise false
  // and *refusal says why in one line, in the operator's language. Blocks the
  // calling thread until the service answers (events of the GUI thread go on).
  virtual bool SetTime(int64_t utc_us, bool interactive, std::string* refusal) = 0;
  // Whether automatic synchronisation is on, as the service reports it.
  virtual NtpActivity Ntp() = 0;
};

// ---- Time zone ----------------------------------------------------------------

// Biases in minutes with the sign rule UTC = local time + bias (UTC+8 is -480).
struct TimeZoneInformation {
  int32_t Bias = 0;
  int32_t StandardBias = 0;
  int32_t DaylightBias = 0;
};

constexpr uint32_t kTimeZoneIdUnknown = 0;   // the zone has no daylight rules
constexpr uint32_t kTimeZoneIdStandard = 1;  // standard time in force
constexpr uint32_t kTimeZoneIdDaylight = 2;  // daylight time in force
constexpr uint32_t kTimeZoneIdInvalid = 0xFFFFFFFF;

class TimeZone {
 public:
  virtual ~TimeZone() = default;
  // Fills *info and returns one of the kTimeZoneId* results (kTimeZoneIdInvalid on failure).
  virtual uint32_t GetTimeZoneInformation(TimeZoneInformation* info) = 0;
  // The system's text for the last failure of GetTimeZoneInformation.
  virtual std::string LastErrorText() = 0;
};

// ---- Privileges -----------------------------------------------------------------

enum class Privilege {
  kSystemTime,   // set the clock (CAP_SYS_TIME)
  kBindService,  // bind a port below 1024 (CAP_NET_BIND_SERVICE)
};

class Privileges {
 public:
  virtual ~Privileges() = default;
  // Brings the privilege into effect for this process. False when it is not
  // permitted; then nothing changed and Restore must not be called.
  virtual bool Raise(Privilege privilege) = 0;
  // Puts back the state from before the matching successful Raise.
  virtual void Restore(Privilege privilege) = 0;
};

// ---- Ticks and waits ------------------------------------------------------------

class Ticks {
 public:
  virtual ~Ticks() = default;
  // Milliseconds since an arbitrary start, wrapping at 2^32.
  virtual uint32_t GetTickCount() = 0;
  // Waits at least ms milliseconds.
  virtual void Sleep(uint32_t ms) = 0;
  // A fine monotonic counter and its units per second (nanoseconds on Linux).
  virtual int64_t PerformanceCounter() = 0;
  virtual int64_t PerformanceFrequency() = 0;
};

// ---- Registry ---------------------------------------------------------------------

enum class RegistryHive { kLocalMachine, kCurrentUser };

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // Writes (creates or overwrites) a string value. False when it cannot be written.
  virtual bool WriteString(const std::string& name, const std::string& data) = 0;
  // Reads a string value; false when it does not exist.
  virtual bool ReadString(const std::string& name, std::string* data) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens path (backslash-separated, leading backslash optional, case-insensitive)
  // under hive, creating it when create is set. nullptr when it cannot be opened.
  virtual std::unique_ptr<RegistryKey> OpenKey(RegistryHive hive, const std::string& path,
                                               bool create) = 0;
};

// ---- Sockets ------------------------------------------------------------------------
//
// Blocking and non-blocking IPv4 sockets in the Winsock manner: results are counts,
// 0, or kSocketError, and LastError() tells the failure as a Winsock code (10000 and
// 11000 ranges), kept per thread. Level, option and flag numbers are Winsock's
// (below); the implementation maps them to the system's.

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;
constexpr int kSocketError = -1;

constexpr int kAfInet = 2;
constexpr int kSockStream = 1;
constexpr int kSockDgram = 2;
constexpr int kIpProtoIp = 0;
constexpr int kIpProtoTcp = 6;
constexpr int kIpProtoUdp = 17;

constexpr int kSolSocket = 0xFFFF;
constexpr int kSoDebug = 0x0001;
constexpr int kSoReuseAddr = 0x0004;
constexpr int kSoKeepAlive = 0x0008;
constexpr int kSoBroadcast = 0x0020;
constexpr int kSoLinger = 0x0080;
constexpr int kSoSndBuf = 0x1001;
constexpr int kSoRcvBuf = 0x1002;
constexpr int kSoSndTimeo = 0x1005;
constexpr int kSoRcvTimeo = 0x1006;
constexpr int kSoError = 0x1007;
constexpr int kSoType = 0x1008;
constexpr int kSoOpenType = 0x7008;  // per-thread "open type"; kept in user space here
constexpr int kTcpNoDelay = 0x0001;  // level kIpProtoTcp

constexpr int kMsgOob = 0x1;
constexpr int kMsgPeek = 0x2;

constexpr int kSdReceive = 0;
constexpr int kSdSend = 1;
constexpr int kSdBoth = 2;

// The 16-byte IPv4 socket address: family, port in network order, 4 address bytes.
struct SockAddrIn {
  uint16_t family = kAfInet;
  uint16_t port_be = 0;                 // network byte order
  std::array<uint8_t, 4> addr{0, 0, 0, 0};  // in wire order; all zero = any address
};

struct HostEntry {
  std::string official_name;
  std::vector<std::string> aliases;
  std::vector<std::array<uint8_t, 4>> addresses;
};

struct ServiceEntry {
  std::string official_name;
  std::vector<std::string> aliases;
  uint16_t port = 0;  // host order
};

class Sockets {
 public:
  virtual ~Sockets() = default;

  // Start-up and clean-up of the socket library: 0 on success, else a Winsock code.
  virtual int Startup(uint16_t version) = 0;
  virtual int Cleanup() = 0;

  virtual SocketHandle Socket(int family, int type, int protocol) = 0;
  virtual int Bind(SocketHandle s, const SockAddrIn& local) = 0;
  virtual int Connect(SocketHandle s, const SockAddrIn& remote) = 0;
  virtual int Listen(SocketHandle s, int backlog) = 0;
  // peer may be null.
  virtual SocketHandle Accept(SocketHandle s, SockAddrIn* peer) = 0;
  virtual int Recv(SocketHandle s, void* buffer, int length, int flags) = 0;
  // A datagram longer than length fails with 10040 (WSAEMSGSIZE); from may be null.
  virtual int RecvFrom(SocketHandle s, void* buffer, int length, int flags, SockAddrIn* from) = 0;
  // Asks the system to stamp each datagram s receives with its arrival time
  // (SO_TIMESTAMPNS). 0, or kSocketError (10042 where it cannot).
  virtual int EnableReceiveStamps(SocketHandle s) {
    SetLastError(10042);
    return kSocketError;
  }
  // As RecvFrom; *arrival_ns gets the datagram's arrival time (nanoseconds since 1970
  // UTC, the system clock) when the system stamped it, else -1.
  virtual int RecvFromStamped(SocketHandle s, void* buffer, int length, int flags,
                              SockAddrIn* from, int64_t* arrival_ns) {
    *arrival_ns = -1;
    return RecvFrom(s, buffer, length, flags, from);
  }
  virtual int Send(SocketHandle s, const void* buffer, int length, int flags) = 0;
  virtual int SendTo(SocketHandle s, const void* buffer, int length, int flags,
                     const SockAddrIn& to) = 0;
  // Sends the whole file at path on s (sendfile(2)); the bytes sent, or -1 with
  // LastError() set (10045 where the system has no such call).
  // 10045 comes only when nothing was sent, so the caller may send the file another
  // way. A file that cannot be opened gives the mapped errno (missing: 10107, no
  // right: 10013); a path that is not a regular file gives 10022. A file that shrinks
  // while it is sent ends the transfer early: the count tells how much went. Blocks
  // until all is sent, also on a non-blocking socket; a send time-out (SO_SNDTIMEO) on
  // a blocking socket gives 10060. Never raises SIGPIPE.
  virtual int64_t TransmitFile(SocketHandle s, const std::string& path) = 0;
  virtual int CloseSocket(SocketHandle s) = 0;
  virtual int Shutdown(SocketHandle s, int how) = 0;
  virtual int SetSockOpt(SocketHandle s, int level, int option, const void* value, int length) = 0;
  virtual int GetSockOpt(SocketHandle s, int level, int option, void* value, int* length) = 0;
  virtual int GetSockName(SocketHandle s, SockAddrIn* name) = 0;
  virtual int GetPeerName(SocketHandle s, SockAddrIn* name) = 0;
  // ioctlsocket FIONREAD: bytes waiting to be read.
  virtual int BytesAvailable(SocketHandle s, uint32_t* count) = 0;
  // ioctlsocket FIONBIO.
  virtual int SetNonBlocking(SocketHandle s, bool non_blocking) = 0;
  // Waits until a socket of a present list is ready or timeout_ms passes
  // (negative: no limit). Each present list is replaced by its ready members.
  // Returns the number ready, 0 on time-out, or kSocketError.
  virtual int Select(std::vector<SocketHandle>* read, std::vector<SocketHandle>* write,
                     std::vector<SocketHandle>* error, int timeout_ms) = 0;

  // Name services: false on failure with LastError() set (11001 host not found ...).
  virtual bool HostByName(const std::string& name, HostEntry* entry) = 0;
  virtual bool HostByAddr(const std::array<uint8_t, 4>& addr, HostEntry* entry) = 0;
  // Reverse look-up that requires a name (getnameinfo NI_NAMEREQD); false when none.
  virtual bool NameInfo(const std::array<uint8_t, 4>& addr, std::string* name) = 0;
  virtual bool ServiceByName(const std::string& name, const char* protocol, ServiceEntry* e) = 0;
  virtual bool ServiceByPort(uint16_t port, const char* protocol, ServiceEntry* e) = 0;
  virtual std::string HostName() = 0;
  // Dotted addresses of this machine's IPv4 interfaces.
  virtual std::vector<std::string> LocalAddresses() = 0;

  // The calling thread's last failure as a Winsock code; SetLastError overrides it.
  virtual int LastError() = 0;
  virtual void SetLastError(int code) = 0;
};

// ---- The process-wide set -------------------------------------------------------------

class KernelClockState;  // platform/kernel_clock_state.h

struct Services {
  Clock* clock = nullptr;
  TimeZone* time_zone = nullptr;
  Privileges* privileges = nullptr;
  Ticks* ticks = nullptr;
  Registry* registry = nullptr;
  Sockets* sockets = nullptr;
  DesktopClock* desktop_clock = nullptr;
  KernelClockState* kernel_clock = nullptr;
};

// The installed services. Members never null: the real ones unless replaced.
const Services& Current();

// The real Linux services (process lifetime).
Services RealServices();

// Installs a replacement set for the guard's lifetime; null members keep the
// current service. Guards nest and must be destroyed in reverse order.
class ScopedServices {
 public:
  explicit ScopedServices(const Services& replacement);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services previous_;
};

// Replaces members of the process-wide set for good (start-up options such as
// --no-set-clock); null members keep the current service. The objects must live
// until the program ends.
void Install(const Services& replacement);

}  // namespace platform
