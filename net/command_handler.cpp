/*
 * Matches text lines against one handler's command, splits the parameters and runs OnCommand, then
 * writes the reply and the response block that FormatResponse builds. Check carries the line
 * through these steps in a TIdCommand. OnCommand may send the reply itself through SendReply, and
 * Check reads PerformReply afterwards so the reply is not sent twice.
 */
#include "net/command_handler.h"

#include <algorithm>
#include <cctype>

#include "net/tcp_server.h"

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
  });
}

// Spaces and control characters off both ends.
std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

}  // namespace

void TIdCommand::SendReply() {
  TIdTCPServerConnection& connection = *Thread->PeerConnection;
  connection.Server()->ReplyTexts.UpdateReplyText(Reply);
  // Cleared before the write, so a write that raises still counts as sent and Check does not try a
  // second reply.
  PerformReply = false;
  connection.WriteReply(Reply);
}

bool TIdCommandHandler::Matches(const std::string& line, std::string* params) const {
  // With Command "USER", "user" matches with no parameters and "USER bob" gives "bob". "USERS"
  // does not match with a space delimiter, but gives "S" with delimiter '\0'.
  if (line.size() == Command.size() && StartsWithNoCase(line, Command)) {
    params->clear();
    return true;
  }
  if (CmdDelimiter == '\0') {
    if (!StartsWithNoCase(line, Command)) return false;
    *params = line.substr(Command.size());
    return true;
  }
  if (!StartsWithNoCase(line, Command + CmdDelimiter)) return false;
  *params = line.substr(Command.size() + 1);
  return true;
}

std::vector<std::string> TIdCommandHandler::SplitParams(const std::string& text) const {
  std::vector<std::string> params;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(ParamDelimiter, start);
    std::string piece = text.substr(start, end == std::string::npos ? end : end - start);
    // A space delimiter leaves pieces untrimmed, but runs of spaces make empty pieces that are
    // dropped, so "a  b" gives {"a", "b"}. With ',' the text " a , ,b" gives {"a", "b"}.
    if (ParamDelimiter != ' ') piece = Trim(piece);
    if (!piece.empty()) params.push_back(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return params;
}

bool TIdCommandHandler::Check(const std::string& line, TIdPeerThread* thread) {
  std::string unparsed;
  if (!Matches(line, &unparsed)) return false;
  TIdCommand command;
  command.CommandHandler = this;
  command.Thread = thread;
  command.RawLine = line;
  command.UnparsedParams = unparsed;
  if (ParseParams) command.Params = SplitParams(unparsed);
  command.Reply = ReplyNormal;
  TIdTCPServerConnection& connection = *thread->PeerConnection;
  try {
    bool failed_with_reply = false;
    try {
      if (OnCommand) OnCommand(command);
    } catch (const std::exception& e) {
      int code = ReplyExceptionCode != 0 ? ReplyExceptionCode
                                         : connection.Server()->ReplyExceptionCode;
      // Rethrown when OnCommand has already sent its reply or no code of 1 or more is set.
      // Exceptions not derived from std::exception bypass this handler and reach the outer catch
      // directly.
      if (!command.PerformReply || code < 1) throw;
      command.Reply.Clear();
      command.Reply.SetNumericCode(code);
      command.Reply.Text = {e.what()};
      command.SendReply();
      failed_with_reply = true;
    }
    // After an exception reply, neither the normal reply nor the response lines are written.
    if (!failed_with_reply) {
      if (command.PerformReply) command.SendReply();
      const std::vector<std::string>& lines =
          command.Response.empty() ? Response : command.Response;
      if (!lines.empty()) connection.WriteText(FormatResponse(lines));
    }
  } catch (...) {
    // The connection is closed before the exception passes on, so Disconnect holds on every path.
    if (Disconnect) connection.CloseConnection();
    throw;
  }
  if (Disconnect) connection.CloseConnection();
  return true;
}

TIdCommandHandler* TIdCommandHandlers::Add() {
  items_.push_back(std::make_unique<TIdCommandHandler>());
  // The index is the size after the push minus one, so numbering starts from 0 again after Clear.
  items_.back()->Name = "TIdCommandHandler" + std::to_string(items_.size() - 1);
  return items_.back().get();
}

std::string FormatResponse(const std::vector<std::string>& lines) {
  std::string wire;
  // {"a", "."} becomes "a\r\n..\r\n.\r\n". Only a line that is exactly "." is doubled; ".x" goes
  // as it is.
  for (const std::string& line : lines) wire += (line == "." ? std::string("..") : line) + "\r\n";
  return wire + ".\r\n";
}
