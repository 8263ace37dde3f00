// A server's thread manager, I/O handler and intercept set from outside: destroying one
// of them elsewhere tells the server, which stops using it and forgets it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "net/tcp_server.h"
#include "tests/net/wire_client.h"

namespace {

using testing_support::WireClient;

// Counts the connections it was asked for; gives none of them an intercept.
class CountingIntercept : public TIdServerIntercept {
 public:
  TIdConnectionIntercept* Accept(TIdTCPConnection*) override {
    ++accepted;
    return nullptr;
  }
  std::atomic<int> accepted{0};
};

// A server on 127.0.0.1 whose peers either block in a read ("wait") or answer "hi"
// and close.
class ServerReferencesTest : public ::testing::Test {
 protected:
  ServerReferencesTest() {
    server_ = std::make_unique<TIdTCPServer>();
    server_->OnExecute = [this](TIdPeerThread* t) {
      if (block_) {
        blocked_.set_value();
        t->PeerConnection->ReadLine();
      } else {
        t->PeerConnection->WriteText("hi");
        t->PeerConnection->CloseConnection();
      }
    };
  }
  int Listen() {
    TIdSocketHandle* binding = server_->Bindings().Add();
    binding->IP = "127.0.0.1";
    binding->Port = 0;
    server_->SetActive(true);
    return binding->Port;
  }

  std::atomic<bool> block_{false};
  std::promise<void> blocked_;  // set by the first blocking peer
  std::unique_ptr<TIdTCPServer> server_;
};

TEST_F(ServerReferencesTest, DestroyedThreadManagerStopsThePeersAndIsForgotten) {
  auto manager = std::make_unique<TIdThreadMgrDefault>();
  server_->SetThreadMgr(manager.get());
  block_ = true;
  const int port = Listen();
  WireClient blocked(port);
  ASSERT_EQ(blocked_.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

  manager.reset();  // the peer still reads: it is stopped before the manager goes
  EXPECT_EQ(server_->ThreadMgr(), nullptr);
  EXPECT_TRUE(server_->PeerThreads.IsEmpty());
  blocked.ReadAll(2000);
  EXPECT_TRUE(blocked.closed());

  // Still active: the next connection is served by a manager made on demand.
  block_ = false;
  EXPECT_TRUE(server_->Active());
  WireClient next(port);
  EXPECT_EQ(next.ReadAll(), "hi");
  EXPECT_NE(server_->ThreadMgr(), nullptr);
}

TEST_F(ServerReferencesTest, DestroyedIOHandlerStopsTheListenersAndIsForgotten) {
  auto handler = std::make_unique<TIdServerIOHandlerSocket>();
  server_->SetIOHandler(handler.get());
  const int port = Listen();
  ASSERT_EQ(server_->ListenerCount(), 1);
  {
    WireClient served(port);
    EXPECT_EQ(served.ReadAll(), "hi");
  }

  handler.reset();
  EXPECT_EQ(server_->IOHandler(), nullptr);
  EXPECT_EQ(server_->ListenerCount(), 0);
  WireClient refused(port);
  EXPECT_FALSE(refused.Connected()) << "nothing listens without the handler";

  // A restart makes a handler of its own.
  EXPECT_NO_THROW(server_->SetActive(false));
  server_->SetActive(true);
  ASSERT_NE(server_->IOHandler(), nullptr);
  WireClient again(server_->Bindings()[0]->Port);
  EXPECT_EQ(again.ReadAll(), "hi");
}

TEST_F(ServerReferencesTest, DestroyedInterceptIsForgotten) {
  auto intercept = std::make_unique<CountingIntercept>();
  server_->SetIntercept(intercept.get());
  const int port = Listen();
  {
    WireClient first(port);
    EXPECT_EQ(first.ReadAll(), "hi");
  }
  EXPECT_EQ(intercept->accepted, 1);
  intercept.reset();
  EXPECT_EQ(server_->Intercept(), nullptr);
  WireClient second(port);
  EXPECT_EQ(second.ReadAll(), "hi");
}

// The other order: a server that goes first leaves nothing behind in the objects it
// used, so destroying them later calls into no dead server.
TEST_F(ServerReferencesTest, ServerDestroyedFirstUnregistersItself) {
  auto manager = std::make_unique<TIdThreadMgrDefault>();
  auto handler = std::make_unique<TIdServerIOHandlerSocket>();
  auto intercept = std::make_unique<CountingIntercept>();
  server_->SetThreadMgr(manager.get());
  server_->SetIOHandler(handler.get());
  server_->SetIntercept(intercept.get());
  Listen();
  server_.reset();
  // A server made next is most likely built where the old one was: a stale
  // notification would reach it and clear its own manager.
  server_ = std::make_unique<TIdTCPServer>();
  TIdThreadMgrDefault own;
  server_->SetThreadMgr(&own);
  manager.reset();
  handler.reset();
  intercept.reset();
  EXPECT_EQ(server_->ThreadMgr(), &own);
  server_.reset();
}

}  // namespace
