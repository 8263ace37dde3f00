#pragma once

// The line-command layer of the threaded TCP server: each TIdCommandHandler names a
// command; a line read from a connection is offered to the handlers in order and the
// first enabled one that matches runs its OnCommand with a TIdCommand, then writes the
// reply and the response lines.
//
// Threads: a server's handlers are set up before activation and only read afterwards;
// Check runs on the peer thread of the connection the line came from.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/rfc_reply.h"

class TIdCommandHandler;
class TIdPeerThread;

// One call of a command, handed to OnCommand.
class TIdCommand {
 public:
  TIdCommandHandler* CommandHandler = nullptr;
  TIdPeerThread* Thread = nullptr;
  std::string RawLine;
  // The line after the command and its delimiter.
  std::string UnparsedParams;
  // UnparsedParams split at the handler's ParamDelimiter (when ParseParams is set).
  std::vector<std::string> Params;
  // Starts as a copy of the handler's ReplyNormal; written after OnCommand unless sent.
  TIdRFCReply Reply;
  // Lines sent after the reply; when empty, the handler's Response is sent instead.
  std::vector<std::string> Response;
  // True until the reply has been written.
  bool PerformReply = true;

  // Writes Reply now on the thread's connection (its text filled from the server's
  // ReplyTexts when it has none) and marks it sent.
  void SendReply();
};

using TIdCommandEvent = std::function<void(TIdCommand& ASender)>;

class TIdCommandHandler {
 public:
  std::string Command;
  // '\0': the command is any prefix of the line.
  char CmdDelimiter = ' ';
  // Close the connection after the command.
  bool Disconnect = false;
  bool Enabled = true;
  std::string Name;
  TIdCommandEvent OnCommand;
  char ParamDelimiter = ' ';
  bool ParseParams = true;
  // Code of the reply when OnCommand raises (0: the server's ReplyExceptionCode).
  int ReplyExceptionCode = 0;
  TIdRFCReply ReplyNormal;
  std::vector<std::string> Response;
  int Tag = 0;

  // True when line calls this command, without regard to case: it equals Command, or
  // begins with Command and CmdDelimiter (with delimiter '\0': begins with Command).
  // *params receives the rest of the line.
  bool Matches(const std::string& line, std::string* params) const;
  // The parameters in text: split at ParamDelimiter, pieces trimmed when the delimiter
  // is not a space, empty pieces dropped.
  std::vector<std::string> SplitParams(const std::string& text) const;
  // When line matches: runs the command on thread (reply, response, exception reply,
  // Disconnect) and returns true; else false. Exceptions of OnCommand without a reply
  // code pass on.
  bool Check(const std::string& line, TIdPeerThread* thread);
};

class TIdCommandHandlers {
 public:
  // A new handler named "TIdCommandHandler<index>"; the collection owns it.
  TIdCommandHandler* Add();
  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  TIdCommandHandler* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  TIdCommandHandler* operator[](int index) const { return Items(index); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TIdCommandHandler>> items_;
};

// Response lines as they go on the wire: each line and CR LF, a line that is just "."
// sent as "..", then a final "." line.
std::string FormatResponse(const std::vector<std::string>& lines);
