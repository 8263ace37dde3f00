// Line-protocol operations of the connection: lines, numbered replies, streams, files.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/id_exception.h"
#include "net/tcp_client.h"
#include "net/tcp_exceptions.h"
#include "net/tcp_stream.h"
#include "platform/services.h"
#include "support/fake_time_server.h"
#include "support/forwarding_sockets.h"

namespace {

using testing_support::FakeTimeServer;

// A client connected to a server that runs script, then records what the client sends
// until it closes.
class LineTest : public testing::Test {
 protected:
  void Connect(std::vector<FakeTimeServer::Step> script) {
    // The silent step keeps the server's side open after the script, so the client is not closed
    // under the test.
    script.push_back(FakeTimeServer::StaySilent());
    server_ = std::make_unique<FakeTimeServer>(std::move(script));
    client_.SetHost("127.0.0.1");
    client_.SetPort(server_->Port());
    client_.OpenConnection();
  }
  // Closes the client and returns everything the server received.
  std::string Sent() {
    // Closing first lets the server reach end of input; it must finish before Received is read.
    client_.CloseConnection();
    EXPECT_TRUE(server_->WaitFinished(1, 5000));
    return server_->Received();
  }

  std::unique_ptr<FakeTimeServer> server_;
  TIdTCPClient client_;
};

struct LineRow {
  const char* name;
  std::vector<std::string> pieces;  // sent 30 ms apart
  // Empty means the default terminator: the rows show it ends lines at LF and drops a CR before
  // it.
  std::string terminator;
  std::vector<std::string> lines;
};

class ReadLineTest : public LineTest, public testing::WithParamInterface<LineRow> {};

TEST_P(ReadLineTest, SplitsAtTheTerminator) {
  std::vector<FakeTimeServer::Step> script;
  for (const std::string& piece : GetParam().pieces) {
    // The 30 ms gap makes each piece likely to arrive in its own receive, so lines and terminators
    // are joined across receives.
    if (!script.empty()) script.push_back(FakeTimeServer::Delay(30));
    script.push_back(FakeTimeServer::Send(piece));
  }
  Connect(script);
  for (const std::string& expected : GetParam().lines) {
    EXPECT_EQ(client_.ReadLine(GetParam().terminator), expected);
    EXPECT_FALSE(client_.LineWasSplit);
  }
  // Nothing after the last terminator is left buffered.
  EXPECT_TRUE(client_.PendingInput.Empty());
}

// With a terminator of its own, a CR before it is kept as part of the line.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadLineTest,
    testing::Values(LineRow{"CrLf", {"abc\r\n"}, "", {"abc"}},
                    LineRow{"Lf", {"abc\n"}, "\n", {"abc"}},
                    LineRow{"SeveralInOneReceive", {"a\r\nb\n\r\n"}, "", {"a", "b", ""}},
                    LineRow{"LineInPieces", {"ab", "c\r", "\n"}, "", {"abc"}},
                    LineRow{
                        "TwoByteTerminatorAcrossReceives", {"x\r", "\ny\r\n"}, "\r\n", {"x", "y"}},
                    LineRow{"OwnTerminator", {"one||tw", "o||"}, "||", {"one", "two"}},
                    LineRow{"CrKeptWithOtherTerminators", {"x\r||"}, "||", {"x\r"}}),
    [](const testing::TestParamInfo<LineRow>& info) { return std::string(info.param.name); });

TEST_F(LineTest, CrLfTerminatorKeepsBareLf) {
  Connect({FakeTimeServer::Send("a\nb\r\n")});
  // An explicit "\r\n" ends lines only at CR LF, so a bare LF stays inside the line.
  EXPECT_EQ(client_.ReadLine("\r\n"), "a\nb");
}

// 20000 bytes with no terminator exceed the default limit of 16384.
TEST_F(LineTest, OverlongLineRaisesUnderMaException) {
  Connect({FakeTimeServer::Send(std::string(20000, 'x'))});
  ASSERT_EQ(client_.MaxLineLength, 16384);
  ASSERT_EQ(client_.MaxLineAction, maException);
  try {
    client_.ReadLine();
    ADD_FAILURE() << "no exception";
  } catch (const EIdReadLnMaxLineLengthExceeded& e) {
    EXPECT_STREQ(e.what(), "Max line length exceeded.");
  }
}

// maSplit returns the first 16384 bytes with LineWasSplit set; the next call returns the other
// 3616 up to the LF.
TEST_F(LineTest, OverlongLineIsSplitUnderMaSplit) {
  Connect({FakeTimeServer::Send(std::string(20000, 'x') + "\nnext\n")});
  client_.MaxLineAction = maSplit;
  const std::string first = client_.ReadLine();
  EXPECT_EQ(first, std::string(16384, 'x'));
  EXPECT_TRUE(client_.LineWasSplit);
  EXPECT_EQ(client_.ReadLine(), std::string(20000 - 16384, 'x'));
  EXPECT_FALSE(client_.LineWasSplit);
  EXPECT_EQ(client_.ReadLine(), "next");
}

// The third argument overrides the limit: 5 rejects "abcdef" without consuming it, since the next
// call with 6 still reads it; MaxLineLength 0 lifts the limit.
TEST_F(LineTest, LengthLimitArgumentAndNoLimit) {
  Connect({FakeTimeServer::Send("abcdef\n" + std::string(20000, 'y') + "\n")});
  EXPECT_THROW(client_.ReadLine("\n", TimeoutDefault, 5), EIdReadLnMaxLineLengthExceeded);
  EXPECT_EQ(client_.ReadLine("\n", TimeoutDefault, 6), "abcdef") << "a line of the limit fits";
  client_.MaxLineLength = 0;
  EXPECT_EQ(client_.ReadLine().size(), 20000u);
}

// Only 0 lifts the limit: a negative one (other than -1, the connection's own) is
// exceeded by every line, even before anything arrives.
TEST_F(LineTest, NegativeLimitAdmitsNoLine) {
  Connect({FakeTimeServer::Send("ab\n\ncd\n")});
  EXPECT_THROW(client_.ReadLine("\n", TimeoutDefault, -5), EIdReadLnMaxLineLengthExceeded);
  client_.MaxLineLength = -2;
  EXPECT_THROW(client_.ReadLine(), EIdReadLnMaxLineLengthExceeded);
  client_.MaxLineAction = maSplit;
  // Under maSplit a negative limit yields an empty split line.
  EXPECT_EQ(client_.ReadLine(), "");
  EXPECT_TRUE(client_.LineWasSplit);
  client_.MaxLineLength = 0;
  EXPECT_EQ(client_.ReadLine(), "ab") << "a split of nothing consumes nothing";
  EXPECT_FALSE(client_.LineWasSplit);
}

// The 100 ms timeout ends before the rest arrives at 400 ms; the call returns empty and the 4
// bytes of "part" stay pending for the next read.
TEST_F(LineTest, ExplicitTimeoutGivesEmptyAndKeepsThePartialLine) {
  Connect(
      {FakeTimeServer::Send("part"), FakeTimeServer::Delay(400), FakeTimeServer::Send("ial\n")});
  EXPECT_EQ(client_.ReadLine("\n", 100), "");
  EXPECT_EQ(client_.PendingInput.Size(), 4u);
  EXPECT_EQ(client_.ReadLine(), "partial");
}

// Each attempt reads one line; lines of only spaces and tabs count as blank, and the result is
// trimmed, so "\t x y " gives "x y".
TEST_F(LineTest, NonEmptyLineSkipsBlankLines) {
  Connect({FakeTimeServer::Send("\r\n  \r\n\t x y \r\nlast\r\n")});
  EXPECT_EQ(client_.ReadNonEmptyLine(2), "") << "two attempts find only blank lines";
  EXPECT_EQ(client_.ReadNonEmptyLine(5), "x y");
  EXPECT_EQ(client_.ReadNonEmptyLine(1), "last");
}

struct ReplyRow {
  const char* name;
  std::string wire;
  int code;
  std::vector<std::string> text;
  std::string left_over;  // the next line after the reply
};

class GetReplyTest : public LineTest, public testing::WithParamInterface<ReplyRow> {};

// Reading the next line afterwards shows GetReply consumed only the reply's lines.
TEST_P(GetReplyTest, ReadsOneWholeReply) {
  Connect({FakeTimeServer::Send(GetParam().wire + GetParam().left_over + "\r\n")});
  EXPECT_EQ(client_.GetReply(), GetParam().code);
  EXPECT_EQ(client_.LastReply.NumericCode(), GetParam().code);
  EXPECT_EQ(client_.LastReply.Text, GetParam().text);
  EXPECT_EQ(client_.ReadLine(), GetParam().left_over);
}

// A line "code-text" continues the reply, which ends at a line with the same code and a space; a
// line with another code is text; a line shorter than a code ends the reply with empty text; the
// non-numeric "2ab" gives code 0 and matches "2AB" without case.
INSTANTIATE_TEST_SUITE_P(
    Rows, GetReplyTest,
    testing::Values(ReplyRow{"MultiLine",
                             "250-first\r\n250-second\r\n250 last\r\n",
                             250,
                             {"first", "second", "last"},
                             "after"},
                    ReplyRow{"SingleLine", "220 ready\r\n", 220, {"ready"}, "after"},
                    ReplyRow{"LeadingBlankLines", "\r\n\r\n220 ready\r\n", 220, {"ready"}, "after"},
                    ReplyRow{"OtherCodeInsideDoesNotEnd",
                             "211-a\r\n212 b\r\n211 c\r\n",
                             211,
                             {"a", "b", "c"},
                             "after"},
                    ReplyRow{"ShortLineEnds", "211-a\r\nok\r\n", 211, {"a", ""}, "after"},
                    ReplyRow{
                        "CodeComparedWithoutCase", "2ab-x\r\n2AB y\r\n", 0, {"x", "y"}, "after"}),
    [](const testing::TestParamInfo<ReplyRow>& info) { return std::string(info.param.name); });

// A code outside the allowed list raises EIdProtocolReplyError with the code and the lines joined
// by CR LF; RaiseReplyError raises it again from LastReply, and RaiseReplyErrorAs gives the same
// text another type.
TEST_F(LineTest, UnexpectedCodeRaisesWithCodeAndText) {
  Connect({FakeTimeServer::Send("500-bad\r\n500 command\r\n")});
  try {
    client_.GetReply({200, 250});
    ADD_FAILURE() << "no exception";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ErrorCode(), 500);
    EXPECT_STREQ(e.what(), "bad\r\ncommand");
  }
  EXPECT_EQ(client_.CheckReply(500, {}), 500) << "an empty list allows every code";
  EXPECT_THROW(client_.RaiseReplyError(), EIdProtocolReplyError);
  try {
    client_.RaiseReplyErrorAs<EIdConnectException>();
  } catch (const EIdConnectException& e) {
    EXPECT_STREQ(e.what(), "bad\r\ncommand");
  }
}

// The command is written with CR LF before the reply is read.
TEST_F(LineTest, SendCommandWritesTheLineAndReadsTheReply) {
  Connect({FakeTimeServer::Send("250 OK\r\n")});
  EXPECT_EQ(client_.SendCommand("NOOP", {250}), 250);
  EXPECT_EQ(Sent(), "NOOP\r\n");
}

// Every line but the last has a dash after the code; a code with no text is written alone.
TEST_F(LineTest, WriteReplyWritesOnlySetReplies) {
  Connect({});
  TIdRFCReply reply;
  client_.WriteReply(reply);  // code 0, no lines: nothing
  reply.SetNumericCode(220);
  reply.Text = {"a", "b"};
  client_.WriteReply(reply);
  TIdRFCReply bare;
  bare.SetNumericCode(421);
  client_.WriteReply(bare);
  EXPECT_EQ(Sent(), "220-a\r\n220 b\r\n421\r\n");
}

// SendBufferSize 3 splits the five bytes into chunks, and OnWork reports the running total, 3 then
// 5.
TEST_F(LineTest, WriteStreamDataSendsCountAndChunks) {
  Connect({});
  std::vector<std::string> work;
  client_.OnWorkBegin = [&](TIdComponent*, TWorkMode mode, int32_t max) {
    work.push_back((mode == wmWrite ? "begin " : "read begin ") + std::to_string(max));
  };
  client_.OnWork = [&](TIdComponent*, TWorkMode mode, int32_t n) {
    work.push_back((mode == wmWrite ? "" : "read ") + std::to_string(n));
  };
  client_.OnWorkEnd = [&](TIdComponent*, TWorkMode) { work.push_back("end"); };
  client_.SendBufferSize = 3;
  std::istringstream stream("0123456789");
  // The first write starts at the current position, so it sends "23456".
  stream.seekg(2);
  client_.WriteStreamData(stream, false, 5, true);
  EXPECT_EQ(work, (std::vector<std::string>{"begin 5", "3", "5", "end"}))
      << "the count goes before the bracket opens";
  // This call rewinds to the start, so position 8 is ignored; it sends everything without a count.
  stream.seekg(8);
  client_.WriteStreamData(stream, true, 0, false);  // from the start, to the end
  // The count of 5 goes first as four bytes, high byte first.
  EXPECT_EQ(Sent(), std::string("\0\0\0\x05", 4) + "23456" + "0123456789");
}

// The stream holds 3 of the 10 bytes asked for: those 3 are sent, then EIdNoDataToRead is raised,
// and OnWorkEnd still fires once so the write level returns to 0.
TEST_F(LineTest, StreamEndingEarlyRaisesAndClosesTheBracket) {
  Connect({});
  int ends = 0;
  client_.OnWorkEnd = [&](TIdComponent*, TWorkMode) { ++ends; };
  std::istringstream stream("abc");
  try {
    client_.WriteStreamData(stream, true, 10, false);
    ADD_FAILURE() << "no exception";
  } catch (const EIdNoDataToRead& e) {
    EXPECT_STREQ(e.what(), "No data to read.");
  }
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(client_.WorkState(wmWrite).level, 0);
  EXPECT_EQ(Sent(), "abc");
}

// Sockets that count file transmits and can make them fail with a chosen code.
class TransmitSockets : public testing_support::ForwardingSockets {
 public:
  int transmits = 0;
  int fail_with = 0;
  // Counts every call; a non-zero fail_with makes the call fail with that code as the last error.
  int64_t TransmitFile(platform::SocketHandle s, const std::string& path) override {
    ++transmits;
    if (fail_with != 0) {
      SetLastError(fail_with);
      return -1;
    }
    return ForwardingSockets::TransmitFile(s, path);
  }
};

platform::Services Replacement(platform::Sockets* sockets) {
  platform::Services services;
  services.sockets = sockets;
  return services;
}

// A 1 MiB file of varied bytes (more than a socket buffer holds), removed at the end.
class SendFileTest : public LineTest {
 protected:
  SendFileTest() {
    // Each byte mixes low and high bits of its index, so a lost, repeated or misplaced block
    // changes the content.
    for (int i = 0; i < (1 << 20); ++i) content_.push_back(static_cast<char>((i * 7) ^ (i >> 9)));
    std::ofstream(path_, std::ios::binary) << content_;
    client_.OnWorkBegin = [this](TIdComponent*, TWorkMode, int32_t) { ++brackets_; };
    client_.OnWork = [this](TIdComponent*, TWorkMode, int32_t) { ++steps_; };
  }
  ~SendFileTest() override { std::filesystem::remove(path_); }

  // The process id keeps concurrent test processes from sharing one file.
  const std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                      ("line_protocol_test_" + std::to_string(getpid()) + ".bin");
  std::string content_;
  TransmitSockets sockets_;
  // Installs sockets_ for the whole test; members initialise in declaration order, so sockets_
  // exists first.
  platform::ScopedServices guard_{Replacement(&sockets_)};
  int brackets_ = 0;
  int steps_ = 0;
};

struct SendFileRow {
  const char* name;
  bool intercept;
  bool allow_system_send;
  int transmit_fails_with;  // 0: the system call works
  bool transmit_tried;
  bool system_path;  // the file went through the system call, outside any work bracket
};

class SendFilePathTest : public SendFileTest, public testing::WithParamInterface<SendFileRow> {};

// The system call is tried only when allowed and no intercept is set; with an intercept every byte
// passes OnSend inside one work bracket; a transmit failing with 10045 falls back to the ordinary
// send.
TEST_P(SendFilePathTest, ContentArrivesIntactOnEitherPath) {
  const SendFileRow& row = GetParam();
  sockets_.fail_with = row.transmit_fails_with;
  TIdConnectionIntercept intercept;
  std::size_t intercepted = 0;
  intercept.OnSend = [&](TIdConnectionIntercept*, std::string& block) {
    intercepted += block.size();
  };
  Connect({});
  if (row.intercept) client_.SetIntercept(&intercept);

  // Every path reports the full size, 1 MiB.
  EXPECT_EQ(client_.SendFile(path_.string(), row.allow_system_send), 1 << 20);

  EXPECT_EQ(sockets_.transmits, row.transmit_tried ? 1 : 0);
  EXPECT_EQ(brackets_, row.system_path ? 0 : 1);
  EXPECT_EQ(steps_ > 0, !row.system_path);
  EXPECT_EQ(client_.WorkState(wmWrite).level, 0);
  EXPECT_EQ(intercepted, row.intercept ? content_.size() : 0u);
  const std::string sent = Sent();
  EXPECT_TRUE(sent == content_) << "sent " << sent.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SendFilePathTest,
    testing::Values(SendFileRow{"SystemCall", false, true, 0, true, true},
                    SendFileRow{"InterceptSeesEveryByte", true, true, 0, false, false},
                    SendFileRow{"SystemSendNotAllowed", false, false, 0, false, false},
                    SendFileRow{"SystemCallUnavailable", false, true, 10045, true, false}),
    [](const testing::TestParamInfo<SendFileRow>& info) { return std::string(info.param.name); });

// The path is checked before any transmit, and the connection stays open.
TEST_F(SendFileTest, MissingFileRaisesBeforeAnythingIsSent) {
  Connect({});
  try {
    client_.SendFile("/nonexistent/none.txt");
    ADD_FAILURE() << "no exception";
  } catch (const EIdFileNotFound& e) {
    EXPECT_STREQ(e.what(), "File \"/nonexistent/none.txt\" not found");
  }
  EXPECT_EQ(sockets_.transmits, 0);
  EXPECT_TRUE(client_.IsConnected());
  EXPECT_EQ(Sent(), "");
}

// Unlike 10045, a transmit failing with 10054 raises instead of falling back, with no work
// bracket, and the connection is dropped.
TEST_F(SendFileTest, FailedSystemCallRaisesAndDropsAResetSocket) {
  sockets_.fail_with = 10054;
  Connect({});
  try {
    client_.SendFile(path_.string());
    ADD_FAILURE() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10054);
  }
  EXPECT_EQ(sockets_.transmits, 1);
  EXPECT_EQ(brackets_, 0);
  EXPECT_FALSE(client_.IsConnected());
}

TEST_F(SendFileTest, DroppedSocketRaisesWithoutTransmitting) {
  Connect({});
  client_.DropSocket();
  // Without a socket, SendFile raises before the system call is reached.
  EXPECT_THROW(client_.SendFile(path_.string()), EIdException);
  EXPECT_EQ(sockets_.transmits, 0);
}

// TIdTCPStream reads exactly the count asked for from the connection and writes through it; Seek
// returns -1 because it cannot move.
TEST_F(LineTest, StreamViewReadsExactlyAndWrites) {
  Connect({FakeTimeServer::Send("wxyz")});
  TIdTCPStream stream(client_);
  char bytes[3] = {};
  EXPECT_EQ(stream.Read(bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "wxy");
  EXPECT_EQ(stream.Write("out", 3), 3);
  EXPECT_EQ(stream.Seek(0, 0), -1);
  EXPECT_EQ(Sent(), "out");
}

}  // namespace
