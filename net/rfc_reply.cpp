/*
 * Holds a protocol reply as a numeric code, a text code and text lines, and keeps both codes in
 * step. It renders the multi-line form, where every line but the last reads "code-text" and the
 * last reads "code text", and parses it back. TIdRFCReplies owns a list of replies and fills in a
 * reply's missing text from the first entry with the same number.
 */
#include "net/rfc_reply.h"

#include <charconv>

namespace {

// The whole text as a decimal integer, or 0 when it is not one.
int IntegerOrZero(const std::string& text) {
  int value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars rejects a leading '+', so it is skipped here.
  if (first != last && *first == '+') ++first;
  auto [end, error] = std::from_chars(first, last, value);
  // A partial or failed parse gives 0, so "25x" and a lone "+" both return 0.
  if (error != std::errc() || end != last || first == last) return 0;
  return value;
}

}  // namespace

std::string TrimControls(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

void TIdRFCReply::SetNumericCode(int code) {
  numeric_code_ = code;
  // A code of 0 or below leaves the text code unchanged.
  if (code > 0) text_code_ = std::to_string(code);
}

void TIdRFCReply::SetTextCode(const std::string& code) {
  text_code_ = code;
  // An empty code leaves the number unchanged. A non-numeric code such as "OK" sets it to 0.
  if (!code.empty()) numeric_code_ = IntegerOrZero(code);
}

void TIdRFCReply::Clear() {
  numeric_code_ = 0;
  text_code_.clear();
  Text.clear();
}

bool TIdRFCReply::IsSet() const { return numeric_code_ >= 1 || !Text.empty(); }

std::string TIdRFCReply::FormattedReply() const {
  std::string out;
  // Without a code, the lines are sent bare.
  if (numeric_code_ < 1) {
    for (const std::string& line : Text) out += line + "\r\n";
    return out;
  }
  const std::string code = std::to_string(numeric_code_);
  if (Text.empty()) return code + "\r\n";
  // For example, code 250 with Text {"a","b"} gives "250-a\r\n250 b\r\n".
  for (std::size_t i = 0; i + 1 < Text.size(); ++i) out += code + "-" + Text[i] + "\r\n";
  out += code + " " + Text.back() + "\r\n";
  return out;
}

std::string TIdRFCReply::JoinedText() const {
  std::string out;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += Text[i];
  }
  return out;
}

void TIdRFCReply::ParseLines(const std::vector<std::string>& lines) {
  Clear();
  if (lines.empty()) return;
  // The code comes from the first four characters, so "250-Hello" gives "250-" and then "250".
  std::string code = TrimControls(lines.front().substr(0, 4));
  if (!code.empty() && code.back() == '-') code.pop_back();
  SetTextCode(code);
  // Every line loses its first four characters, the first line included. A line of four or fewer
  // characters becomes empty.
  for (const std::string& line : lines) Text.push_back(line.size() > 4 ? line.substr(4) : "");
}

TIdRFCReply* TIdRFCReplies::Add() {
  items_.push_back(std::make_unique<TIdRFCReply>());
  return items_.back().get();
}

TIdRFCReply* TIdRFCReplies::Add(int code, const std::vector<std::string>& text) {
  TIdRFCReply* reply = Add();
  reply->SetNumericCode(code);
  reply->Text = text;
  return reply;
}

TIdRFCReply* TIdRFCReplies::FindByNumber(int code) {
  for (auto& item : items_)
    if (item->NumericCode() == code) return item.get();
  return nullptr;
}

const TIdRFCReply* TIdRFCReplies::FindByNumber(int code) const {
  for (const auto& item : items_)
    if (item->NumericCode() == code) return item.get();
  return nullptr;
}

void TIdRFCReplies::UpdateReplyText(TIdRFCReply& reply) const {
  if (!reply.Text.empty()) return;
  // Text is copied only when the reply has none.
  if (const TIdRFCReply* known = FindByNumber(reply.NumericCode())) reply.Text = known->Text;
}
