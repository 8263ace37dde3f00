/*
 * Implements the TIdStack socket interface over the platform's socket table, along with the
 * integer, field-cutting and dotted-quad text helpers it uses. The first AddStackUser creates one
 * shared stack through the factory in stack_class, and the last RemoveStackUser frees it; both run
 * under StackLock. The first TIdStackWindows constructor starts the library through LoadWinsock
 * and registers CleanupAtExit. Every Sock call checks RequireWinsockEntry, which raises
 * EIdWS2StubError before start-up succeeds or after UnloadWinsock. Failed calls go through
 * CheckResult, which records the code and raises EIdSocketError unless the code is ignored.
 */
#include "net/id_stack.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "net/id_component.h"
#include "net/id_exception.h"
#include "platform/name_lookups.h"

namespace {

constexpr uint16_t kWinsockVersion = 0x0202;

// The socket library's process state. Loading is bookkeeping here: the operation table
// is bound directly to the platform's sockets, so "loaded" means start-up ran.
std::atomic<bool> winsock_loaded{false};
// Set by the first stack constructor and not cleared in this file, so a later stack skips
// LoadWinsock even after UnloadWinsock has cleared winsock_loaded.
std::atomic<bool> winsock_started{false};
std::once_flag cleanup_registered;

// System text of the codes the stub error attaches.
std::string SystemErrorText(int code) {
  if (code == Id_WSANOTINITIALISED) {
    return "Either the application has not called WSAStartup, or WSAStartup failed.";
  }
  return IdSocketErrorText(code);
}

void CleanupAtExit() {
  // Cleanup runs only when start-up went through a stack constructor. UnloadWinsock then makes any
  // later Sock call raise the stub error.
  if (winsock_started.load()) platform::Current().sockets->Cleanup();
  UnloadWinsock();
}

// Starts the library once; later calls return 0 without starting it again.
int LoadWinsock(uint16_t version) {
  // Only a zero result from Startup marks the library loaded, so the next call tries a failed
  // start-up again.
  if (winsock_loaded.load()) return 0;
  int result = platform::Current().sockets->Startup(version);
  if (result == 0) winsock_loaded.store(true);
  return result;
}

std::string ToUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::unique_ptr<TIdStack> MakeWindowsStack() { return std::make_unique<TIdStackWindows>(); }

// The factory that AddStackUser calls for the first user; SetStackClass changes it for stacks
// created afterwards.
TIdStackClass stack_class = &MakeWindowsStack;
std::unique_ptr<TIdStack> the_stack;  // guarded by StackLock()
int stack_users = 0;                  // guarded by StackLock()

}  // namespace

std::string IdSocketErrorText(int code) {
  // Codes outside this table, 0 included, give an empty text.
  switch (code) {
    case 10004:
      return "Interrupted system call.";
    case 10009:
      return "Bad file number.";
    case 10013:
      return "Access denied.";
    case 10014:
      return "Bad address.";
    case 10022:
      return "Invalid argument.";
    case 10024:
      return "Too many open files.";
    case 10035:
      return "Operation would block. ";
    case 10036:
      return "Operation now in progress.";
    case 10037:
      return "Operation already in progress.";
    case 10038:
      return "Socket operation on non-socket.";
    case 10039:
      return "Destination address required.";
    case 10040:
      return "Message too long.";
    case 10041:
      return "Protocol wrong type for socket.";
    case 10042:
      return "Bad protocol option.";
    case 10043:
      return "Protocol not supported.";
    case 10044:
      return "Socket type not supported.";
    case 10045:
      return "Operation not supported on socket.";
    case 10046:
      return "Protocol family not supported.";
    case 10047:
      return "Address family not supported by protocol family.";
    case 10048:
      return "Address already in use.";
    case 10049:
      return "Cannot assign requested address.";
    case 10050:
      return "Network is down.";
    case 10051:
      return "Network is unreachable.";
    case 10052:
      return "Net dropped connection or reset.";
    case 10053:
      return "Software caused connection abort.";
    case 10054:
      return "Connection reset by peer.";
    case 10055:
      return "No buffer space available.";
    case 10056:
      return "Socket is already connected.";
    case 10057:
      return "Socket is not connected.";
    case 10058:
      return "Cannot send or receive after socket is closed.";
    case 10059:
      return "Too many references, cannot splice.";
    case 10060:
      return "Connection timed out.";
    case 10061:
      return "Connection refused.";
    case 10062:
      return "Too many levels of symbolic links.";
    case 10063:
      return "File name too long.";
    case 10064:
      return "Host is down.";
    case 10065:
      return "No route to host.";
    case 10066:
      return "Directory not empty";
    case 11001:
      return "Host not found.";
    default:
      return {};
  }
}

bool TryStrToInt(const std::string& text, int* value) {
  // Accepts leading spaces (not tabs), one sign, then decimal digits, or hex digits after "$" or
  // "0x". Anything else, trailing blanks included, fails and leaves *value untouched.
  size_t i = 0;
  bool negative = false;
  while (i < text.size() && text[i] == ' ') ++i;  // leading blanks are allowed
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // An empty text, or a sign or prefix with no digits after it, fails here.
  if (i >= text.size()) return false;
  int64_t result = 0;
  for (; i < text.size(); ++i) {
    int digit;
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      digit = std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    } else {
      return false;
    }
    result = result * base + digit;
    // Checked after every digit, so result stays within int64 and an oversized number fails
    // instead of wrapping.
    if (result > (base == 16 ? int64_t{0xFFFFFFFF} : int64_t{0x80000000})) return false;
  }
  // Decimal allows 2147483648 only with a minus sign: "-2147483648" gives INT_MIN and "2147483648"
  // fails. Hex keeps the 32-bit pattern, so "$FFFFFFFF" gives -1 and "-$1" gives -1 too.
  if (base == 10 && !negative && result > 0x7FFFFFFF) return false;
  *value = static_cast<int>(static_cast<uint32_t>(negative ? -result : result));
  return true;
}

int StrToInt(const std::string& text) {
  int value = 0;
  // StrToInt("12a") raises EConvertError with the message '12a' is not a valid integer value.
  if (!TryStrToInt(text, &value))
    throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

std::string CutField(std::string& input, const std::string& delimiter, bool delete_cut,
                     bool case_sensitive) {
  // The case-insensitive search uppercases copies of both texts, so the positions found still
  // index the original input.
  size_t found = case_sensitive ? input.find(delimiter) : ToUpper(input).find(ToUpper(delimiter));
  // Without the delimiter the whole input is the field, and delete_cut empties the input.
  if (found == std::string::npos) {
    std::string all = input;
    if (delete_cut) input.clear();
    return all;
  }
  std::string field = input.substr(0, found);
  if (delete_cut) input.erase(0, found + delimiter.size());
  return field;
}

// ---- TIdStack ---------------------------------------------------------------------------

std::string TIdStack::FirstLocalAddress() {
  // Each call refills the list through FillLocalAddresses; an empty list gives an empty text.
  const std::vector<std::string>& list = LocalAddressList();
  return list.empty() ? std::string() : list.front();
}

const std::vector<std::string>& TIdStack::LocalAddressList() {
  FillLocalAddresses();
  return local_addresses_;
}

bool TIdStack::CheckResult(int result, std::initializer_list<int> ignore) {
  // Any other result, 0 or a handle included, is not a failure: it returns false without reading
  // the last error.
  if (result != Id_SOCKET_ERROR) return false;
  int code = SockLastError();
  last_socket_error_.store(code);
  // An ignored code returns true; any other code is raised. Without an ignore list, a failure
  // never returns.
  if (std::find(ignore.begin(), ignore.end(), code) != ignore.end()) return true;
  RaiseSocketFailure(code);
}

void TIdStack::RaiseSocketFailure(int code) {
  // On the Windows stack, code 10061 gives "Socket Error # 10061\r\nConnection refused.". A code
  // outside the table leaves the text after CR LF empty.
  throw EIdSocketError(code,
                       "Socket Error # " + std::to_string(code) + "\r\n" + SocketErrorText(code));
}

TIdStackSocketHandle TIdStack::NewSocket(int type, int protocol) {
  // The family is always kAfInet, whatever type and protocol the caller gives.
  TIdStackSocketHandle s = SockSocket(platform::kAfInet, type, protocol);
  if (s == Id_INVALID_SOCKET) throw EIdInvalidSocket();
  return s;
}

std::string TIdStack::ResolveAddress(const std::string& host) {
  if (ToUpper(host) == "LOCALHOST") return "127.0.0.1";
  if (IsDottedQuad(host)) return host;
  return SockHostByName(host);
}

bool TIdStack::IsDottedQuad(const std::string& text) {
  std::string rest = text;
  std::string fields[4];
  for (int i = 0; i < 3; ++i) fields[i] = CutField(rest, ".");
  fields[3] = rest;
  for (const std::string& field : fields) {
    int value = 0;
    // Each field goes through TryStrToInt, so leading blanks, a sign and hex forms such as "$FF"
    // or "0x7f" pass as long as the value is 0 to 255.
    if (field.empty() || !TryStrToInt(field, &value) || value < 0 || value > 255) return false;
  }
  return true;
}

// ---- TIdStackWindows ------------------------------------------------------------------

TIdStackWindows::TIdStackWindows() {
  // When construction comes through AddStackUser it runs under StackLock, so this check and the
  // store do not race between stacks.
  if (!winsock_started.load()) {
    // A failed start-up raises before winsock_started is set, so the next stack tries again.
    if (LoadWinsock(kWinsockVersion) != 0) throw EIdStackInitializationFailed();
    winsock_started.store(true);
    std::call_once(cleanup_registered, [] { std::atexit(&CleanupAtExit); });
  }
}

platform::SockAddrIn TIdStackWindows::MakeAddress(const std::string& ip, int port) {
  platform::SockAddrIn address;
  address.family = platform::kAfInet;
  // The port is cut to 16 bits first, so 65536 becomes port 0. An empty ip leaves addr as the
  // structure sets it by default.
  address.port_be = SockHToNs(static_cast<uint16_t>(port));
  if (!ip.empty()) address.addr = ParseDottedQuad(ip);
  return address;
}

void TIdStackWindows::ReadAddress(const platform::SockAddrIn& address, std::string& ip, int& port) {
  ip = FormatDottedQuad(address.addr);
  port = SockNToHs(address.port_be);
}

void TIdStackWindows::FillLocalAddresses() {
  local_addresses_.clear();
  std::string name = SockHostName();
  RequireWinsockEntry("gethostbyname");
  platform::HostEntry entry;
  // No ignore list is passed, so a failed lookup raises EIdSocketError with the platform's last
  // error, after the list has already been cleared.
  if (!platform::Current().sockets->HostByName(name, &entry)) CheckResult(Id_SOCKET_ERROR);
  for (const auto& address : entry.addresses) local_addresses_.push_back(FormatDottedQuad(address));
}

TIdStackSocketHandle TIdStackWindows::SockAccept(TIdStackSocketHandle s, std::string& ip,
                                                 int& port) {
  RequireWinsockEntry("accept");
  platform::SockAddrIn peer;
  TIdStackSocketHandle result = platform::Current().sockets->Accept(s, &peer);
  // On failure ip and port keep what the caller passed in.
  if (result != Id_INVALID_SOCKET) ReadAddress(peer, ip, port);
  return result;
}

int TIdStackWindows::SockBind(TIdStackSocketHandle s, int family, const std::string& ip, int port) {
  RequireWinsockEntry("bind");
  platform::SockAddrIn address = MakeAddress(ip, port);
  address.family = static_cast<uint16_t>(family);
  return platform::Current().sockets->Bind(s, address);
}

int TIdStackWindows::SockClose(TIdStackSocketHandle s) {
  RequireWinsockEntry("closesocket");
  return platform::Current().sockets->CloseSocket(s);
}

int TIdStackWindows::SockConnect(TIdStackSocketHandle s, int family, const std::string& ip,
                                 int port) {
  RequireWinsockEntry("connect");
  platform::SockAddrIn address = MakeAddress(ip, port);
  address.family = static_cast<uint16_t>(family);
  return platform::Current().sockets->Connect(s, address);
}

std::string TIdStackWindows::SockHostByName(const std::string& host) {
  RequireWinsockEntry("gethostbyname");
  // The system's resolver cannot be interrupted and may take seconds (a dead
  // nameserver): it runs on a thread of its own, and a wait on the main thread runs
  // the idle hook between slices, as every other blocking wait of the stack does.
  std::shared_ptr<platform::NameLookup> lookup = platform::LookUpHost(host);
  if (TIdAntiFreezeBase::ShouldUse()) {
    // DoProcess raises when the hook was freed, replaced or abandoned during Process. The loop
    // therefore only goes on with the same hook and reads its IdleTimeOut again for each slice.
    while (!lookup->WaitFor(TIdAntiFreezeBase::Instance()->IdleTimeOut)) {
      TIdAntiFreezeBase::DoProcess(true);
    }
  } else {
    lookup->WaitFor(-1);
  }
  if (!lookup->Succeeded()) {
    // Raised as a failure of this thread's own call would be.
    platform::Current().sockets->SetLastError(lookup->ErrorCode());
    CheckResult(Id_SOCKET_ERROR);
    RaiseSocketFailure(lookup->ErrorCode());
  }
  return FormatDottedQuad(lookup->Address());
}

std::string TIdStackWindows::SockHostName() {
  RequireWinsockEntry("gethostname");
  std::string name = platform::Current().sockets->HostName();
  // A 300-character host name comes back as its first 249 characters.
  if (name.size() > 249) name.resize(249);  // what fits a 250-byte buffer
  return name;
}

std::string TIdStackWindows::SockHostByAddr(const std::string& ip) {
  RequireWinsockEntry("gethostbyaddr");
  platform::HostEntry entry;
  if (!platform::Current().sockets->HostByAddr(ParseDottedQuad(ip), &entry)) {
    // CheckResult raises on failure, so official_name is only returned after a successful lookup.
    CheckResult(Id_SOCKET_ERROR);
  }
  return entry.official_name;
}

int TIdStackWindows::SockServiceByName(const std::string& name) {
  RequireWinsockEntry("getservbyname");
  platform::ServiceEntry entry;
  if (platform::Current().sockets->ServiceByName(name, nullptr, &entry)) return entry.port;
  // When the name is not a known service, a number is accepted: "8080" and "$1F90" both give 8080,
  // while "nosuch" raises EIdInvalidServiceName.
  int port = 0;
  if (!TryStrToInt(name, &port)) throw EIdInvalidServiceName(name);
  return port;
}

std::vector<std::string> TIdStackWindows::SockServiceByPort(int port) {
  RequireWinsockEntry("getservbyport");
  platform::ServiceEntry entry;
  std::vector<std::string> names;
  // The port is cut to 16 bits. The official name comes first, then the aliases; an unknown port
  // gives an empty list rather than an error.
  if (platform::Current().sockets->ServiceByPort(static_cast<uint16_t>(port), nullptr, &entry)) {
    names.push_back(entry.official_name);
    names.insert(names.end(), entry.aliases.begin(), entry.aliases.end());
  }
  return names;
}

// Byte order: network order is big-endian.
uint16_t TIdStackWindows::SockHToNs(uint16_t value) {
  // This pure conversion still raises the stub error before start-up, as every Sock call does.
  RequireWinsockEntry("htons");
  // The bytes are laid out most significant first and copied into the result, so it is in network
  // order on any host. 0x1234 is stored as bytes 12 34, which a little-endian host reads as
  // 0x3412.
  uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  uint16_t result;
  std::memcpy(&result, bytes, 2);
  return result;
}

uint16_t TIdStackWindows::SockNToHs(uint16_t value) {
  RequireWinsockEntry("ntohs");
  uint8_t bytes[2];
  std::memcpy(bytes, &value, 2);
  // Reading the stored bytes most significant first undoes SockHToNs on any host.
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

uint32_t TIdStackWindows::SockHToNl(uint32_t value) {
  RequireWinsockEntry("htonl");
  uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                      static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  uint32_t result;
  std::memcpy(&result, bytes, 4);
  return result;
}

uint32_t TIdStackWindows::SockNToHl(uint32_t value) {
  RequireWinsockEntry("ntohl");
  uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

int TIdStackWindows::SockListen(TIdStackSocketHandle s, int backlog) {
  RequireWinsockEntry("listen");
  return platform::Current().sockets->Listen(s, backlog);
}

int TIdStackWindows::SockRecv(TIdStackSocketHandle s, void* buffer, int length, int flags) {
  RequireWinsockEntry("recv");
  return platform::Current().sockets->Recv(s, buffer, length, flags);
}

int TIdStackWindows::SockRecvFrom(TIdStackSocketHandle s, void* buffer, int length, int flags,
                                  std::string& ip, int& port) {
  RequireWinsockEntry("recvfrom");
  platform::SockAddrIn from;
  int result = platform::Current().sockets->RecvFrom(s, buffer, length, flags, &from);
  // ip and port are filled from the sender's address whatever the result, a failure included.
  ReadAddress(from, ip, port);
  return result;
}

int TIdStackWindows::SockSelect(std::vector<TIdStackSocketHandle>* read,
                                std::vector<TIdStackSocketHandle>* write,
                                std::vector<TIdStackSocketHandle>* error, int timeout_ms) {
  RequireWinsockEntry("select");
  for (auto* list : {read, write, error}) {
    // Each non-null list may hold at most kMaxSockets handles, the capacity of
    // TIdSocketListWindows.
    if (list && list->size() > static_cast<size_t>(TIdSocketListWindows::kMaxSockets)) {
      throw EIdStackSetSizeExceeded();
    }
  }
  int wait_ms = timeout_ms;
  // TimeoutInfinite is passed on as -1, and any other negative value as kNegativeTimeoutWaitMs.
  // Zero and positive values pass unchanged.
  if (timeout_ms == TimeoutInfinite) {
    wait_ms = -1;
  } else if (timeout_ms < 0) {
    wait_ms = kNegativeTimeoutWaitMs;
  }
  return platform::Current().sockets->Select(read, write, error, wait_ms);
}

int TIdStackWindows::SockSend(TIdStackSocketHandle s, const void* buffer, int length, int flags) {
  RequireWinsockEntry("send");
  return platform::Current().sockets->Send(s, buffer, length, flags);
}

int TIdStackWindows::SockSendTo(TIdStackSocketHandle s, const void* buffer, int length, int flags,
                                const std::string& ip, int port) {
  RequireWinsockEntry("sendto");
  return platform::Current().sockets->SendTo(s, buffer, length, flags, MakeAddress(ip, port));
}

int TIdStackWindows::SockSetOption(TIdStackSocketHandle s, int level, int option, const void* value,
                                   int length) {
  RequireWinsockEntry("setsockopt");
  return platform::Current().sockets->SetSockOpt(s, level, option, value, length);
}

TIdStackSocketHandle TIdStackWindows::SockSocket(int family, int type, int protocol) {
  RequireWinsockEntry("socket");
  return platform::Current().sockets->Socket(family, type, protocol);
}

int TIdStackWindows::SockShutdown(TIdStackSocketHandle s, int how) {
  RequireWinsockEntry("shutdown");
  return platform::Current().sockets->Shutdown(s, how);
}

std::string TIdStackWindows::SocketErrorText(int code) { return IdSocketErrorText(code); }

int TIdStackWindows::SockLastError() {
  RequireWinsockEntry("WSAGetLastError");
  return platform::Current().sockets->LastError();
}

void TIdStackWindows::SockPeerName(TIdStackSocketHandle s, int& family, std::string& ip,
                                   int& port) {
  RequireWinsockEntry("getpeername");
  platform::SockAddrIn address;
  // A failed call raises before family and address are read, so the outputs are only written on
  // success.
  CheckResult(platform::Current().sockets->GetPeerName(s, &address));
  family = address.family;
  ReadAddress(address, ip, port);
}

void TIdStackWindows::SockLocalName(TIdStackSocketHandle s, int& family, std::string& ip,
                                    int& port) {
  RequireWinsockEntry("getsockname");
  platform::SockAddrIn address;
  CheckResult(platform::Current().sockets->GetSockName(s, &address));
  family = address.family;
  ReadAddress(address, ip, port);
}

int TIdStackWindows::SockGetOption(TIdStackSocketHandle s, int level, int option, void* value,
                                   int* length) {
  RequireWinsockEntry("getsockopt");
  return platform::Current().sockets->GetSockOpt(s, level, option, value, length);
}

int TIdStackWindows::SockBytesAvailable(TIdStackSocketHandle s, uint32_t* count) {
  RequireWinsockEntry("ioctlsocket");
  return platform::Current().sockets->BytesAvailable(s, count);
}

std::string TIdStackWindows::FormatDottedQuad(const std::array<uint8_t, 4>& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

std::array<uint8_t, 4> TIdStackWindows::ParseDottedQuad(const std::string& text) {
  std::string rest = text;
  std::array<uint8_t, 4> address{};
  for (uint8_t& byte : address) byte = static_cast<uint8_t>(StrToInt(CutField(rest, ".")) & 0xFF);
  return address;
}

// ---- Library state ----------------------------------------------------------------------

bool WinsockStarted() { return winsock_started.load(); }
bool WinsockLoaded() { return winsock_loaded.load(); }

void RequireWinsockEntry(const char* entry) {
  // A plain flag read, so the stub error is raised both before start-up and after UnloadWinsock.
  if (winsock_loaded.load()) return;
  throw EIdWS2StubError(std::string("Error on call Winsock2 library function ") + entry,
                        Id_WSANOTINITIALISED, SystemErrorText(Id_WSANOTINITIALISED));
}

// Only the flag is cleared; the platform's Cleanup runs in CleanupAtExit.
void UnloadWinsock() { winsock_loaded.exchange(false); }

// ---- The shared stack ---------------------------------------------------------------------

TIdStackClass StackClass() { return stack_class; }
void SetStackClass(TIdStackClass value) { stack_class = value; }

std::mutex& StackLock() {
  // A function-local static is created on first use, so the lock is ready whatever the order of
  // static initialisation.
  static std::mutex lock;
  return lock;
}

TIdStack* TheStack() {
  std::lock_guard<std::mutex> guard(StackLock());
  // The pointer is read under the lock but used after it is released; it stays valid only while a
  // stack user remains.
  return the_stack.get();
}

int StackUsers() {
  std::lock_guard<std::mutex> guard(StackLock());
  return stack_users;
}

void AddStackUser() {
  std::lock_guard<std::mutex> guard(StackLock());
  // If the factory raises, stack_users stays at zero and the next AddStackUser tries to create the
  // stack again.
  if (stack_users == 0) the_stack = stack_class();
  ++stack_users;
}

void RemoveStackUser() {
  std::unique_ptr<TIdStack> freed;
  {
    std::lock_guard<std::mutex> guard(StackLock());
    // Removals beyond the number of users are ignored.
    if (stack_users == 0) return;
    // The stack is moved out under the lock and destroyed when freed leaves scope, after the lock
    // is released. Its destructor can therefore take StackLock without deadlock.
    if (--stack_users == 0) freed = std::move(the_stack);
  }
}

// ---- TIdSocketListWindows ---------------------------------------------------------------

void TIdSocketListWindows::Add(TIdStackSocketHandle handle) {
  if (count_ >= kMaxSockets) throw EIdStackSetSizeExceeded();
  handles_[count_++] = handle;
}

void TIdSocketListWindows::Remove(TIdStackSocketHandle handle) {
  for (int i = 0; i < count_; ++i) {
    if (handles_[i] == handle) {
      // The last handle moves into the freed slot, so order is not kept. Only the first equal
      // handle is removed, and an absent one is ignored.
      handles_[i] = handles_[count_ - 1];
      --count_;
      return;
    }
  }
}

TIdStackSocketHandle TIdSocketListWindows::Items(int index) const {
  // An out-of-range index raises EIdStackSetSizeExceeded rather than an index error.
  if (index < 0 || index >= count_) throw EIdStackSetSizeExceeded();
  return handles_[index];
}
