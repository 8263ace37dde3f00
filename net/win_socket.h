#pragma once

// One socket of the event-driven server socket with its hidden notification window: the
// connection socket, the notification dispatch of message 0x401, reading, writing, peer
// queries and the close. In stNonBlocking mode every socket notification (accept, read,
// write, close, and a failure of any of them) arrives as message 0x401 at the socket
// object's window, and the window procedure turns it into an event on the thread that
// owns the windows (the main thread).
//
// Threads: socket objects are created, used and destroyed on the main thread, which must
// pump messages (Qt's event loop or platform::PumpMessages) for anything to happen; the
// blocking mode's threads (net/server_socket_threads.h) read under the socket's lock.
//
// Lifetime of a connection: it lives from accept until the release message 0x402 that
// its close posts, or until the listener is deactivated. A connection object outlives
// every running handler that received it: handlers may pump messages, and a release
// (or a deactivation) that comes meanwhile takes effect when the outermost handler of
// that connection has returned.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/exception.h"
#include "platform/qt/async_select.h"
#include "platform/qt/message_window.h"
#include "platform/services.h"

enum TSocketEventKind {
  skLookup,
  skConnecting,
  skConnect,
  skDisconnect,
  skListen,
  skAccept,
  skWrite,
  skRead
};

enum TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };

enum TServerType { stNonBlocking, stThreadBlocking };

// Progress of an asynchronous address or service look-up.
enum TLookupPhase { lpIdle, lpAddress, lpService };

// Private messages of a socket object's hidden window.
constexpr uint32_t kSocketMessage = 0x401;   // a notification: wParam socket, lParam event|error
constexpr uint32_t kReleaseMessage = 0x402;  // frees the socket object
constexpr uint32_t kLookupMessage = 0x403;   // a look-up finished: wParam task, high word error

// The listen queue a server socket component asks for unless told otherwise. The system
// cuts a longer one to its own maximum (net.core.somaxconn on Linux).
constexpr int kDefaultListenQueue = 5;

// Winsock codes of an accept that failed for want of descriptors or memory (EMFILE and
// ENFILE are 10024, ENOBUFS and ENOMEM 10055). True for either.
bool IsOutOfDescriptors(int code);

// The notifications a connection asks for.
constexpr uint32_t kClientStyles =
    platform::kFdRead | platform::kFdWrite | platform::kFdConnect | platform::kFdClose;

// How often a client thread of the blocking mode looks at its socket.
constexpr int kClientPollMs = 500;

// The failures of this layer. Three forms of message: a fixed text ("Can't change value
// while socket is active"), a Winsock failure ("Windows socket error: %s (%d), on API
// '%s'") and a failed notification ("Asynchronous socket error %d").
class ESocketError : public Exception {
 public:
  using Exception::Exception;
  // "Windows socket error: <text> (<code>), on API '<api>'" with the code's text.
  static ESocketError Winsock(int code, const std::string& api);
  // "Asynchronous socket error <code>".
  static ESocketError Async(int code);
};

class TCustomWinSocket;
class TServerWinSocket;
class TServerClientWinSocket;
class TServerClientThread;
class TServerAcceptThread;

// Hooks of a socket object, set by its owner.
using TSocketEventHook = std::function<void(TCustomWinSocket* Socket, TSocketEventKind Event)>;
using TSocketErrorHook =
    std::function<void(TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode)>;

// Component events. Sender is the component (OnListen, OnAccept ...) or, for the client
// events, the listening TServerWinSocket.
using TSocketNotifyEvent = std::function<void(void* Sender, TCustomWinSocket* Socket)>;
using TSocketErrorEvent = std::function<void(void* Sender, TCustomWinSocket* Socket,
                                             TErrorEvent ErrorEvent, int& ErrorCode)>;
using TGetSocketEvent = std::function<void(void* Sender, platform::SocketHandle Socket,
                                           TServerClientWinSocket*& ClientSocket)>;
using TGetThreadEvent = std::function<void(void* Sender, TServerClientWinSocket* ClientSocket,
                                           TServerClientThread*& SocketThread)>;
using TThreadNotifyEvent = std::function<void(void* Sender, TServerClientThread* Thread)>;

// The calling thread's error hook: when set, Winsock failures of bind, listen,
// closesocket, getpeername, the look-up starters and the cancel are passed to it
// instead of raising ESocketError. Null clears it.
using TSocketErrorProc = std::function<void(int ErrorCode)>;
void SetSocketErrorProc(TSocketErrorProc proc);

// One Winsock socket with its hidden notification window.
class TCustomWinSocket {
 public:
  // Takes ownership of socket (kInvalidSocket for none) and starts the socket library
  // (failure raises "... on API 'WSAStartup'").
  explicit TCustomWinSocket(platform::SocketHandle socket);
  // Switches the events off, closes the socket silently, destroys the window and ends
  // the socket library use. Never throws.
  virtual ~TCustomWinSocket();
  TCustomWinSocket(const TCustomWinSocket&) = delete;
  TCustomWinSocket& operator=(const TCustomWinSocket&) = delete;

  // Listens on the local address and service (or port when service is empty); name
  // and address empty mean every local interface. With block
  // false the service look-up runs asynchronously and listening starts when its answer
  // arrives. Raises ESocketError; the socket is then closed.
  virtual void Listen(const std::string& name, const std::string& address,
                      const std::string& service, int port, int queue_size, bool block);

  // Closes as on a close notification: the hook is told skDisconnect first.
  void CloseConnection();

  // The bytes waiting to be read; 0 when not connected.
  int PendingLength();
  // One receive of at most count bytes: the count read (0 at the peer's close), 0 when
  // not connected, -1 when it would block. A failure calls the error hook (eeReceive),
  // closes the connection and raises "... on API 'recv'" unless the hook cleared the code.
  int ReadInto(void* buffer, int count);
  // PendingLength bytes by one ReadInto, cut to what was read; empty when it would block.
  // Bytes as received (decode at the edge).
  std::string ReadAvailableText();

  // One send of the bytes: the count sent, -1 when it would block, 0 when not connected.
  // A failure calls the error hook (eeSend), closes and raises unless cleared.
  int SendBuf(const void* buffer, int count);
  int SendText(const std::string& text);
  // Sends data in pieces of 4096 bytes as the socket accepts them (the rest on each
  // write notification); with drop_after_send the connection closes when all is sent.
  // False when not connected.
  bool SendStream(std::string data, bool drop_after_send = false);

  // The peer's IPv4 address in dotted form; empty when not connected.
  std::string PeerAddress();
  // The peer's port; 0 when not connected.
  int PeerPort();
  // The peer's host name by the system's reverse look-up (getnameinfo, a name required:
  // the hosts file, then DNS). Empty when not connected or when no name is found.
  // Blocks the calling thread for the look-up: at most the resolver's time-out times
  // its attempts times its name servers (resolv.conf defaults: 5 s x 2 x up to 3, so
  // 30 s at worst; typically well under a second on a working network). The look-up is
  // made once per peer address of the connection: later calls answer from it, so that
  // a peer without a name stalls its connection's handlers once, not at every call.
  std::string PeerHostName();
  // The local port the socket is bound to (what a listener on port 0 got); 0 when none.
  int LocalPort();

  platform::SocketHandle SocketHandle() const { return socket_; }
  bool Connected() const { return connected_; }
  // The hidden window; created on first need, on the calling thread.
  platform::WindowHandle Handle();
  // The notification set (platform::kFd* bits); setting it requests it at once when
  // the socket is open (an empty set makes the socket blocking).
  uint32_t ASyncStyles() const { return async_styles_; }
  void SetASyncStyles(uint32_t styles);
  TLookupPhase LookupState() const { return lookup_state_; }

  // Free for the program's use.
  void* Data = nullptr;

  TSocketEventHook OnSocketEvent;
  TSocketErrorHook OnErrorEvent;

  // Keeps the object alive while a handler that received it runs (see the top of this
  // file); a release requested meanwhile happens when the last hold ends. Main thread.
  class Hold {
   public:
    explicit Hold(TCustomWinSocket* socket);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    TCustomWinSocket* socket_;
  };

 protected:
  // What the notifications dispatch to, each with the socket named by the notification.
  virtual void HandleAccept(platform::SocketHandle socket);
  virtual void HandleConnect(platform::SocketHandle socket);
  virtual void HandleClose(platform::SocketHandle socket);
  virtual void HandleRead(platform::SocketHandle socket);
  virtual void HandleWrite(platform::SocketHandle socket);

  // Tell the hooks; overridden by the socket kinds that relay.
  virtual void Event(TCustomWinSocket* socket, TSocketEventKind kind);
  virtual void Error(TCustomWinSocket* socket, TErrorEvent error_event, int& error_code);

  // Raises the Winsock failure of api (or passes it to the thread's error hook) when
  // result is kSocketError and the code is not "would block". Returns result.
  int CheckSocketResult(int result, const char* api);

  // Closes the socket without telling anyone (used before freeing).
  void CloseSilently();
  // A close notification carried an error (the peer reset or aborted): the descriptor is
  // already given back; a connection of a non-blocking listener schedules its release.
  virtual void ClosedByError() {}
  // Requests the notification set for the window, or makes the socket blocking.
  void DoSetAsyncStyles();
  // The release of 0x402: frees now, or when the last hold ends.
  void RequestRelease();

  platform::SocketHandle socket_;
  bool connected_ = false;
  std::recursive_mutex lock_;  // guards reads, peer queries and close

 private:
  friend class TServerWinSocket;
  friend class TServerClientWinSocket;

  intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam);
  void DispatchNotification(platform::SocketHandle socket, intptr_t lparam);
  void AsyncInitSocket();
  void LookupComplete(uintptr_t task, intptr_t lparam);
  void DoListen(int queue_size);
  void SendPieces();
  // The connected peer's address, asked of the system once per socket; false when not
  // connected or when the system cannot tell. Call with lock_ held.
  bool Peer(platform::SockAddrIn* peer);
  // One receive or send through call, with the failure path of both: the error hook,
  // the close, then the raise unless the hook cleared the code.
  int Transfer(TErrorEvent error_event, const char* api,
               const std::function<int(platform::SocketHandle)>& call);

  std::unique_ptr<platform::MessageWindow> window_;
  platform::SockAddrIn addr_;
  uint32_t async_styles_ = 0;
  TLookupPhase lookup_state_ = lpIdle;
  uintptr_t lookup_handle_ = 0;
  std::unique_ptr<platform::ServiceEntry> lookup_buffer_;  // the answer area, on first use
  int lookup_error_ = 0;
  // The arguments of a listen while its look-ups run.
  std::string pending_name_, pending_address_, pending_service_;
  int pending_port_ = 0;
  int pending_queue_size_ = 0;
  bool pending_client_ = false;
  std::string send_stream_;  // the outgoing stream's rest
  bool peer_known_ = false;  // peer_ holds the peer of peer_socket_
  platform::SocketHandle peer_socket_ = platform::kInvalidSocket;
  platform::SockAddrIn peer_;
  bool peer_name_known_ = false;  // PeerHostName looked up for peer_
  std::string peer_name_;         // its answer (empty: no name)
  size_t send_offset_ = 0;
  bool sending_stream_ = false;
  bool drop_after_send_ = false;
  bool startup_ok_ = false;
  std::atomic<int> holds_{0};  // running handlers that received this object
  bool release_pending_ = false;
  bool closing_ = false;  // a close is telling its hook
};
