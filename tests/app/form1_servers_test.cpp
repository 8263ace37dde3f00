// The two servers of the main window: the RFC 868 server from load on, the port
// each got, and a start-up that fails when a port is taken.

#include <string>

#include "form1_fixture.h"
#include "net/id_exception.h"
#include "net/server_socket.h"
#include "time/time_client.h"
#include "time/time_server.h"

namespace {

using form1_testing::Form1Test;
using form1_testing::kLoopback;

// The fixture's clock (2004-03-07 09:05:31 at UTC+8) as an RFC 868 count.
constexpr uint32_t kFakeNowCount = 3287610331u;

class ServersWindowTest : public Form1Test {};

TEST_F(ServersWindowTest, TimeServerAnswersFromLoadOnWithTheClocksTime) {
  Start();
  ASSERT_TRUE(Form1().IdTimeServer2->Active());
  const int port = Form1().ServePort();
  ASSERT_GT(port, 0);
  TIdTime client;
  client.SetHost(kLoopback);
  client.SetPort(port);
  client.Timeout = 2000;
  EXPECT_EQ(client.ServerSeconds(), kFakeNowCount);
}

TEST_F(ServersWindowTest, VisitCounterListensFromLoadOn) {
  Start();
  EXPECT_TRUE(Form1().ServerSocket1->Active());
  EXPECT_EQ(Form1().ServerSocket1->ServerType(), stNonBlocking);
  EXPECT_GT(Form1().VisitPort(), 0);
  EXPECT_NE(Form1().VisitPort(), Form1().ServePort());
}

TEST_F(ServersWindowTest, PortsAreReportedOnlyWhenTheSystemChoseThem) {
  Start();
  app_->ReportChosenPorts();
  EXPECT_EQ(out_.str(), "serving RFC 868 time on port " + std::to_string(Form1().ServePort()) +
                            "\nserving SNTP time on port " +
                            std::to_string(Form1().NtpServePort()) +
                            "\ncounting visits on port " + std::to_string(Form1().VisitPort()) +
                            "\n");
}

TEST_F(ServersWindowTest, TakenTimePortEndsStartUpWithTheBindMessage) {
  Start();
  ProgramOptions second = options_;
  second.serve_port = Form1().ServePort();
  try {
    TimeServiceApp other(second, out_, err_);
    FAIL() << "started on a taken port";
  } catch (const EIdCouldNotBindSocket& e) {
    EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
  }
  // The first program goes on serving.
  EXPECT_TRUE(Form1().IdTimeServer2->Active());
}

TEST_F(ServersWindowTest, TakenVisitPortEndsStartUpToo) {
  Start();
  ProgramOptions second = options_;
  second.visit_port = Form1().VisitPort();
  EXPECT_THROW(TimeServiceApp(second, out_, err_), ESocketError);
}

}  // namespace
