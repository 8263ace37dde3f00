/*
 * Checks the command handler layer in two ways: directly, by matching lines against a handler's
 * command and delimiter, splitting parameters, formatting dot-ended responses and naming handlers
 * in a collection; and end to end, through a server bound to loopback that a client drives with
 * CRLF lines. The fixture registers six handlers and before/after hooks, activates the server and
 * then reads the bound port. Each conversation ends with QUIT, whose Disconnect flag makes the
 * server close the connection, so the client can read everything up to end of stream.
 */
#include "net/command_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/tcp_server.h"
#include "tests/net/wire_client.h"

namespace {

using testing_support::WireClient;

// One case: the handler's command and delimiter, the line, whether it must match, and the params
// expected when it does.
struct MatchCase {
  std::string command;
  char delimiter;
  std::string line;
  bool matches;
  std::string params;
};

// The cases show that matching ignores case and needs the command at the very start. With a space
// or '=' delimiter, the next character must be that delimiter or the line's end. With '\0',
// whatever follows is the params, so "GOAWAY" gives "AWAY". Inner spaces of params are kept
// ("there  x").
TEST(CommandHandlerTest, MatchesCommandLines) {
  const std::vector<MatchCase> cases = {
      {"HELO", ' ', "HELO", true, ""},
      {"HELO", ' ', "helo", true, ""},
      {"HELO", ' ', "HeLo there  x", true, "there  x"},
      {"HELO", ' ', "HELOX", false, ""},
      {"HELO", ' ', "HEL", false, ""},
      {"HELO", ' ', " HELO", false, ""},
      {"SET", '=', "set=a", true, "a"},
      {"SET", '=', "SET a", false, ""},
      {"GO", '\0', "GOAWAY", true, "AWAY"},
      {"GO", '\0', "go", true, ""},
      {"GO", '\0', "G", false, ""},
  };
  for (const MatchCase& c : cases) {
    TIdCommandHandler handler;
    handler.Command = c.command;
    handler.CmdDelimiter = c.delimiter;
    // Preset to "unset" so that a match which never writes params is caught, since some expected
    // params are empty.
    std::string params = "unset";
    EXPECT_EQ(handler.Matches(c.line, &params), c.matches) << c.command << " / " << c.line;
    if (c.matches) {
      EXPECT_EQ(params, c.params) << c.line;
    }
  }
}

struct SplitCase {
  char delimiter;
  std::string text;
  std::vector<std::string> params;
};

// The cases show that pieces are trimmed and empty ones dropped: " a , b,,c " split at ',' gives
// a, b, c, and " , " gives nothing.
TEST(CommandHandlerTest, SplitsParameters) {
  const std::vector<SplitCase> cases = {
      {' ', "a b  c", {"a", "b", "c"}},
      {' ', " a ", {"a"}},
      {' ', "", {}},
      {',', " a , b,,c ", {"a", "b", "c"}},
      {',', "x y", {"x y"}},
      {',', " , ", {}},
  };
  for (const SplitCase& c : cases) {
    TIdCommandHandler handler;
    handler.ParamDelimiter = c.delimiter;
    EXPECT_EQ(handler.SplitParams(c.text), c.params) << "[" << c.text << "]";
  }
}

TEST(CommandHandlerTest, ResponseEscapesALoneDotAndEndsWithADot) {
  // Only a lone "." is doubled; ".." and ".x" pass unchanged. Every response ends with a "." line,
  // even an empty one.
  EXPECT_EQ(FormatResponse({"one", ".", "..", ".x", ""}), "one\r\n..\r\n..\r\n.x\r\n\r\n.\r\n");
  EXPECT_EQ(FormatResponse({}), ".\r\n");
}

TEST(CommandHandlerTest, HandlersAreNamedByIndex) {
  TIdCommandHandlers handlers;
  // Names follow the index in the collection, so the second Add yields "TIdCommandHandler1".
  handlers.Add();
  EXPECT_EQ(handlers.Add()->Name, "TIdCommandHandler1");
  EXPECT_EQ(handlers[0]->Name, "TIdCommandHandler0");
  EXPECT_TRUE(handlers[0]->Enabled);
  EXPECT_TRUE(handlers[0]->ParseParams);
}

// A server with a few commands, spoken to over loopback.
class CommandServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // LIST sets only the code 250 on its ReplyNormal, so its text "fine" comes from this entry.
    server_.ReplyTexts.Add(250, {"fine"});
    server_.ReplyUnknownCommand.SetNumericCode(500);
    server_.ReplyUnknownCommand.Text = {"what?"};

    TIdCommandHandler* echo = server_.CommandHandlers.Add();
    echo->Command = "ECHO";
    echo->ReplyNormal.SetNumericCode(200);
    // Brackets each param, so the reply shows exactly how the line was split.
    echo->OnCommand = [](TIdCommand& c) {
      std::string joined;
      for (const auto& p : c.Params) joined += "[" + p + "]";
      c.Reply.Text = {joined};
    };

    TIdCommandHandler* list = server_.CommandHandlers.Add();
    list->Command = "LIST";
    list->ReplyNormal.SetNumericCode(250);  // text from ReplyTexts
    list->OnCommand = [](TIdCommand& c) {
      // With any param, the handler's response is replaced by lines that include a lone dot, to
      // exercise escaping. Without params, the default "default" is written.
      if (!c.Params.empty()) c.Response = {"x", ".", "y"};
    };
    list->Response = {"default"};

    TIdCommandHandler* fail = server_.CommandHandlers.Add();
    fail->Command = "FAIL";
    // The handler throws, and ReplyExceptionCode turns the exception's message into a 451 reply;
    // the Response "never" is not written.
    fail->ReplyExceptionCode = 451;
    fail->ReplyNormal.SetNumericCode(200);
    fail->Response = {"never"};
    fail->OnCommand = [](TIdCommand&) { throw std::runtime_error("broken"); };

    TIdCommandHandler* off = server_.CommandHandlers.Add();
    off->Command = "OFF";
    // Disabled, so "OFF" gets the unknown-command reply just as an unregistered command does.
    off->Enabled = false;
    off->ReplyNormal.SetNumericCode(299);

    TIdCommandHandler* early = server_.CommandHandlers.Add();
    early->Command = "EARLY";
    early->ReplyNormal.SetNumericCode(201);
    early->OnCommand = [](TIdCommand& c) {
      c.Reply.Text = {"sent by the handler"};
      // The handler sends the reply itself; the test expects the server not to write it a second
      // time.
      c.SendReply();
    };

    TIdCommandHandler* quit = server_.CommandHandlers.Add();
    quit->Command = "QUIT";
    quit->Disconnect = true;
    quit->ReplyNormal.SetNumericCode(221);
    quit->ReplyNormal.Text = {"bye"};

    server_.OnBeforeCommandHandler = [this](TIdTCPServer*, const std::string& line,
                                            TIdPeerThread*) { Note("before " + line); };
    server_.OnAfterCommandHandler = [this](TIdTCPServer*, TIdPeerThread*) { Note("after"); };

    TIdSocketHandle* binding = server_.Bindings().Add();
    binding->IP = "127.0.0.1";
    server_.SetActive(true);
    // The port is read from the binding only after SetActive.
    port_ = binding->Port;
  }

  // The hooks run on server threads, so notes are taken under the mutex.
  void Note(const std::string& s) {
    std::lock_guard<std::mutex> guard(mutex_);
    notes_.push_back(s);
  }
  std::vector<std::string> Notes() {
    std::lock_guard<std::mutex> guard(mutex_);
    return notes_;
  }

  // Sends the lines, then QUIT, and returns everything the server wrote.
  std::string Converse(const std::string& lines) {
    WireClient client(port_);
    EXPECT_TRUE(client.Connected());
    client.Send(lines + "QUIT\r\n");
    std::string all = client.ReadAll();
    // Reading to end of stream relies on QUIT's disconnect; closed() confirms the server ended the
    // connection.
    EXPECT_TRUE(client.closed());
    return all;
  }

  // Declared before the server, which is destroyed first: its threads write here.
  std::mutex mutex_;
  std::vector<std::string> notes_;
  TIdTCPServer server_;
  int port_ = 0;
};

TEST_F(CommandServerTest, ParametersReachTheHandlerAndTheReplyIsWritten) {
  // The two spaces between a and b yield two params, not an empty third one.
  EXPECT_EQ(Converse("echo a  b\r\n"), "200 [a][b]\r\n221 bye\r\n");
}

TEST_F(CommandServerTest, ResponseLinesFollowTheReplyWithDotsEscaped) {
  // The first LIST has a param and gets the replaced, escaped lines; the second has none and gets
  // the default.
  EXPECT_EQ(Converse("LIST 1\r\nLIST\r\n"),
            "250 fine\r\nx\r\n..\r\ny\r\n.\r\n"
            "250 fine\r\ndefault\r\n.\r\n"
            "221 bye\r\n");
}

TEST_F(CommandServerTest, ExceptionWithACodeBecomesTheReply) {
  EXPECT_EQ(Converse("FAIL now\r\n"), "451 broken\r\n221 bye\r\n");
}

TEST_F(CommandServerTest, DisabledAndUnknownCommandsGetTheUnknownReply) {
  EXPECT_EQ(Converse("OFF\r\nNOPE\r\n"), "500 what?\r\n500 what?\r\n221 bye\r\n");
}

TEST_F(CommandServerTest, AReplySentByTheHandlerIsNotSentAgain) {
  EXPECT_EQ(Converse("EARLY\r\n"), "201 sent by the handler\r\n221 bye\r\n");
}

TEST_F(CommandServerTest, BeforeAndAfterHooksSurroundEveryLine) {
  Converse("ECHO\r\n");
  // The last hook runs after QUIT closed the connection.
  server_.SetActive(false);
  // Deactivating first ensures that the final "after" hook, which runs once QUIT has closed the
  // connection, is recorded before the notes are read.
  EXPECT_EQ(Notes(), (std::vector<std::string>{"before ECHO", "after", "before QUIT", "after"}));
}

TEST_F(CommandServerTest, WithoutAnyUnknownReplyTheLineIsAnError) {
  // With no unknown reply left, nothing is written and the connection closes. The error reaches
  // OnException after the after hook.
  server_.ReplyUnknownCommand.Clear();
  server_.OnException = [&](TIdPeerThread*, const std::exception& e) {
    Note(e.what());
  };
  WireClient client(port_);
  client.Send("NOPE\r\n");
  EXPECT_EQ(client.ReadAll(), "");
  EXPECT_TRUE(client.closed());
  server_.SetActive(false);
  EXPECT_EQ(Notes(),
            (std::vector<std::string>{"before NOPE", "after", "No command handler found."}));
}

}  // namespace
