#pragma once

// The event-driven server socket components: settings, loading and activation of a
// listener whose connections deliver their work as events (net/win_socket.h for the
// sockets and their notifications, net/server_win_socket.h for the listening socket,
// net/server_socket_threads.h for the thread-blocking mode). Main thread.

#include <memory>
#include <string>

#include "net/server_socket_threads.h"
#include "net/server_win_socket.h"
#include "net/win_socket.h"

// The component layer: settings, loading, activation.
class TAbstractSocket {
 public:
  TAbstractSocket() = default;
  virtual ~TAbstractSocket() = default;
  TAbstractSocket(const TAbstractSocket&) = delete;
  TAbstractSocket& operator=(const TAbstractSocket&) = delete;

  bool Active() const { return active_; }
  // Activates or deactivates; while loading only records the value.
  void SetActive(bool value);
  int Port() const { return port_; }
  // Raises "Can't change value while socket is active" when active (not while loading).
  void SetPort(int value);
  std::string Service() const { return service_; }
  // Compared case-insensitively first; an equal name changes nothing.
  void SetService(const std::string& value);

  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  // Component loading: the owner calls BeginLoading before giving stored values and
  // Loaded when all its components exist; Loaded applies the recorded Active.
  void BeginLoading() { loading_ = true; }
  bool Loading() const { return loading_; }
  virtual void Loaded();

 protected:
  virtual void DoActivate(bool value) = 0;
  virtual void Event(TCustomWinSocket* socket, TSocketEventKind kind) = 0;
  virtual void Error(TCustomWinSocket* socket, TErrorEvent error_event, int& error_code) = 0;
  void CheckInactive() const;

  bool active_ = false;
  bool loading_ = false;
  int port_ = 0;
  std::string host_;
  std::string address_;
  std::string service_;
};

class TCustomSocket : public TAbstractSocket {
 public:
  TSocketNotifyEvent OnLookup;
  TSocketNotifyEvent OnConnecting;
  TSocketNotifyEvent OnConnect;
  TSocketNotifyEvent OnDisconnect;
  TSocketNotifyEvent OnListen;
  TSocketNotifyEvent OnAccept;
  TSocketNotifyEvent OnRead;
  TSocketNotifyEvent OnWrite;
  TSocketErrorEvent OnError;

 protected:
  void Event(TCustomWinSocket* socket, TSocketEventKind kind) override;
  void Error(TCustomWinSocket* socket, TErrorEvent error_event, int& error_code) override;
};

// Owns one TServerWinSocket. The client and thread events are the listening socket's
// own slots (the references below), so they receive it as Sender.
class TCustomServerSocket : public TCustomSocket {
 public:
  TCustomServerSocket();
  ~TCustomServerSocket() override;

  TServerWinSocket* Socket() const { return server_socket_.get(); }
  TServerType ServerType() const { return server_socket_->ServerType(); }
  // Raises "Can't change value while socket is active" when active.
  void SetServerType(TServerType value);
  int ThreadCacheSize() const { return server_socket_->ThreadCacheSize(); }
  void SetThreadCacheSize(int value) { server_socket_->SetThreadCacheSize(value); }
  // See TServerWinSocket::MaxConnections.
  int MaxConnections() const { return server_socket_->MaxConnections(); }
  void SetMaxConnections(int value) { server_socket_->SetMaxConnections(value); }

  // The listen queue asked for at activation (the system cuts it to its maximum).
  int ListenQueue = kDefaultListenQueue;

 protected:
  void DoActivate(bool value) override;

  std::unique_ptr<TServerWinSocket> server_socket_;

 public:
  TGetSocketEvent& OnGetSocket;
  TGetThreadEvent& OnGetThread;
  TThreadNotifyEvent& OnThreadStart;
  TThreadNotifyEvent& OnThreadEnd;
  TSocketNotifyEvent& OnClientConnect;
  TSocketNotifyEvent& OnClientDisconnect;
  TSocketNotifyEvent& OnClientRead;
  TSocketNotifyEvent& OnClientWrite;
  TSocketErrorEvent& OnClientError;
};

// The published listener: non-blocking, thread cache 10.
class TServerSocket : public TCustomServerSocket {
 public:
  TServerSocket();
};
