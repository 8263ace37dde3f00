// The line-protocol operations of TIdTCPConnection: terminated lines with a length
// limit, numbered replies, streams and files.

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "net/id_exception.h"
#include "net/io_handler.h"
#include "net/socket_handle.h"
#include "net/tcp_connection.h"
#include "net/tcp_exceptions.h"
#include "platform/services.h"

namespace {

// Winsock codes that SendFile's system path tells apart.
constexpr int kWsaEOpNotSupp = 10045;  // the call cannot take this file; nothing sent

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string TIdTCPConnection::ReadLine(const std::string& terminator, int timeout, int max_length) {
  const std::string term = terminator.empty() ? "\n" : terminator;
  if (max_length == -1) max_length = MaxLineLength;
  LineWasSplit = false;
  if (term != line_terminator_) {
    line_terminator_ = term;
    line_searched_ = 0;
  }
  // 0 is no limit. A negative limit admits no line at all: any line, even an empty
  // one, is longer than it (split, it yields nothing and consumes nothing).
  const bool limited = max_length != 0;
  const std::size_t limit = max_length > 0 ? static_cast<std::size_t>(max_length) : 0;

  for (;;) {
    std::size_t found = std::string_view::npos;
    if (!PendingInput.Empty()) {
      const std::string_view pending(PendingInput.Memory(), PendingInput.Size());
      // Resume where the last search ended, backing up so that a terminator split
      // across two receives is still found.
      const std::size_t overlap = term.size() - 1;
      const std::size_t from = line_searched_ > overlap ? line_searched_ - overlap : 0;
      found = pending.find(term, from);
      line_searched_ = found == std::string_view::npos ? pending.size() : found;
    }
    const bool too_long =
        limited &&
        (max_length < 0 ||
         (found != std::string_view::npos ? found > limit : PendingInput.Size() > limit));
    if (too_long) {
      if (MaxLineAction == maException) throw EIdReadLnMaxLineLengthExceeded();
      LineWasSplit = true;
      return PendingInput.Extract(limit);
    }
    if (found == std::string_view::npos) {
      CheckDisconnected(true, true);
      // With an explicit time-out a time-out gives -1: the partial line stays pending
      // and the caller gets the empty string.
      if (ReceiveChunk(true, timeout, timeout == TimeoutDefault) <= 0) return std::string();
      continue;
    }
    std::string line = PendingInput.Extract(found);
    PendingInput.Remove(term.size());
    if (term == "\n" && !line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
}

std::string TIdTCPConnection::ReadNonEmptyLine(int attempt_limit) {
  for (int attempt = 0; attempt < attempt_limit; ++attempt) {
    std::string line = TrimControls(ReadLine());
    if (!line.empty()) return line;
  }
  return std::string();
}

void TIdTCPConnection::WriteReply(const TIdRFCReply& reply) {
  if (reply.IsSet()) WriteText(reply.FormattedReply());
}

int TIdTCPConnection::GetReply(const std::vector<int>& allowed) {
  std::vector<std::string> lines{ReadNonEmptyLine(INT_MAX)};
  const std::string& first = lines.front();
  if (first.size() > 3 && first[3] == '-') {
    // A continued reply ends with the line "<code> text" (or a line too short for it).
    const std::string last_prefix = Upper(first.substr(0, 3)) + " ";
    for (;;) {
      lines.push_back(ReadLine());
      const std::string& line = lines.back();
      if (line.size() < 4 || Upper(line.substr(0, 4)) == last_prefix) break;
    }
  }
  LastReply.ParseLines(lines);
  return CheckReply(LastReply.NumericCode(), allowed);
}

int TIdTCPConnection::CheckReply(int code, const std::vector<int>& allowed) {
  if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), code) == allowed.end()) {
    throw EIdProtocolReplyError(code, LastReply.JoinedText());
  }
  return code;
}

void TIdTCPConnection::RaiseReplyError() {
  throw EIdProtocolReplyError(LastReply.NumericCode(), LastReply.JoinedText());
}

int TIdTCPConnection::SendCommand(const std::string& text, const std::vector<int>& allowed) {
  WriteLine(text);
  return GetReply(allowed);
}

void TIdTCPConnection::WriteStreamData(std::istream& stream, bool from_start, int64_t byte_count,
                                       bool write_count_first) {
  if (from_start) {
    stream.clear();
    stream.seekg(0);
  }
  const std::streamoff start = std::max<std::streamoff>(stream.tellg(), 0);
  std::streamoff end;
  if (byte_count != 0) {
    end = start + byte_count;
  } else {
    stream.seekg(0, std::ios::end);
    end = std::max<std::streamoff>(stream.tellg(), start);
    stream.seekg(start);
  }
  const int64_t total = end - start;
  if (write_count_first) WriteInt32(static_cast<int32_t>(total), true);

  WorkBegin(wmWrite, static_cast<int32_t>(total));
  try {
    std::vector<char> chunk(static_cast<std::size_t>(std::max(SendBufferSize, 1)));
    for (int64_t left = total; left > 0;) {
      stream.read(chunk.data(), static_cast<std::streamsize>(
                                    std::min<int64_t>(left, static_cast<int64_t>(chunk.size()))));
      const std::streamsize got = stream.gcount();
      if (got <= 0) throw EIdNoDataToRead();
      WriteBytes(chunk.data(), static_cast<int>(got));
      left -= got;
    }
  } catch (...) {
    WorkEnd(wmWrite);
    throw;
  }
  WorkEnd(wmWrite);
}

int64_t TIdTCPConnection::SendFile(const std::string& file_name, bool allow_system_send) {
  std::error_code error;
  if (!std::filesystem::exists(file_name, error)) throw EIdFileNotFound(file_name);
  // The system's file-transmit call sends straight from the file to the socket, so it
  // is used only when no intercept must see the bytes and the transport is a socket.
  if (!intercept_ && allow_system_send && transport_socket_) {
    CheckDisconnected(true, true);
    if (!IsConnected() || !transport_socket_->Binding()) throw EIdNotConnected();
    platform::Sockets* sockets = platform::Current().sockets;
    const int64_t sent = sockets->TransmitFile(transport_socket_->Binding()->Socket(), file_name);
    if (sent >= 0) return sent;
    const int code = sockets->LastError();
    if (code != kWsaEOpNotSupp) RaiseWriteFailure(code);
    // The call cannot take this file and sent nothing: the connection's writes take over.
  }
  std::ifstream file(file_name, std::ios::binary);
  if (!file) throw EIdException("Cannot open file \"" + file_name + "\"");
  file.seekg(0, std::ios::end);
  const int64_t size = std::max<int64_t>(file.tellg(), 0);
  WriteStreamData(file, true, 0, false);
  return size;
}
