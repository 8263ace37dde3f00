// The socket service over BSD sockets (IPv4), reporting failures as Winsock codes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/real_services.h"
#include "platform/winsock_errors.h"

namespace platform {
namespace {

constexpr int kWsaVersionNotSupported = 10092;
constexpr int kWsaNotInitialised = 10093;
constexpr int kWsaHostNotFound = 11001;
constexpr int kWsaNoData = 11004;
constexpr int kWsaEinval = 10022;
constexpr int kWsaEnoprotoopt = 10042;
constexpr int kWsaEfault = 10014;
constexpr int kWsaEmsgsize = 10040;
constexpr int kWsaEnotsock = 10038;
constexpr int kWsaEopnotsupp = 10045;
// Binding a port below this takes the bind privilege, raised around the call in Bind.
constexpr uint16_t kFirstUnprivilegedPort = 1024;

// Kept per thread like Winsock's last error. Each failing call sets it, successes leave it as it
// was, and LastError reads the calling thread's value.
thread_local int last_error = 0;
// SO_OPENTYPE is a per-thread setting that Linux sockets do not have; kept here.
thread_local int open_type = 0;

// Translates errno to a Winsock code, stores it for this thread and returns kSocketError, so that
// a failing method can end with return FailErrno().
int FailErrno() {
  last_error = WinsockErrorFromErrno(errno);
  return kSocketError;
}

int Fail(int code) {
  last_error = code;
  return kSocketError;
}

// Holds SIGPIPE off the calling thread while a call that has no MSG_NOSIGNAL (sendfile)
// writes to a socket, so that a peer's close is an EPIPE result and not the end of the
// process. A SIGPIPE raised meanwhile is taken back before the old mask returns.
class SigPipeBlock {
 public:
  // Notes whether a SIGPIPE was already pending before blocking, so that the destructor does not
  // take away a signal raised before this scope. If the mask cannot be set, blocked_ stays false
  // and the destructor does nothing.
  SigPipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
  }
  ~SigPipeBlock() {
    if (!blocked_) return;
    if (!was_pending_) {
      const int saved = errno;
      const timespec no_wait{};
      // sigtimedwait with a zero time-out takes a pending SIGPIPE without waiting. The loop
      // empties it before the old mask returns, so it is never delivered. errno is saved because
      // sigtimedwait sets it when nothing is pending.
      while (sigtimedwait(&pipe_, nullptr, &no_wait) == SIGPIPE) {
      }
      errno = saved;
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigPipeBlock(const SigPipeBlock&) = delete;
  SigPipeBlock& operator=(const SigPipeBlock&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
  bool blocked_ = false;
};

// An open descriptor, closed at scope end without touching errno.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  // close may change errno. Saving it keeps the value of a call that failed just before the
  // descriptor left scope.
  ~FileDescriptor() {
    if (fd_ < 0) return;
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// kAfInet maps to AF_INET; any other family is passed through as its number, so the system rejects
// it with its own error. The port stays in network byte order on both sides.
sockaddr_in ToSockAddr(const SockAddrIn& address) {
  sockaddr_in result{};
  result.sin_family =
      address.family == kAfInet ? AF_INET : static_cast<sa_family_t>(address.family);
  result.sin_port = address.port_be;
  std::memcpy(&result.sin_addr, address.addr.data(), 4);
  return result;
}

// A null result is allowed, so Accept, RecvFrom and the name getters need no check of their
// caller's pointer.
void FromSockAddr(const sockaddr_in& address, SockAddrIn* result) {
  if (!result) return;
  result->family = address.sin_family == AF_INET ? kAfInet : address.sin_family;
  result->port_be = address.sin_port;
  std::memcpy(result->addr.data(), &address.sin_addr, 4);
}

// Only out-of-band and peek carry over; every other Winsock flag bit is dropped.
int MapFlags(int flags) {
  int result = 0;
  if (flags & kMsgOob) result |= MSG_OOB;
  if (flags & kMsgPeek) result |= MSG_PEEK;
  return result;
}

// Winsock level and option numbers as the system's; false when there is none.
bool MapOption(int level, int option, int* sys_level, int* sys_option) {
  // SO_OPENTYPE never reaches this function: both option calls handle it first.
  if (level == kSolSocket) {
    *sys_level = SOL_SOCKET;
    switch (option) {
      case kSoDebug:
        *sys_option = SO_DEBUG;
        return true;
      case kSoReuseAddr:
        *sys_option = SO_REUSEADDR;
        return true;
      case kSoKeepAlive:
        *sys_option = SO_KEEPALIVE;
        return true;
      case kSoBroadcast:
        *sys_option = SO_BROADCAST;
        return true;
      case kSoLinger:
        *sys_option = SO_LINGER;
        return true;
      case kSoSndBuf:
        *sys_option = SO_SNDBUF;
        return true;
      case kSoRcvBuf:
        *sys_option = SO_RCVBUF;
        return true;
      case kSoSndTimeo:
        *sys_option = SO_SNDTIMEO;
        return true;
      case kSoRcvTimeo:
        *sys_option = SO_RCVTIMEO;
        return true;
      case kSoError:
        *sys_option = SO_ERROR;
        return true;
      case kSoType:
        *sys_option = SO_TYPE;
        return true;
      default:
        return false;
    }
  }
  if (level == kIpProtoTcp && option == kTcpNoDelay) {
    *sys_level = IPPROTO_TCP;
    *sys_option = TCP_NODELAY;
    return true;
  }
  return false;
}

// Winsock's linger record: two 16-bit fields.
struct WinsockLinger {
  uint16_t l_onoff;
  uint16_t l_linger;
};

// A null official name becomes empty. The aliases are always cleared, since neither caller
// supplies any.
void CopyHostEntry(const char* official, const std::vector<std::array<uint8_t, 4>>& addresses,
                   HostEntry* entry) {
  entry->official_name = official ? official : "";
  entry->aliases.clear();
  entry->addresses = addresses;
}

// A null servent (no match) returns false and leaves e untouched. s_port holds the port in network
// order, and ntohs gives the plain number.
bool FillService(const servent* s, ServiceEntry* e) {
  if (!s) return false;
  e->official_name = s->s_name;
  e->aliases.clear();
  for (char** alias = s->s_aliases; alias && *alias; ++alias) e->aliases.emplace_back(*alias);
  e->port = ntohs(static_cast<uint16_t>(s->s_port));
  return true;
}

// Names under the reserved "invalid" domain never exist; answering here keeps such a
// look-up from leaving the machine.
bool IsReservedInvalidName(std::string name) {
  // The name is lower-cased and its trailing dots are removed first, so "Host.INVALID." matches.
  // The size test of more than 8 requires a label before ".invalid"; a bare "invalid" is caught by
  // the first comparison.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name == "invalid" ||
         (name.size() > 8 && name.compare(name.size() - 8, 8, ".invalid") == 0);
}

// Each method maps a Winsock-style call onto the matching POSIX call. On failure it returns
// kSocketError (or false) and leaves the Winsock code in the thread's last_error.
class PosixSockets : public Sockets {
 public:
  int Startup(uint16_t version) override {
    // A version whose low byte is zero is refused, with the code returned directly rather than
    // through last_error. Otherwise each call adds one to startups_, which Cleanup takes back.
    if ((version & 0xFF) == 0) return kWsaVersionNotSupported;
    std::lock_guard<std::mutex> guard(mutex_);
    ++startups_;
    return 0;
  }

  int Cleanup() override {
    std::lock_guard<std::mutex> guard(mutex_);
    // A Cleanup without a matching Startup fails and leaves the count at zero.
    if (startups_ == 0) return Fail(kWsaNotInitialised);
    --startups_;
    return 0;
  }

  SocketHandle Socket(int family, int type, int protocol) override {
    int sys_type;
    if (type == kSockStream) {
      sys_type = SOCK_STREAM;
    } else if (type == kSockDgram) {
      sys_type = SOCK_DGRAM;
    } else {
      return Fail(10044);
    }
    if (family != kAfInet) return Fail(10047);
    // SOCK_CLOEXEC keeps the socket from being inherited by programs started with exec, with no
    // window before a separate fcntl.
    int s = ::socket(AF_INET, sys_type | SOCK_CLOEXEC, protocol);
    return s < 0 ? FailErrno() : s;
  }

  int Bind(SocketHandle s, const SockAddrIn& local) override {
    sockaddr_in address = ToSockAddr(local);
    uint16_t port = ntohs(local.port_be);
    // A port below 1024 needs the bind privilege, raised only around the call.
    bool raised = port != 0 && port < kFirstUnprivilegedPort &&
                  Current().privileges->Raise(Privilege::kBindService);
    int result = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // errno is saved before Restore, which may make system calls of its own, so that FailErrno
    // reports bind's error. When Raise fails, raised is false and bind is still attempted.
    int saved = errno;
    if (raised) Current().privileges->Restore(Privilege::kBindService);
    errno = saved;
    return result < 0 ? FailErrno() : 0;
  }

  int Connect(SocketHandle s, const SockAddrIn& remote) override {
    sockaddr_in address = ToSockAddr(remote);
    // Not repeated after EINTR: the connection attempt goes on and a second call would
    // only report it as already in progress.
    int result = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return result < 0 ? FailErrno() : 0;
  }

  int Listen(SocketHandle s, int backlog) override {
    return ::listen(s, backlog) < 0 ? FailErrno() : 0;
  }

  SocketHandle Accept(SocketHandle s, SockAddrIn* peer) override {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // accept4 sets close-on-exec on the new socket in the same call. On failure peer is left
    // untouched.
    int result = ::accept4(s, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (result < 0) return FailErrno();
    FromSockAddr(address, peer);
    return result;
  }

  int Recv(SocketHandle s, void* buffer, int length, int flags) override {
    // A negative length is refused before the cast to size_t, which would turn it into a huge
    // buffer size.
    if (length < 0) return Fail(kWsaEfault);
    ssize_t result = ::recv(s, buffer, static_cast<size_t>(length), MapFlags(flags));
    return result < 0 ? FailErrno() : static_cast<int>(result);
  }

  int RecvFrom(SocketHandle s, void* buffer, int length, int flags, SockAddrIn* from) override {
    if (length < 0) return Fail(kWsaEfault);
    sockaddr_in address{};
    socklen_t address_length = sizeof address;
    // MSG_TRUNC makes a datagram socket report the datagram's real length, so that a
    // datagram longer than the buffer is told apart (and reported as 10040).
    ssize_t result = ::recvfrom(s, buffer, static_cast<size_t>(length), MapFlags(flags) | MSG_TRUNC,
                                reinterpret_cast<sockaddr*>(&address), &address_length);
    if (result < 0) return FailErrno();
    FromSockAddr(address, from);
    // result can exceed length only because of MSG_TRUNC. SO_TYPE then decides between a cut
    // datagram, whose rest is lost and which is reported as an error, and a stream.
    if (result > length) {
      int type = 0;
      socklen_t type_length = sizeof type;
      if (::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &type_length) == 0 && type == SOCK_DGRAM) {
        return Fail(kWsaEmsgsize);
      }
      return length;  // a stream socket reports what it discarded; it filled the buffer
    }
    return static_cast<int>(result);
  }

  // Once this is set, each received datagram carries an SCM_TIMESTAMPNS record with its arrival
  // time, which RecvFromStamped reads.
  int EnableReceiveStamps(SocketHandle s) override {
    const int on = 1;
    return ::setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 ? 0 : FailErrno();
  }

  int RecvFromStamped(SocketHandle s, void* buffer, int length, int flags, SockAddrIn* from,
                      int64_t* arrival_ns) override {
    *arrival_ns = -1;
    if (length < 0) return Fail(kWsaEfault);
    sockaddr_in address{};
    iovec data{buffer, static_cast<size_t>(length)};
    // Room for one timespec record, aligned as the CMSG macros require.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = sizeof address;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t result = ::recvmsg(s, &message, MapFlags(flags));
    if (result < 0) return FailErrno();
    FromSockAddr(address, from);
    // Here the cut is seen in msg_flags after the fact, without asking for the real length. A cut
    // datagram fails with kWsaEmsgsize and no stamp, though the sender's address is already
    // filled.
    if (message.msg_flags & MSG_TRUNC) return Fail(kWsaEmsgsize);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        *arrival_ns = int64_t{stamp.tv_sec} * 1000000000 + stamp.tv_nsec;
      }
    }
    return static_cast<int>(result);
  }

  int Send(SocketHandle s, const void* buffer, int length, int flags) override {
    if (length < 0) return Fail(kWsaEfault);
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure instead of a SIGPIPE;
    // SendTo does the same.
    ssize_t result = ::send(s, buffer, static_cast<size_t>(length), MapFlags(flags) | MSG_NOSIGNAL);
    return result < 0 ? FailErrno() : static_cast<int>(result);
  }

  int SendTo(SocketHandle s, const void* buffer, int length, int flags,
             const SockAddrIn& to) override {
    if (length < 0) return Fail(kWsaEfault);
    sockaddr_in address = ToSockAddr(to);
    ssize_t result =
        ::sendto(s, buffer, static_cast<size_t>(length), MapFlags(flags) | MSG_NOSIGNAL,
                 reinterpret_cast<sockaddr*>(&address), sizeof address);
    return result < 0 ? FailErrno() : static_cast<int>(result);
  }

  // Sends the whole regular file at path with sendfile and returns the bytes sent. sendfile
  // advances offset itself, so the loop only decides whether to go on, wait or stop.
  int64_t TransmitFile(SocketHandle s, const std::string& path) override {
    if (s < 0) return Fail(kWsaEnotsock);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return FailErrno();
    struct stat info {};
    if (::fstat(file.get(), &info) < 0) return FailErrno();
    // Only a regular file has a size that bounds the loop; other kinds of file are refused with
    // kWsaEinval.
    if (!S_ISREG(info.st_mode)) return Fail(kWsaEinval);
    const int64_t size = info.st_size;

    // sendfile takes no MSG_NOSIGNAL, so SIGPIPE is held off for the whole loop, including the
    // waits in poll.
    SigPipeBlock no_sigpipe;
    off_t offset = 0;
    // offset counts the bytes already sent. Example: a 3 GiB file sent in full calls takes three,
    // of 1 << 30 bytes each.
    while (offset < size) {
      // One call moves at most about 2 GiB; larger files take several.
      const size_t count = static_cast<size_t>(std::min<int64_t>(size - offset, int64_t{1} << 30));
      const ssize_t moved = ::sendfile(s, file.get(), &offset, count);
      if (moved > 0) continue;
      if (moved == 0) break;  // the file shrank while it was sent
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        const int flags = ::fcntl(s, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
          // A blocking socket says EAGAIN only when its send time-out ran out.
          return Fail(WinsockErrorFromErrno(ETIMEDOUT));
        }
        pollfd p{s, POLLOUT, 0};
        int ready;
        // poll is repeated after a signal. The -1 time-out waits until the non-blocking socket can
        // take more data.
        while ((ready = ::poll(&p, 1, -1)) < 0 && errno == EINTR) {
        }
        if (ready < 0) return FailErrno();
        continue;  // an error or hang-up on the socket shows in the next sendfile
      }
      // These errors become kWsaEopnotsupp only before the first byte. After a partial send the
      // failure goes out through FailErrno.
      if (offset == 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        // This file or socket cannot go through the call; nothing was sent.
        return Fail(kWsaEopnotsupp);
      }
      return FailErrno();
    }
    // When the file shrank (moved == 0), this is less than the size read by fstat.
    return offset;
  }

  int CloseSocket(SocketHandle s) override {
    // A negative handle fails with kWsaEnotsock without reaching close.
    if (s < 0) return Fail(kWsaEnotsock);
    return ::close(s) < 0 ? FailErrno() : 0;
  }

  int Shutdown(SocketHandle s, int how) override {
    int sys_how;
    switch (how) {
      case kSdReceive:
        sys_how = SHUT_RD;
        break;
      case kSdSend:
        sys_how = SHUT_WR;
        break;
      case kSdBoth:
        sys_how = SHUT_RDWR;
        break;
      default:
        return Fail(kWsaEinval);
    }
    return ::shutdown(s, sys_how) < 0 ? FailErrno() : 0;
  }

  // value is copied with memcpy in every case, so it need not be aligned. Winsock passes most
  // options as 4-byte integers.
  int SetSockOpt(SocketHandle s, int level, int option, const void* value, int length) override {
    if (!value || length < 0) return Fail(kWsaEfault);
    if (level == kSolSocket && option == kSoOpenType) {
      if (length < 4) return Fail(kWsaEfault);
      // SO_OPENTYPE only sets this thread's open_type; no socket is touched, so s is not looked
      // at.
      std::memcpy(&open_type, value, 4);
      return 0;
    }
    int sys_level, sys_option;
    if (!MapOption(level, option, &sys_level, &sys_option)) return Fail(kWsaEnoprotoopt);
    if (sys_level == SOL_SOCKET && sys_option == SO_LINGER) {
      if (length < static_cast<int>(sizeof(WinsockLinger))) return Fail(kWsaEfault);
      WinsockLinger w;
      std::memcpy(&w, value, sizeof w);
      // Winsock's 16-bit pair is widened into the system's int linger, and any non-zero l_onoff
      // becomes 1.
      linger l{w.l_onoff != 0 ? 1 : 0, w.l_linger};
      return Check(::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l));
    }
    if (sys_level == SOL_SOCKET && (sys_option == SO_SNDTIMEO || sys_option == SO_RCVTIMEO)) {
      if (length < 4) return Fail(kWsaEfault);
      uint32_t ms;
      std::memcpy(&ms, value, 4);
      // Winsock time-outs are 32-bit milliseconds. Example: 2500 gives 2 s and 500000 µs.
      timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
      return Check(::setsockopt(s, SOL_SOCKET, sys_option, &tv, sizeof tv));
    }
    if (length < 4) return Fail(kWsaEfault);
    int v;
    std::memcpy(&v, value, 4);
    return Check(::setsockopt(s, sys_level, sys_option, &v, sizeof v));
  }

  int GetSockOpt(SocketHandle s, int level, int option, void* value, int* length) override {
    // *length is the buffer size on entry and the bytes written on return.
    if (!value || !length || *length < 0) return Fail(kWsaEfault);
    if (level == kSolSocket && option == kSoOpenType) {
      if (*length < 4) return Fail(kWsaEfault);
      std::memcpy(value, &open_type, 4);
      *length = 4;
      return 0;
    }
    int sys_level, sys_option;
    if (!MapOption(level, option, &sys_level, &sys_option)) return Fail(kWsaEnoprotoopt);
    if (sys_level == SOL_SOCKET && sys_option == SO_LINGER) {
      if (*length < static_cast<int>(sizeof(WinsockLinger))) return Fail(kWsaEfault);
      linger l{};
      socklen_t l_length = sizeof l;
      if (::getsockopt(s, SOL_SOCKET, SO_LINGER, &l, &l_length) < 0) return FailErrno();
      WinsockLinger w{static_cast<uint16_t>(l.l_onoff), static_cast<uint16_t>(l.l_linger)};
      std::memcpy(value, &w, sizeof w);
      *length = sizeof w;
      return 0;
    }
    if (*length < 4) return Fail(kWsaEfault);
    if (sys_level == SOL_SOCKET && (sys_option == SO_SNDTIMEO || sys_option == SO_RCVTIMEO)) {
      timeval tv{};
      socklen_t tv_length = sizeof tv;
      if (::getsockopt(s, SOL_SOCKET, sys_option, &tv, &tv_length) < 0) return FailErrno();
      // The time-out is turned back into milliseconds, dropping any part below a millisecond.
      // Example: 2 s and 500000 µs give 2500.
      uint32_t ms = static_cast<uint32_t>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
      std::memcpy(value, &ms, 4);
      *length = 4;
      return 0;
    }
    int v = 0;
    socklen_t v_length = sizeof v;
    if (::getsockopt(s, sys_level, sys_option, &v, &v_length) < 0) return FailErrno();
    // SO_ERROR holds an errno value, translated so that callers can compare it with Winsock codes.
    // SO_TYPE is mapped back to the Winsock constants, and other values pass through unchanged.
    if (sys_level == SOL_SOCKET && sys_option == SO_ERROR) v = WinsockErrorFromErrno(v);
    if (sys_level == SOL_SOCKET && sys_option == SO_TYPE) {
      v = v == SOCK_STREAM ? kSockStream : v == SOCK_DGRAM ? kSockDgram : v;
    }
    std::memcpy(value, &v, 4);
    *length = 4;
    return 0;
  }

  int GetSockName(SocketHandle s, SockAddrIn* name) override {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) < 0) return FailErrno();
    FromSockAddr(address, name);
    return 0;
  }

  int GetPeerName(SocketHandle s, SockAddrIn* name) override {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&address), &length) < 0) return FailErrno();
    FromSockAddr(address, name);
    return 0;
  }

  int BytesAvailable(SocketHandle s, uint32_t* count) override {
    int n = 0;
    // FIONREAD reports the bytes queued for reading. A null count is allowed; the call then only
    // checks the socket.
    if (::ioctl(s, FIONREAD, &n) < 0) return FailErrno();
    if (count) *count = static_cast<uint32_t>(n);
    return 0;
  }

  int SetNonBlocking(SocketHandle s, bool non_blocking) override {
    int on = non_blocking ? 1 : 0;  // O_NONBLOCK alone, in one call
    return ::ioctl(s, FIONBIO, &on) < 0 ? FailErrno() : 0;
  }

  // Select is emulated with poll. Each list is rewritten to hold only its ready sockets, and the
  // return value sums the lists, so a socket ready in two lists counts twice.
  int Select(std::vector<SocketHandle>* read, std::vector<SocketHandle>* write,
             std::vector<SocketHandle>* error, int timeout_ms) override {
    // One poll entry per socket, whatever lists it is in.
    std::vector<pollfd> fds;
    auto add = [&fds](const std::vector<SocketHandle>* list, short events) {
      if (!list) return;
      for (SocketHandle s : *list) {
        auto found =
            std::find_if(fds.begin(), fds.end(), [s](const pollfd& p) { return p.fd == s; });
        if (found == fds.end()) {
          fds.push_back(pollfd{s, events, 0});
        } else {
          found->events = static_cast<short>(found->events | events);
        }
      }
    };
    add(read, POLLIN);
    add(write, POLLOUT);
    add(error, POLLPRI);
    if (fds.empty()) {
      // Nothing to wait for: select with empty sets is an invalid call.
      return Fail(kWsaEinval);
    }
    // A negative time-out waits forever and zero only polls. For a positive one the remaining time
    // is worked out again after each EINTR. Example: 1000 ms interrupted at 400 ms waits about 600
    // more.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int result;
    for (;;) {
      int wait = timeout_ms;
      if (timeout_ms > 0) {
        // Rounded up: a wait cut to the millisecond below ends early, by up to a
        // millisecond each time, which adds up when a long wait goes in short slices.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        wait = static_cast<int>(std::max<int64_t>(0, left.count()));
      }
      result = ::poll(fds.data(), fds.size(), timeout_ms < 0 ? -1 : wait);
      if (result >= 0 || errno != EINTR) break;
    }
    if (result < 0) return FailErrno();
    for (const pollfd& p : fds) {
      // POLLNVAL means a handle is not an open descriptor, and then the whole call fails, leaving
      // every list as given.
      if (p.revents & POLLNVAL) return Fail(kWsaEnotsock);
    }
    auto ready = [&fds](SocketHandle s, short mask) {
      for (const pollfd& p : fds) {
        if (p.fd == s) return (p.revents & mask) != 0;
      }
      return false;
    };
    int count = 0;
    // Readable includes a peer's close and a pending error (the next receive reports it).
    auto refill = [&](std::vector<SocketHandle>* list, short mask) {
      if (!list) return;
      std::vector<SocketHandle> kept;
      for (SocketHandle s : *list) {
        if (ready(s, mask)) kept.push_back(s);
      }
      count += static_cast<int>(kept.size());
      *list = std::move(kept);
    };
    refill(read, POLLIN | POLLHUP | POLLERR | POLLRDHUP);
    // A socket with an error also counts as writable, so a failed non-blocking connect shows here
    // and SO_ERROR tells why.
    refill(write, POLLOUT | POLLERR);
    refill(error, POLLPRI);
    return count;
  }

  // Only IPv4 stream answers are asked for. The addresses keep the resolver's order with
  // duplicates removed, and the canonical name comes from the first entry.
  bool HostByName(const std::string& name, HostEntry* entry) override {
    if (IsReservedInvalidName(name)) {
      last_error = kWsaHostNotFound;
      return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    int result = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (result != 0) {
      last_error = WinsockErrorFromResolver(result);
      return false;
    }
    std::vector<std::array<uint8_t, 4>> addresses;
    for (addrinfo* a = list; a; a = a->ai_next) {
      if (a->ai_family != AF_INET) continue;
      std::array<uint8_t, 4> bytes;
      std::memcpy(bytes.data(), &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, 4);
      if (std::find(addresses.begin(), addresses.end(), bytes) == addresses.end()) {
        addresses.push_back(bytes);
      }
    }
    // Without a canonical name, the name asked for stands as the official name.
    CopyHostEntry(list && list->ai_canonname ? list->ai_canonname : name.c_str(), addresses, entry);
    ::freeaddrinfo(list);
    // A successful answer with no IPv4 address fails with kWsaNoData, though entry is already
    // filled.
    if (addresses.empty()) {
      last_error = kWsaNoData;
      return false;
    }
    return true;
  }

  bool HostByAddr(const std::array<uint8_t, 4>& addr, HostEntry* entry) override {
    std::string name;
    // A reverse look-up whose entry holds the one address asked about; a failure's code comes from
    // NameInfo.
    if (!NameInfo(addr, &name)) return false;
    CopyHostEntry(name.c_str(), {addr}, entry);
    return true;
  }

  bool NameInfo(const std::array<uint8_t, 4>& addr, std::string* name) override {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    std::memcpy(&address.sin_addr, addr.data(), 4);
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name an error instead of its numeric text, so a name
    // is returned only when one exists.
    int result = ::getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, host,
                               sizeof host, nullptr, 0, NI_NAMEREQD);
    if (result != 0) {
      last_error = WinsockErrorFromResolver(result);
      return false;
    }
    *name = host;
    return true;
  }

  bool ServiceByName(const std::string& name, const char* protocol, ServiceEntry* e) override {
    servent storage;
    servent* found = nullptr;
    char buffer[1024];
    ::getservbyname_r(name.c_str(), protocol, &storage, buffer, sizeof buffer, &found);
    if (!FillService(found, e)) {
      last_error = kWsaNoData;
      return false;
    }
    return true;
  }

  bool ServiceByPort(uint16_t port, const char* protocol, ServiceEntry* e) override {
    servent storage;
    servent* found = nullptr;
    char buffer[1024];
    ::getservbyport_r(htons(port), protocol, &storage, buffer, sizeof buffer, &found);
    if (!FillService(found, e)) {
      last_error = kWsaNoData;
      return false;
    }
    return true;
  }

  std::string HostName() override {
    char name[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays terminated even when
    // gethostname cuts it.
    if (::gethostname(name, sizeof name - 1) < 0) {
      FailErrno();
      return {};
    }
    return name;
  }

  std::vector<std::string> LocalAddresses() override {
    std::vector<std::string> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) < 0) {
      FailErrno();
      return result;
    }
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      // Interfaces without an address or with a non-IPv4 one are skipped. An interface with
      // several IPv4 addresses adds each of them.
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                  sizeof text);
      result.emplace_back(text);
    }
    ::freeifaddrs(list);
    return result;
  }

  // Reads the calling thread's last_error, as set by failing methods or by SetLastError.
  int LastError() override { return last_error; }
  void SetLastError(int code) override { last_error = code; }

 private:
  // For calls whose only result is success or failure: 0, or kSocketError with the Winsock code
  // stored.
  static int Check(int result) { return result < 0 ? FailErrno() : 0; }

  std::mutex mutex_;
  // Only Startup and Cleanup use it; no other method checks it, so sockets work without a Startup.
  int startups_ = 0;  // guarded by mutex_
};

}  // namespace

// A function-local static built on the first call and kept for the process. last_error and
// open_type are per thread, not per instance.
Sockets* RealSockets() {
  static PosixSockets sockets;
  return &sockets;
}

}  // namespace platform
