/*
 * Tests the non-blocking server socket, whose events run on the main event loop, against the real
 * socket service with a recording layer placed in between. services_ points the platform's socket
 * service at sockets_ before SetUp runs, so listens, closes, name look-ups and service look-ups
 * pass through it. OnGetSocket makes each connection a TrackedClient, whose destructor removes it
 * from Live() and appends its id to freed_; this shows when and in what order objects are freed.
 * Handlers append to log_, and errors the platform shows instead of raising are collected in
 * errors_. Tests advance the loop with PumpUntil and PumpFor, since accepts, reads and releases
 * only happen as messages are handled.
 */
#include "net/server_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/async_select.h"
#include "support/forwarding_sockets.h"
#include "support/qt/async_test_client.h"
#include "support/qt/msg_pump.h"

namespace {

using platform::SocketHandle;
using testing_support::EnsureQtApplication;
using testing_support::PumpFor;
using testing_support::PumpUntil;

// How long tests pump to show that no further event comes; nothing logged during this time counts
// as silence.
constexpr int kQuietMs = 80;

// The real socket service, with the listen queue recorded and reverse look-ups and
// service names answered by the test.
class RecordingSockets : public testing_support::ForwardingSockets {
 public:
  // Records each backlog the server asks for, in call order, before passing it on unchanged.
  int Listen(SocketHandle s, int backlog) override {
    backlogs.push_back(backlog);
    return ForwardingSockets::Listen(s, backlog);
  }
  // Client threads of some tests close their sockets through here too.
  int CloseSocket(SocketHandle s) override {
    {
      // closed_ is guarded because client threads can close while the main thread reads it in
      // TimesClosed.
      std::lock_guard<std::mutex> lock(closed_mutex_);
      closed_.push_back(s);
    }
    return ForwardingSockets::CloseSocket(s);
  }
  // How often s was closed so far.
  int TimesClosed(SocketHandle s) {
    std::lock_guard<std::mutex> lock(closed_mutex_);
    // Counts rather than tests presence, so a descriptor closed twice gives 2; HandlerEndTest
    // requires exactly 1.
    return static_cast<int>(std::count(closed_.begin(), closed_.end(), s));
  }
  // Every call counts as a look-up, even a failing one. An empty host_name makes the look-up fail,
  // so the peer gets no name.
  bool NameInfo(const std::array<uint8_t, 4>& addr, std::string* name) override {
    ++name_lookups;
    if (host_name.empty()) return false;
    *name = host_name;
    return true;
  }
  bool ServiceByName(const std::string& name, const char* protocol,
                     platform::ServiceEntry* e) override {
    // Only this one name is known. Any other fails and sets error 11004, which the unknown-service
    // tests expect to find in the message.
    if (name != "chronode-test") {
      SetLastError(11004);
      return false;
    }
    e->official_name = name;
    e->port = 0;  // any free port
    return true;
  }

  std::vector<int> backlogs;
  std::string host_name;
  int name_lookups = 0;

 private:
  std::mutex closed_mutex_;
  std::vector<SocketHandle> closed_;  // every descriptor closed, in order; guarded
};

using Client = testing_support::LoopbackClient;

// Connection objects that tell when they are freed, and in what order.
std::set<TCustomWinSocket*>& Live() {
  // The set is static and shared by all tests, so a later Live().empty() check holds only if no
  // earlier object is left alive.
  static std::set<TCustomWinSocket*> live;
  return live;
}

// id is the acceptance order starting at 1, so freed_ shows the order of freeing, for example {2,
// 1} when the newer connection goes first.
class TrackedClient : public TServerClientWinSocket {
 public:
  TrackedClient(platform::SocketHandle s, TServerWinSocket* server, int id, std::vector<int>* freed)
      : TServerClientWinSocket(s, server), id_(id), freed_(freed) {
    Live().insert(this);
  }
  ~TrackedClient() override {
    Live().erase(this);
    freed_->push_back(id_);
  }

 private:
  int id_;
  std::vector<int>* freed_;
};

class ServerSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    // Errors the platform shows instead of raising land here, and tests compare them as strings.
    platform::SetExceptionHandler([this](const std::exception& e) { errors_.push_back(e.what()); });
    server_ = std::make_unique<TServerSocket>();
    server_->OnAccept = [this](void*, TCustomWinSocket*) { log_.push_back("accept"); };
    server_->OnClientConnect = [this](void* sender, TCustomWinSocket*) {
      EXPECT_EQ(sender, server_->Socket()) << "client events come from the listening socket";
      log_.push_back("connect");
    };
    server_->OnClientRead = [this](void*, TCustomWinSocket* socket) {
      log_.push_back("read:" + socket->ReadAvailableText());
    };
    server_->OnClientDisconnect = [this](void*, TCustomWinSocket*) {
      log_.push_back("disconnect");
    };
    // e is the error kind and code the system error. Clearing code to 0 keeps the error from being
    // shown, which ResetTest checks for both values of clear_error_code_.
    server_->OnClientError = [this](void*, TCustomWinSocket*, TErrorEvent e, int& code) {
      log_.push_back("error:" + std::to_string(e) + ":" + std::to_string(code));
      if (clear_error_code_) code = 0;
    };
    // Runs for each accepted descriptor before any other event for it. accepted_ is incremented
    // first, so ids start at 1, and sender is the listening socket that the new object belongs to.
    server_->OnGetSocket = [this](void* sender, SocketHandle s, TServerClientWinSocket*& client) {
      accepted_handles_.push_back(s);
      client = new TrackedClient(s, static_cast<TServerWinSocket*>(sender), ++accepted_, &freed_);
    };
    server_->SetPort(0);
    server_->SetActive(true);
    ASSERT_TRUE(server_->Active());
    port_ = server_->Socket()->LocalPort();
    // 0 would mean no port was bound.
    ASSERT_NE(port_, 0);
  }

  // Destroying the server first frees any remaining TrackedClient while freed_ and log_ still
  // exist. Only then is the error handler, which refers to errors_, removed.
  void TearDown() override {
    server_.reset();
    platform::SetExceptionHandler(nullptr);
  }

  // True when entry appears at least `times` times, so the check still holds after more entries
  // arrive.
  bool LogHas(const std::string& entry, size_t times = 1) {
    return static_cast<size_t>(std::count(log_.begin(), log_.end(), entry)) >= times;
  }
  // Waits until `clients` accept events have been logged.
  bool Connected(size_t clients = 1) {
    return PumpUntil([&] { return LogHas("accept", clients); });
  }

  RecordingSockets sockets_;
  // Built by a lambda that is called at once, so only the sockets field is set; the other fields
  // keep what a default-constructed Services holds.
  platform::ScopedServices services_{[this] {
    platform::Services s;
    s.sockets = &sockets_;
    return s;
  }()};
  std::unique_ptr<TServerSocket> server_;
  int port_ = 0;
  std::vector<std::string> log_;
  std::vector<std::string> errors_;
  std::vector<int> freed_;
  std::vector<SocketHandle> accepted_handles_;
  int accepted_ = 0;
  bool clear_error_code_ = false;
};

TEST_F(ServerSocketTest, VisitRaisesConnectAcceptReadDisconnectThenReleases) {
  Client client(port_);
  ASSERT_TRUE(Connected());
  client.Send("PC-01");
  ASSERT_TRUE(PumpUntil([&] { return LogHas("read:PC-01"); }));
  client.Close();
  ASSERT_TRUE(PumpUntil([&] { return LogHas("disconnect"); }));
  // The connect event is raised while the connection object is made, before the accept.
  EXPECT_EQ(log_, (std::vector<std::string>{"connect", "accept", "read:PC-01", "disconnect"}));
  // The release comes after the disconnect event, so the test pumps until the list is empty before
  // it checks freed_.
  ASSERT_TRUE(PumpUntil([&] { return server_->Socket()->ActiveConnections() == 0; }));
  EXPECT_EQ(freed_, std::vector<int>{1});
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ServerSocketTest, EachSendingGivesItsOwnRead) {
  Client client(port_);
  ASSERT_TRUE(Connected());
  client.Send("one");
  ASSERT_TRUE(PumpUntil([&] { return LogHas("read:one"); }));
  client.Send("two");
  ASSERT_TRUE(PumpUntil([&] { return LogHas("read:two"); }));
  client.Close();
  ASSERT_TRUE(PumpUntil([&] { return LogHas("disconnect"); }));
  EXPECT_EQ(log_,
            (std::vector<std::string>{"connect", "accept", "read:one", "read:two", "disconnect"}));
}

TEST_F(ServerSocketTest, ConnectAndCloseWithoutSendingGivesNoRead) {
  Client client(port_);
  ASSERT_TRUE(Connected());
  client.Close();
  ASSERT_TRUE(PumpUntil([&] { return LogHas("disconnect"); }));
  // Pumping longer shows that no empty read event follows the close.
  PumpFor(kQuietMs);
  EXPECT_EQ(log_, (std::vector<std::string>{"connect", "accept", "disconnect"}));
  EXPECT_EQ(server_->Socket()->ActiveConnections(), 0);
}

TEST_F(ServerSocketTest, NoFurtherReadEventUntilTheHandlerReceives) {
  Client client(port_);
  ASSERT_TRUE(Connected());
  int reads = 0;
  TCustomWinSocket* connection = nullptr;
  server_->OnClientRead = [&](void*, TCustomWinSocket* socket) {
    ++reads;  // and reads nothing
    connection = socket;
  };
  client.Send("one");
  ASSERT_TRUE(PumpUntil([&] { return reads == 1; }));
  client.Send("two");
  // The second send arrives while the first is still unread. The event stays off, so both pieces
  // are later read together as "onetwo".
  PumpFor(kQuietMs);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(connection->ReadAvailableText(), "onetwo");
  client.Send("three");
  EXPECT_TRUE(PumpUntil([&] { return reads == 2; })) << "receiving re-enabled the event";
}

TEST_F(ServerSocketTest, ReadNotificationWithNothingWaitingReadsNothing) {
  Client client(port_);
  ASSERT_TRUE(Connected());
  TServerClientWinSocket* connection = server_->Socket()->Connections(0);
  ASSERT_NE(connection, nullptr);
  int pending = -1;
  server_->OnClientRead = [&](void*, TCustomWinSocket* socket) {
    pending = socket->PendingLength();
    log_.push_back("read:" + socket->ReadAvailableText());
  };
  // Posts a read notification by hand, with no data sent and error 0, to imitate a notification
  // that finds nothing waiting on the connection.
  platform::PostWindowMessage(connection->Handle(), kSocketMessage,
                              static_cast<uintptr_t>(connection->SocketHandle()),
                              platform::MakeSelectReply(platform::kFdRead, 0));
  ASSERT_TRUE(PumpUntil([&] { return LogHas("read:"); }));
  EXPECT_EQ(pending, 0);
  EXPECT_TRUE(connection->Connected());
  // The empty read re-enabled notifications: real data still arrives afterwards.
  client.Send("late");
  EXPECT_TRUE(PumpUntil([&] { return LogHas("read:late"); }));
}

// Runs with the error handler keeping the code (false) or clearing it (true).
class ResetTest : public ServerSocketTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ResetTest, ResetReachesErrorHandlerAndObjectStaysUntilListenerStops) {
  clear_error_code_ = GetParam();
  Client client(port_);
  ASSERT_TRUE(Connected());
  client.Reset();
  // rfind with position 0 tests whether the last entry begins with "error:".
  ASSERT_TRUE(PumpUntil([&] { return !log_.empty() && log_.back().rfind("error:", 0) == 0; }));
  PumpFor(kQuietMs);
  // A reset gives one error event of kind eeDisconnect with code 10054 and no disconnect or read.
  EXPECT_EQ(log_, (std::vector<std::string>{"connect", "accept",
                                            "error:" + std::to_string(eeDisconnect) + ":10054"}));
  // With the code kept, the server shows it as an asynchronous socket error; with it cleared,
  // nothing is shown.
  if (clear_error_code_) {
    EXPECT_TRUE(errors_.empty());
  } else {
    EXPECT_EQ(errors_, std::vector<std::string>{"Asynchronous socket error 10054"});
  }
  // Not dispatched as a close: the object stays in the list, but its descriptor is
  // given back (no disconnect event for it).
  EXPECT_EQ(server_->Socket()->ActiveConnections(), 1);
  EXPECT_TRUE(freed_.empty());
  EXPECT_EQ(server_->Socket()->Connections(0)->SocketHandle(), platform::kInvalidSocket);
  // Only deactivation frees the object left in the list, and still raises no disconnect event.
  server_->SetActive(false);
  EXPECT_EQ(server_->Socket()->ActiveConnections(), 0);
  EXPECT_EQ(freed_, std::vector<int>{1});
  EXPECT_FALSE(LogHas("disconnect"));
}

INSTANTIATE_TEST_SUITE_P(HandlerClearsCode, ResetTest, ::testing::Bool());

TEST_P(ResetTest, FailingReceiveClosesBeforeItRaises) {
  clear_error_code_ = GetParam();
  Client client(port_);
  ASSERT_TRUE(Connected());
  std::string failure;
  bool connected_after = true;
  server_->OnClientRead = [&](void*, TCustomWinSocket* socket) {
    // The reset and the pump happen inside the read handler, so the reads below meet the failure.
    client.Reset();  // the reset arrives while the handler runs
    PumpFor(20);
    char buffer[16];
    try {
      // Reads until nothing is returned or ReadInto raises.
      while (socket->ReadInto(buffer, sizeof buffer) > 0) {
      }
    } catch (const ESocketError& e) {
      failure = e.what();
    }
    connected_after = socket->Connected();
    log_.push_back("read done");
  };
  client.Send("x");
  ASSERT_TRUE(PumpUntil([&] { return LogHas("read done"); }));
  EXPECT_FALSE(connected_after);
  // With the code kept, ReadInto raises the recv error. With it cleared, it returns without
  // raising and the loop ends.
  if (clear_error_code_) {
    EXPECT_EQ(failure, "");
  } else {
    EXPECT_EQ(failure, ESocketError::Winsock(10054, "recv").what());
  }
  // The error and disconnect events are raised from inside the failing read, before the handler
  // logs "read done". The socket is already closed when the read returns.
  EXPECT_EQ(log_, (std::vector<std::string>{"connect", "accept",
                                            "error:" + std::to_string(eeReceive) + ":10054",
                                            "disconnect", "read done"}));
  EXPECT_TRUE(PumpUntil([&] { return freed_.size() == 1; })) << "released after the close";
}

TEST_F(ServerSocketTest, DeactivationFreesClientsNewestFirstWithoutDisconnectEvents) {
  Client first(port_);
  ASSERT_TRUE(Connected(1));
  Client second(port_);
  ASSERT_TRUE(Connected(2));
  std::vector<std::string> component_events;
  // OnDisconnect is the component's own event. Deactivation raises it once for the listener, not
  // once per client.
  server_->OnDisconnect = [&](void*, TCustomWinSocket*) { component_events.push_back("off"); };

  server_->SetActive(false);

  EXPECT_FALSE(server_->Active());
  // Newest first: the second client (id 2) is freed before the first.
  EXPECT_EQ(freed_, (std::vector<int>{2, 1}));
  EXPECT_EQ(server_->Socket()->ActiveConnections(), 0);
  EXPECT_FALSE(LogHas("disconnect"));
  EXPECT_EQ(component_events, std::vector<std::string>{"off"});
  EXPECT_TRUE(first.ClosedByServer());
  EXPECT_TRUE(second.ClosedByServer());
  PumpFor(kQuietMs);  // nothing queued for the freed objects may run now
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ServerSocketTest, SettingsCannotChangeWhileActive) {
  const std::string kMessage = "Can't change value while socket is active";
  try {
    server_->SetPort(port_ + 1);
    FAIL() << "no exception";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.what(), kMessage);
  }
  // The rejected change leaves the port that was set before activation, 0, not the port that was
  // bound.
  EXPECT_EQ(server_->Port(), 0);
  EXPECT_THROW(server_->SetServerType(stThreadBlocking), ESocketError);
  EXPECT_EQ(server_->ServerType(), stNonBlocking);
  EXPECT_THROW(server_->SetService("time"), ESocketError);
  EXPECT_TRUE(server_->Active());

  // Once inactive, the same setter takes the value.
  server_->SetActive(false);
  server_->SetPort(4321);
  EXPECT_EQ(server_->Port(), 4321);
}

TEST_F(ServerSocketTest, ServiceNameComparesWithoutCase) {
  server_->SetActive(false);
  // Set while inactive. While active, a name that differs only in case counts as no change, so
  // nothing is raised and the stored spelling stays.
  server_->SetService("Chronode-Test");
  server_->SetActive(true);
  server_->SetService("CHRONODE-TEST");  // the same name: no change, no error
  EXPECT_EQ(server_->Service(), "Chronode-Test");
}

TEST_F(ServerSocketTest, ListenQueueIsCutToFive) {
  server_->SetActive(false);
  sockets_.backlogs.clear();
  // Listen is called directly with 50, and then with 3 after closing. The recorded 5 and 3 show
  // that a larger request is cut to 5 and a smaller one passes unchanged.
  server_->Socket()->Listen("", "", "", 0, 50);
  server_->Socket()->CloseConnection();
  server_->Socket()->Listen("", "", "", 0, 3);
  EXPECT_EQ(sockets_.backlogs, (std::vector<int>{5, 3}));
}

TEST_F(ServerSocketTest, ServiceIsLookedUpBeforeListening) {
  server_->SetActive(false);
  server_->SetPort(1);  // ignored: the service names the port
  server_->SetService("chronode-test");
  // With a service set, activation starts an asynchronous look-up and listens only when its answer
  // is handled by the loop.
  server_->SetActive(true);
  EXPECT_FALSE(server_->Active()) << "listening waits for the look-up's answer";
  EXPECT_EQ(server_->Socket()->LookupState(), lpService);
  ASSERT_TRUE(PumpUntil([&] { return server_->Active(); }));
  EXPECT_EQ(server_->Socket()->LookupState(), lpIdle);
  // RecordingSockets answers port 0 for the service, so the client uses the bound LocalPort, not
  // the port 1 set earlier.
  Client client(server_->Socket()->LocalPort());
  EXPECT_TRUE(Connected());
}

TEST_F(ServerSocketTest, UnknownServiceFailsTheLookupAndStaysInactive) {
  server_->SetActive(false);
  server_->SetService("no-such-service");
  server_->SetActive(true);
  // The failed look-up is reported through the shown-error path, naming the API 'ASync Lookup',
  // and no socket is left open.
  ASSERT_TRUE(PumpUntil([&] { return !errors_.empty(); }));
  EXPECT_EQ(errors_[0], ESocketError::Winsock(11004, "ASync Lookup").what());
  EXPECT_NE(errors_[0].find("(11004), on API 'ASync Lookup'"), std::string::npos);
  EXPECT_FALSE(server_->Active());
  EXPECT_EQ(server_->Socket()->SocketHandle(), platform::kInvalidSocket);
}

TEST_F(ServerSocketTest, BlockingLookupOfUnknownServiceRaises) {
  server_->SetActive(false);
  server_->SetServerType(stThreadBlocking);
  server_->SetService("no-such-service");
  // In blocking mode the look-up runs inside SetActive, so the same failure is raised to the
  // caller instead.
  EXPECT_THROW(server_->SetActive(true), ESocketError);
  EXPECT_FALSE(server_->Active());
}

TEST_F(ServerSocketTest, PeerAddressAndHostName) {
  // Set before the connection, so the NameInfo call for this peer returns the name.
  sockets_.host_name = "pc-01.lan";
  Client client(port_);
  ASSERT_TRUE(Connected());
  TServerClientWinSocket* connection = server_->Socket()->Connections(0);
  EXPECT_EQ(connection->PeerAddress(), "127.0.0.1");
  EXPECT_EQ(connection->PeerHostName(), "pc-01.lan");
}

TEST_F(ServerSocketTest, PeerHostNameIsLookedUpOncePerConnection) {
  // A peer without a name costs its connection one (possibly slow) look-up, not one
  // per call; another connection looks up afresh.
  Client first(port_);
  ASSERT_TRUE(Connected());
  TServerClientWinSocket* connection = server_->Socket()->Connections(0);
  EXPECT_EQ(connection->PeerHostName(), "") << "no name found";
  sockets_.host_name = "pc-01.lan";
  // The result of the first look-up is cached even when it is empty, so a name that becomes
  // available later is not seen.
  EXPECT_EQ(connection->PeerHostName(), "");
  EXPECT_EQ(sockets_.name_lookups, 1);
  Client second(port_);
  ASSERT_TRUE(PumpUntil([&] { return server_->Socket()->ActiveConnections() == 2; }));
  EXPECT_EQ(server_->Socket()->Connections(1)->PeerHostName(), "pc-01.lan");
  EXPECT_EQ(sockets_.name_lookups, 2);
}

TEST_F(ServerSocketTest, ReleaseWaitsForTheHandlerThatPumps) {
  // The read handler pumps while the peer closes: the disconnect and the release
  // message run inside it, and the object must survive until the handler returns.
  std::unique_ptr<Client> client = std::make_unique<Client>(port_);
  ASSERT_TRUE(Connected());
  bool alive_after_pump = false;
  int pending_after_close = -1;
  server_->OnClientRead = [&](void*, TCustomWinSocket* socket) {
    log_.push_back("read:" + socket->ReadAvailableText());
    client->Close();
    PumpUntil([&] { return LogHas("disconnect"); });
    PumpFor(kQuietMs);  // the release message is handled here too
    alive_after_pump = Live().count(socket) == 1;
    // PendingLength is read only while the object is alive; it is 0 because the handler already
    // read the data.
    if (alive_after_pump) pending_after_close = socket->PendingLength();
    log_.push_back("read done");
  };
  client->Send("hello");
  ASSERT_TRUE(PumpUntil([&] { return LogHas("read done"); }));
  EXPECT_TRUE(alive_after_pump);
  EXPECT_EQ(pending_after_close, 0);
  ASSERT_TRUE(PumpUntil([&] { return freed_.size() == 1; })) << "freed once the handler returned";
  EXPECT_EQ(log_, (std::vector<std::string>{"connect", "accept", "read:hello", "disconnect",
                                            "read done"}));
}

TEST_F(ServerSocketTest, ListenerStoppedInsideAHandlerKeepsItsConnectionUntilReturn) {
  Client client(port_);
  ASSERT_TRUE(Connected());
  bool alive = false;
  bool connected = true;
  server_->OnClientRead = [&](void*, TCustomWinSocket* socket) {
    // Deactivating inside the handler disconnects the socket at once, but its object is freed only
    // after the handler returns; freed_ then holds {1} with no disconnect event.
    server_->SetActive(false);
    alive = Live().count(socket) == 1;
    connected = socket->Connected();
    log_.push_back("read:" + socket->ReadAvailableText());
  };
  client.Send("x");
  ASSERT_TRUE(PumpUntil([&] { return LogHas("read:"); }));
  EXPECT_TRUE(alive);
  EXPECT_FALSE(connected);
  EXPECT_EQ(freed_, std::vector<int>{1});
  EXPECT_FALSE(LogHas("disconnect"));
}

TEST_F(ServerSocketTest, HandlerErrorIsShownAndTheConnectionGoesOn) {
  Client client(port_);
  ASSERT_TRUE(Connected());
  // A raised handler error goes to the exception handler, and the connection keeps receiving.
  server_->OnClientRead = [&](void*, TCustomWinSocket* socket) {
    log_.push_back("read:" + socket->ReadAvailableText());
    throw ESocketError("handler failed");
  };
  client.Send("a");
  ASSERT_TRUE(PumpUntil([&] { return !errors_.empty(); }));
  EXPECT_EQ(errors_, std::vector<std::string>{"handler failed"});
  client.Send("b");
  EXPECT_TRUE(PumpUntil([&] { return LogHas("read:b"); }));
}

TEST_F(ServerSocketTest, ConnectHandlerErrorDropsTheNewConnection) {
  server_->OnClientConnect = [](void*, TCustomWinSocket*) {
    throw ESocketError("connect handler failed");
  };
  Client client(port_);
  ASSERT_TRUE(PumpUntil([&] { return !errors_.empty(); }));
  EXPECT_EQ(errors_, std::vector<std::string>{"connect handler failed"});
  // A throwing connect handler stops the accept event, and the client is closed by the server.
  EXPECT_EQ(server_->Socket()->ActiveConnections(), 0) << "no half-made object in the list";
  EXPECT_FALSE(LogHas("accept"));
  EXPECT_TRUE(client.ClosedByServer());
}

// Whatever a connection's handler does, raise or pump the event loop, the connection
// ends as any other: its descriptor is closed and its object freed while the listener
// goes on, and a raised error is shown once.
enum class HandlerEvent { kConnect, kRead, kDisconnect };
enum class HandlerAction { kRaises, kPumps };

struct HandlerRow {
  // Used as the instance-name suffix by the lambda passed to INSTANTIATE_TEST_SUITE_P.
  const char* name;
  HandlerEvent event;
  HandlerAction action;
};

class HandlerEndTest : public ServerSocketTest, public ::testing::WithParamInterface<HandlerRow> {
 protected:
  // The row's action, in place of the handler's usual logging.
  void Act() {
    // kRaises throws; any other action pumps the loop instead.
    if (GetParam().action == HandlerAction::kRaises) throw ESocketError("handler failed");
    PumpFor(kQuietMs);
  }
};

TEST_P(HandlerEndTest, ConnectionIsClosedAndFreedWhileTheListenerGoesOn) {
  const HandlerRow& row = GetParam();
  switch (row.event) {
    case HandlerEvent::kConnect:
      server_->OnClientConnect = [this](void*, TCustomWinSocket*) { Act(); };
      break;
    case HandlerEvent::kRead:
      server_->OnClientRead = [this](void*, TCustomWinSocket* socket) {
        socket->ReadAvailableText();
        Act();
      };
      break;
    case HandlerEvent::kDisconnect:
      server_->OnClientDisconnect = [this](void*, TCustomWinSocket*) { Act(); };
      break;
  }
  {
    Client client(port_);
    // Waits on accepted_, set in OnGetSocket, rather than on the accept log, because a connect
    // handler that raises prevents the accept event.
    ASSERT_TRUE(PumpUntil([&] { return accepted_ == 1; }));
    client.Send("PC-01");
    // The client closes when this block ends, which leads to the disconnect-handler rows.
    PumpFor(kQuietMs);
  }
  ASSERT_EQ(accepted_handles_.size(), 1u);
  const SocketHandle accepted = accepted_handles_[0];
  const auto closed = [&] { return sockets_.TimesClosed(accepted); };
  EXPECT_TRUE(PumpUntil([&] { return closed() > 0; })) << "the descriptor stayed open";
  // A connect handler that raises ends the object's making, so it never lists; every
  // other object is freed once its connection is over.
  EXPECT_TRUE(PumpUntil([&] { return Live().empty(); })) << "the object stayed";
  EXPECT_EQ(server_->Socket()->ActiveConnections(), 0);
  // Closed exactly once, even when a handler raised during the close.
  EXPECT_EQ(closed(), 1);
  if (row.action == HandlerAction::kRaises) {
    EXPECT_EQ(errors_, std::vector<std::string>{"handler failed"});
  } else {
    EXPECT_TRUE(errors_.empty());
  }
  EXPECT_TRUE(server_->Active());
  Client next(port_);
  EXPECT_TRUE(PumpUntil([&] { return accepted_ == 2; })) << "the listener stopped accepting";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HandlerEndTest,
    ::testing::Values(
        HandlerRow{"ConnectRaises", HandlerEvent::kConnect, HandlerAction::kRaises},
        HandlerRow{"ConnectPumps", HandlerEvent::kConnect, HandlerAction::kPumps},
        HandlerRow{"ReadRaises", HandlerEvent::kRead, HandlerAction::kRaises},
        HandlerRow{"ReadPumps", HandlerEvent::kRead, HandlerAction::kPumps},
        HandlerRow{"DisconnectRaises", HandlerEvent::kDisconnect, HandlerAction::kRaises},
        HandlerRow{"DisconnectPumps", HandlerEvent::kDisconnect, HandlerAction::kPumps}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerSocketTest, ConcurrentVisitsAreEachReadOnceAndAllReleased) {
  // Clients on other threads connect, send a name and close (some send nothing, some
  // reset) while the main thread serves: every name arrives once, every object goes.
  // A client waits for the server's close before the next one, so that the short
  // listen queue does not overflow (the system would then delay connects by seconds).
  constexpr int kThreads = 3;
  constexpr int kPerThread = 40;
  std::multiset<std::string> names;
  server_->OnClientRead = [&](void*, TCustomWinSocket* socket) {
    std::string text = socket->ReadAvailableText();
    if (!text.empty()) names.insert(text);
  };
  clear_error_code_ = true;  // resets are expected here
  std::atomic<int> finished{0};
  std::atomic<int> unclosed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        Client client(port_);
        // Each thread cycles through four kinds of visit. i % 4 == 0 sends nothing, 1 sends "x"
        // and resets, and 2 and 3 send a unique name. That gives 3 × 40 / 2 = 60 names, checked
        // below.
        if (i % 4 == 1) {
          client.Send("x");  // may or may not be read before the reset
          client.Reset();
          continue;
        }
        if (i % 4 != 0) client.Send("pc-" + std::to_string(t) + "-" + std::to_string(i));
        client.ShutdownSend();
        // Waits up to 5000 ms for the server's close; each miss is counted.
        if (!client.ClosedByServer(5000)) ++unclosed;
      }
      ++finished;
    });
  }
  // The main thread must pump while the clients run, since the server serves only on this loop;
  // the limit is 30000 ms.
  PumpUntil([&] { return finished == kThreads; }, 30000);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(unclosed, 0);
  // Reset connections may stay listed, as ResetTest shows, so up to one in four (30 here) may
  // remain.
  ASSERT_TRUE(PumpUntil(
      [&] { return server_->Socket()->ActiveConnections() <= kThreads * kPerThread / 4; }));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 2; i < kPerThread; i += 4) {
      EXPECT_EQ(names.count("pc-" + std::to_string(t) + "-" + std::to_string(i)), 1u);
      EXPECT_EQ(names.count("pc-" + std::to_string(t) + "-" + std::to_string(i + 1)), 1u);
    }
  }
  // "x" may or may not have been read before its reset, so it is left out of the count.
  EXPECT_EQ(names.size() - names.count("x"), static_cast<size_t>(kThreads * kPerThread / 2));
  EXPECT_TRUE(errors_.empty());
  server_->SetActive(false);  // what the resets left behind goes with the listener
  // Deactivation frees everything, so all 120 objects are gone.
  EXPECT_EQ(static_cast<int>(freed_.size()), kThreads * kPerThread);
}

TEST_F(ServerSocketTest, StreamIsSentInPiecesAsTheSocketTakesThemThenDropped) {
  Client client(port_);
  ASSERT_TRUE(Connected());
  // 16 MiB filled with a repeating alphabet, so the comparison catches pieces that were lost or
  // reordered.
  std::string data(16 * 1024 * 1024, 0);  // more than the socket buffers hold at once
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  // drop_after_send closes the connection once the whole stream has been sent.
  ASSERT_TRUE(server_->Socket()->Connections(0)->SendStream(data, /*drop_after_send=*/true));
  EXPECT_FALSE(LogHas("disconnect")) << "the buffers filled: the rest waits for FD_WRITE";
  std::string received;
  std::atomic<bool> done{false};
  // The reader runs on its own thread, because the server only sends more while the main loop
  // handles write notifications.
  std::thread reader([&] {
    received = client.ReceiveUntilClosed();
    done = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 10000));
  reader.join();
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
  // Dropping the connection after the send raises the disconnect event.
  EXPECT_TRUE(LogHas("disconnect"));
}

TEST_F(ServerSocketTest, ActiveRecordedWhileLoadingTakesEffectWhenLoaded) {
  auto loading = std::make_unique<TServerSocket>();
  // While loading, SetActive only records the wish; Loaded then activates with the recorded
  // settings.
  loading->BeginLoading();
  loading->SetPort(0);
  loading->SetActive(true);
  EXPECT_EQ(loading->Socket()->SocketHandle(), platform::kInvalidSocket) << "only recorded";
  loading->Loaded();
  EXPECT_TRUE(loading->Active());
  EXPECT_TRUE(loading->Socket()->Connected());
  EXPECT_NE(loading->Socket()->LocalPort(), 0);
}

TEST(ESocketErrorTest, MessageForms) {
  // The Async form is fixed text followed by the code. The Winsock form has a prefix, the system's
  // text for the code, then the code and the API name. The size check shows that this text is not
  // empty.
  EXPECT_EQ(std::string(ESocketError::Async(10054).what()), "Asynchronous socket error 10054");
  const std::string winsock = ESocketError::Winsock(10048, "bind").what();
  EXPECT_EQ(winsock.rfind("Windows socket error: ", 0), 0u);
  EXPECT_NE(winsock.find(" (10048), on API 'bind'"), std::string::npos);
  EXPECT_GT(winsock.size(), std::string("Windows socket error:  (10048), on API 'bind'").size())
      << "carries the code's text";
}

}  // namespace
