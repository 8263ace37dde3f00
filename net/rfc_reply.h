#pragma once

// Numbered replies of line protocols: a code and lines of text, written as
//   220-first line CR LF
//   220 last line CR LF
// TIdRFCReply is one reply; TIdRFCReplies is an owned collection with a lookup by
// code (a server's ReplyTexts). Plain values: no threads, no sockets.

#include <memory>
#include <string>
#include <vector>

// The text without spaces and control characters (bytes up to 0x20) at either end.
std::string TrimControls(const std::string& text);

class TIdRFCReply {
 public:
  TIdRFCReply() = default;

  int NumericCode() const { return numeric_code_; }
  // A code above 0 also sets TextCode to its decimal text.
  void SetNumericCode(int code);
  const std::string& TextCode() const { return text_code_; }
  // A non-empty text also sets NumericCode to its integer value (0 when it is not
  // a number).
  void SetTextCode(const std::string& code);

  // The lines of the reply, without line ends.
  std::vector<std::string> Text;

  // Code 0, no lines, empty TextCode.
  void Clear();
  // True when NumericCode >= 1 or Text has lines.
  bool IsSet() const;
  // The reply as it goes on the wire (see the file comment); with NumericCode < 1
  // the lines alone, each followed by CR LF.
  std::string FormattedReply() const;
  // The lines joined by CR LF: the text an error about this reply carries.
  std::string JoinedText() const;
  // Reads the received lines of one reply: TextCode from the first four characters
  // of the first line (trimmed, a trailing '-' dropped), and from every line the part
  // from its fifth character on as a Text line.
  void ParseLines(const std::vector<std::string>& lines);

 private:
  int numeric_code_ = 0;
  std::string text_code_;
};

class TIdRFCReplies {
 public:
  // Appends a new empty reply and returns it; the collection owns it.
  TIdRFCReply* Add();
  // Appends a reply with the given code and lines.
  TIdRFCReply* Add(int code, const std::vector<std::string>& text);
  // The first reply with this code, or null.
  TIdRFCReply* FindByNumber(int code);
  const TIdRFCReply* FindByNumber(int code) const;
  // When reply has no lines, copies the lines of the collection's reply with the same
  // code, if there is one.
  void UpdateReplyText(TIdRFCReply& reply) const;

  std::size_t Count() const { return items_.size(); }
  TIdRFCReply& operator[](std::size_t index) { return *items_[index]; }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TIdRFCReply>> items_;
};
