/*
 * Converts skin components between a binary stream (signature, length-prefixed little-endian
 * fields) and an indented "object … end" text form, both held as the same SeStreamComponent tree.
 * BinaryReader walks the bytes with a single cursor, checks every read against the bytes left and
 * throws ESkinError, and builds the tree recursively. PutComponent and PutValue write a tree back,
 * choosing the smallest integer and string encodings. PutTextComponent renders the text form.
 * TextParser rebuilds the tree from text with one token of lookahead: Next runs in its constructor
 * and after each token that is consumed. Both readers refuse nesting deeper than
 * kSeMaxComponentDepth, and the public functions at the end pair a reader with a writer.
 */
#include "skin/component_stream.h"

#include <array>
#include <cctype>
#include <cstring>
#include <limits>

namespace {

constexpr char kSignature[] = "TPF0";
// Component compares the first byte of each component against this value, which is why both the
// reader and the writer refuse class names of this length or more.
constexpr uint8_t kFilerFlags = 0xF0;  // a first byte from here on carries filer flags

// Character classes of the text form, without the locale lookups of <cctype>.
bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Value of each byte as a hexadecimal digit, -1 for a byte that is none.
constexpr auto kHexValue = [] {
  // Every entry starts at -1, so any byte outside the three digit ranges below stays marked as no
  // digit.
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  return t;
}();
// Byte value of every two-character pair of hexadecimal digits (first character in the
// low byte of the index), -1 for any other pair: the text form holds most of a skin's
// children as such pairs.
const int16_t* HexPairs() {
  // Built once, on the first call, as 65536 two-byte entries, and kept for the life of the
  // process.
  static const std::vector<int16_t> table = [] {
    std::vector<int16_t> t(65536, -1);
    for (int a = 0; a < 256; ++a) {
      if (kHexValue[static_cast<size_t>(a)] < 0) continue;
      for (int b = 0; b < 256; ++b) {
        if (kHexValue[static_cast<size_t>(b)] < 0) continue;
        // The index puts the first character in the low byte, the same way Binary forms it: "1F"
        // is '1' | 'F' << 8 = 0x4631, and that entry holds 0x1F.
        t[static_cast<size_t>(a | b << 8)] = static_cast<int16_t>(
            kHexValue[static_cast<size_t>(a)] << 4 | kHexValue[static_cast<size_t>(b)]);
      }
    }
    return t;
  }();
  return table.data();
}
constexpr char kBadFormat[] = "Invalid stream format";
constexpr char kBadValue[] = "Invalid property value";
// Binary values are written 32 bytes, which is 64 hex digits, to a line.
constexpr int kHexDigitsPerLine = 64;
// PutQuoted cuts a quoted run after this many printable characters.
constexpr size_t kStringRunLimit = 64;
// Room made for a component's properties at once: skin objects carry up to about this
// many, and each growth of the list moves every property read so far.
constexpr size_t kPropertiesReserved = 32;

// ---- Binary reading ---------------------------------------------------------------

class BinaryReader {
 public:
  // Only a view is kept, so the bytes must stay alive while the reader is in use; pos_ is its only
  // moving state.
  explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {}

  uint8_t Byte() {
    Need(1);
    return static_cast<uint8_t>(bytes_[pos_++]);
  }
  // Reads little-endian and then sign-extends from the width: FF FF read at width 2 is 0xFFFF,
  // cast to int16_t, which gives -1.
  int32_t Int(size_t width) {
    Need(width);
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes_[pos_ + i])) << (8 * i);
    }
    pos_ += width;
    if (width == 1) return static_cast<int8_t>(v);
    if (width == 2) return static_cast<int16_t>(v);
    return static_cast<int32_t>(v);
  }
  std::string_view View(size_t n) {
    // Need runs before substr so that a short stream throws instead of substr silently returning
    // fewer bytes.
    Need(n);
    const std::string_view s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  // A one-byte length and then that many bytes, so at most 255.
  std::string_view ShortView() { return View(Byte()); }
  std::string ShortString() { return std::string(ShortView()); }
  std::string_view LongView() {
    // The length is a signed four-byte value; a negative one is refused rather than being turned
    // into a huge size_t.
    const int32_t n = Int(4);
    if (n < 0) throw ESkinError(kBadFormat);
    return View(static_cast<size_t>(n));
  }

  SeStreamValue Value() {
    SeStreamValue v;
    ValueInto(v);
    return v;
  }

  // Reads a value into v, which must be fresh: filled in place, without temporaries.
  void ValueInto(SeStreamValue& v) {
    // The tag byte uses the SeStreamValueType numbering; tags with no case below, such as 1 and 5,
    // are refused as invalid values.
    const uint8_t type = Byte();
    switch (type) {
      case 0: v.type = SeStreamValueType::vaNull; break;
      // Integers of every width are stored as vaInt32, so the writer may pick another tag: a
      // two-byte 5 is written back as a one-byte 5.
      case 2: SetInt(v, Int(1)); break;
      case 3: SetInt(v, Int(2)); break;
      case 4: SetInt(v, Int(4)); break;
      case 6: SetText(v, SeStreamValueType::vaString, ShortView()); break;
      case 7: SetText(v, SeStreamValueType::vaIdent, ShortView()); break;
      case 8: v.type = SeStreamValueType::vaFalse; break;
      case 9: v.type = SeStreamValueType::vaTrue; break;
      case 10: SetText(v, SeStreamValueType::vaBinary, LongView()); break;
      // Members are short strings, ended by an empty one. An empty member therefore cannot appear
      // in a set, because it would read as the end.
      case 11: {
        v.type = SeStreamValueType::vaSet;
        for (;;) {
          const std::string_view member = ShortView();
          if (member.empty()) break;
          v.set.emplace_back(member);
        }
        break;
      }
      case 12:  // the writer picks the width again
        SetText(v, SeStreamValueType::vaString, LongView());
        break;
      default: throw ESkinError(kBadValue);
    }
  }

  // Depth is checked before anything is read: the root is depth 0, and a component at depth 33
  // throws.
  SeStreamComponent Component(int depth) {
    if (depth > kSeMaxComponentDepth) throw ESkinError(kBadFormat);
    // Filer flags (inherited, child position, inline) may precede the class name.
    if (Peek() >= kFilerFlags) {
      // Only the child-position flag carries a payload. That value is read and dropped, and the
      // flags themselves are not kept, so the component as written back carries none.
      const uint8_t flags = Byte();
      if (flags & 0x02) Value();  // child position
    }
    SeStreamComponent c;
    c.class_name = ShortString();
    // An empty class name would read as the end of a child list, and one of 240 bytes
    // or more as filer flags: neither can be written back.
    if (c.class_name.empty() || c.class_name.size() >= kFilerFlags) throw ESkinError(kBadFormat);
    c.name = ShortString();
    c.properties.reserve(kPropertiesReserved);
    // Properties run until a zero byte, which the Byte() call after the loop consumes.
    while (Peek() != 0) {
      // The property is added first and filled in place; the reference stays valid because nothing
      // else is added to the list before ValueInto returns.
      SeStreamProperty& p = c.properties.emplace_back();
      p.name = ShortView();
      ValueInto(p.value);
    }
    Byte();
    while (Peek() != 0) c.children.push_back(Component(depth + 1));
    Byte();
    return c;
  }

  void Signature() {
    // The comparison is against a four-character string_view, so exactly those letters must be
    // present.
    if (View(4) != kSignature) throw ESkinError(kBadFormat);
  }

 private:
  static void SetInt(SeStreamValue& v, int32_t i) {
    v.type = SeStreamValueType::vaInt32;
    v.integer = i;
  }
  static void SetText(SeStreamValue& v, SeStreamValueType type, std::string_view text) {
    v.type = type;
    v.text = text;
  }
  void Need(size_t n) const {
    // Testing n > size - pos instead of pos + n > size keeps a huge n from wrapping; pos_ never
    // passes the size, so the subtraction cannot underflow.
    if (n > bytes_.size() - pos_) throw ESkinError(kBadFormat);
  }
  uint8_t Peek() const {
    // A stream that ends before its closing zero throws here instead of reading past the end.
    Need(1);
    return static_cast<uint8_t>(bytes_[pos_]);
  }

  std::string_view bytes_;
  size_t pos_ = 0;
};

// ---- Binary writing ---------------------------------------------------------------

void PutShort(std::string* out, std::string_view s) {
  if (s.size() > 255) throw ESkinError("String too long for a short string");
  out->push_back(static_cast<char>(s.size()));
  out->append(s);
}

// Writes the low width bytes, little-endian. For widths 1 and 2 the value must already fit, which
// PutValue checks first.
void PutInt(std::string* out, int32_t v, size_t width) {
  const auto u = static_cast<uint32_t>(v);
  for (size_t i = 0; i < width; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void PutValue(std::string* out, const SeStreamValue& v) {
  switch (v.type) {
    case SeStreamValueType::vaNull: out->push_back(0); break;
    case SeStreamValueType::vaInt8:
    case SeStreamValueType::vaInt16:
    case SeStreamValueType::vaInt32:
      // Picks the smallest width: 100 is tag 2 plus one byte, 1000 is tag 3 plus E8 03, and 70000
      // is tag 4 plus four bytes.
      if (v.integer >= -128 && v.integer <= 127) {
        out->push_back(2);
        PutInt(out, v.integer, 1);
      } else if (v.integer >= -32768 && v.integer <= 32767) {
        out->push_back(3);
        PutInt(out, v.integer, 2);
      } else {
        out->push_back(4);
        PutInt(out, v.integer, 4);
      }
      break;
    case SeStreamValueType::vaString:
    case SeStreamValueType::vaLString:
      // Strings up to 255 bytes become tag 6 with a one-byte length, longer ones tag 12 with a
      // four-byte length. vaLString is written the same way, so the tag follows the length, not
      // the stored type.
      if (v.text.size() <= 255) {
        out->push_back(6);
        PutShort(out, v.text);
      } else {
        out->push_back(12);
        PutInt(out, static_cast<int32_t>(v.text.size()), 4);
        out->append(v.text);
      }
      break;
    case SeStreamValueType::vaIdent: out->push_back(7); PutShort(out, v.text); break;
    case SeStreamValueType::vaFalse: out->push_back(8); break;
    case SeStreamValueType::vaTrue: out->push_back(9); break;
    case SeStreamValueType::vaBinary:
      out->push_back(10);
      PutInt(out, static_cast<int32_t>(v.text.size()), 4);
      out->append(v.text);
      break;
    case SeStreamValueType::vaSet:
      out->push_back(11);
      // The set ends with an empty member, which is what the reader stops at.
      for (const auto& m : v.set) PutShort(out, m);
      out->push_back(0);
      break;
  }
}

void PutComponent(std::string* out, const SeStreamComponent& c) {
  // Uses the same rule as the reader, so every class name that is written can be read back.
  if (c.class_name.empty() || c.class_name.size() >= kFilerFlags) {
    throw ESkinError("Invalid class name");
  }
  PutShort(out, c.class_name);
  PutShort(out, c.name);
  for (const auto& p : c.properties) {
    PutShort(out, p.name);
    PutValue(out, p.value);
  }
  // The first zero closes the property list and the second one, below, closes the child list.
  out->push_back(0);
  for (const auto& child : c.children) PutComponent(out, child);
  out->push_back(0);
}

// ---- Text writing -----------------------------------------------------------------

void PutQuoted(std::string* out, std::string_view s) {
  // An empty string would otherwise produce no characters, which the parser could not read as a
  // value.
  if (s.empty()) {
    out->append("''");
    return;
  }
  bool quoted = false;
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto ch = static_cast<unsigned char>(s[i]);
    // Printable ASCII goes inside quotes and every other byte goes outside them as #code, so "a",
    // tab, "b" becomes 'a'#9'b'.
    if (ch >= 32 && ch < 127) {
      if (!quoted) {
        out->push_back('\'');
        quoted = true;
        run = 0;
      }
      // A quote inside the text is doubled, and ReadString turns the pair back into one quote.
      if (ch == '\'') out->push_back('\'');
      out->push_back(static_cast<char>(ch));
      // After 64 printable characters, and only when more characters follow, the run is closed
      // with ' + and a line break; the next printable character opens a new quote. The parser
      // joins these pieces on '+'.
      if (++run >= kStringRunLimit && i + 1 < s.size()) {
        // Long strings are cut into quoted pieces joined with +.
        out->append("' +\n");
        quoted = false;
      }
    } else {
      if (quoted) {
        out->push_back('\'');
        quoted = false;
      }
      // Bytes from 127 up are also written as #n in decimal, and ReadString turns any code below
      // 256 back into that single byte.
      out->push_back('#');
      out->append(std::to_string(ch));
    }
  }
  if (quoted) out->push_back('\'');
}

void PutTextValue(std::string* out, const SeStreamValue& v, const std::string& indent) {
  static const char kHex[] = "0123456789ABCDEF";
  switch (v.type) {
    case SeStreamValueType::vaNull: out->append("nil"); break;
    case SeStreamValueType::vaInt8:
    case SeStreamValueType::vaInt16:
    case SeStreamValueType::vaInt32: out->append(std::to_string(v.integer)); break;
    case SeStreamValueType::vaString:
    case SeStreamValueType::vaLString: PutQuoted(out, v.text); break;
    case SeStreamValueType::vaIdent: out->append(v.text); break;
    case SeStreamValueType::vaFalse: out->append("False"); break;
    case SeStreamValueType::vaTrue: out->append("True"); break;
    case SeStreamValueType::vaBinary: {
      out->append("{");
      for (size_t i = 0; i < v.text.size(); ++i) {
        // A new indented line starts every 32 bytes, including before the first byte, so the hex
        // never shares a line with the opening brace.
        if (i % (kHexDigitsPerLine / 2) == 0) {
          out->append("\n");
          out->append(indent);
          out->append("  ");
        }
        const auto b = static_cast<unsigned char>(v.text[i]);
        out->push_back(kHex[b >> 4]);
        out->push_back(kHex[b & 0xF]);
      }
      out->append("}");
      break;
    }
    case SeStreamValueType::vaSet: {
      out->append("[");
      for (size_t i = 0; i < v.set.size(); ++i) {
        if (i > 0) out->append(", ");
        out->append(v.set[i]);
      }
      out->append("]");
      break;
    }
  }
}

// An unnamed component prints only its class, as in "object TPanel", and the parser reads that
// back with an empty name.
void PutTextComponent(std::string* out, const SeStreamComponent& c, const std::string& indent) {
  out->append(indent);
  out->append("object ");
  if (!c.name.empty()) {
    out->append(c.name);
    out->append(": ");
  }
  out->append(c.class_name);
  out->append("\n");
  const std::string inner = indent + "  ";
  for (const auto& p : c.properties) {
    out->append(inner);
    out->append(p.name);
    out->append(" = ");
    PutTextValue(out, p.value, inner);
    out->append("\n");
  }
  // Children always follow all properties here, even though the parser also accepts the two mixed
  // together.
  for (const auto& child : c.children) PutTextComponent(out, child, inner);
  out->append(indent);
  out->append("end\n");
}

// ---- Text reading -----------------------------------------------------------------

enum class Tok { kEnd, kSymbol, kIdent, kInteger, kString };

// Holds one token of lookahead: tok_, token_ and integer_ describe the current token, and each
// method consumes what it uses by calling Next.
class TextParser {
 public:
  // Reading the first token in the constructor lets Component test it at once.
  explicit TextParser(std::string_view text) : text_(text) { Next(); }

  SeStreamComponent Component(int depth) {
    if (depth > kSeMaxComponentDepth) Fail();
    // "inherited" and "inline" are read like "object"; which of the three words was used is not
    // kept.
    if (!IsIdent("object") && !IsIdent("inherited") && !IsIdent("inline")) Fail();
    Next();
    SeStreamComponent c;
    // A first identifier followed by ':' is the name and otherwise it is the class: "object
    // Panel1: TPanel" against "object TPanel".
    std::string first = TakeIdent();
    if (IsSymbol(':')) {
      Next();
      c.name = std::move(first);
      c.class_name = TakeIdent();
    } else {
      c.class_name = std::move(first);
    }
    c.properties.reserve(kPropertiesReserved);
    // Properties and child objects may come in any order until "end". If the text ends first,
    // TakeIdent fails, because kEnd is no identifier.
    while (!IsIdent("end")) {
      if (IsIdent("object") || IsIdent("inherited") || IsIdent("inline")) {
        c.children.push_back(Component(depth + 1));
        continue;
      }
      SeStreamProperty& p = c.properties.emplace_back();
      p.name = TakeIdent();
      if (!IsSymbol('=')) Fail();
      Next();
      p.value = Value();
    }
    Next();
    return c;
  }

  bool AtEnd() const { return tok_ == Tok::kEnd; }

 private:
  [[noreturn]] void Fail() const {
    throw ESkinError("Invalid component text at line " + std::to_string(line_));
  }

  bool IsIdent(std::string_view word) const {
    return tok_ == Tok::kIdent && SameTextIgnoringCase(token_, word);
  }
  // A symbol token always holds exactly one character, so token_[0] is the symbol.
  bool IsSymbol(char c) const { return tok_ == Tok::kSymbol && token_[0] == c; }

  std::string TakeIdent() {
    if (tok_ != Tok::kIdent) Fail();
    std::string s = token_;
    Next();
    return s;
  }

  SeStreamValue Value() {
    switch (tok_) {
      case Tok::kInteger: {
        SeStreamValue v = SeStreamValue::Int(integer_);
        Next();
        return v;
      }
      case Tok::kString: {
        std::string s = token_;
        Next();
        // Pieces of one string joined with +.
        while (IsSymbol('+')) {
          Next();
          if (tok_ != Tok::kString) Fail();
          s += token_;
          Next();
        }
        return SeStreamValue::String(std::move(s));  // the writer picks the width
      }
      case Tok::kIdent: {
        std::string s = TakeIdent();
        // True and False become booleans, so an identifier spelled that way cannot be kept as
        // vaIdent.
        if (SameTextIgnoringCase(s, "true")) return SeStreamValue::Bool(true);
        if (SameTextIgnoringCase(s, "false")) return SeStreamValue::Bool(false);
        // The limit of 255 matches PutShort, so every identifier that is parsed can also be
        // written in binary.
        if (s.size() > 255) Fail();
        return SeStreamValue::Ident(std::move(s));
      }
      case Tok::kSymbol:
        if (IsSymbol('[')) {
          Next();
          SeStreamValue v = SeStreamValue::Set({});
          // The members must be separated by commas. "[]" and "[a,]" are both accepted, because
          // after a comma the loop sees ']' and stops.
          while (!IsSymbol(']')) {
            std::string member = TakeIdent();
            if (member.size() > 255) Fail();
            v.set.push_back(std::move(member));
            if (IsSymbol(',')) {
              Next();
            } else if (!IsSymbol(']')) {
              Fail();
            }
          }
          Next();
          return v;
        }
        if (IsSymbol('{')) return Binary();
        break;
      default: break;
    }
    // Reached for any token that cannot start a value; Fail never returns, so no return statement
    // follows.
    Fail();
  }

  // Hexadecimal digits up to the closing brace, read straight from the text. Whole
  // pairs of digits (nearly all of them) are decoded two at a time by table; a digit
  // pair split by white space still makes one byte.
  SeStreamValue Binary() {
    // Works directly on the raw text from pos_, which Next left just past the '{'.
    const size_t close = text_.find('}', pos_);
    if (close == std::string_view::npos) Fail();
    // Each byte needs at least two characters, so half the span is an upper bound; the string is
    // trimmed to the bytes actually written at the end.
    std::string bytes((close - pos_) / 2, '\0');
    char* out = bytes.data();
    const char* p = text_.data() + pos_;
    const char* const end = text_.data() + close;
    const int16_t* const pairs = HexPairs();
    // The high nibble still waiting for its partner, or -1 when none is pending.
    int high = -1;
    while (p < end) {
      if (high < 0) {
        // A line of whole pairs in one tight loop, up to the first other character.
        while (end - p >= 2) {
          // A pair that is not two hex digits, such as a digit followed by a line break, ends the
          // fast loop and falls through to the loop that reads one character at a time.
          const int v = pairs[static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8];
          if (v < 0) break;
          *out++ = static_cast<char>(v);
          p += 2;
        }
        if (p >= end) break;
      }
      const char ch = *p++;
      const int digit = kHexValue[static_cast<uint8_t>(ch)];
      // A non-digit must be white space. Newlines still advance line_, so later errors report the
      // right line, and "A B" still gives the byte 0xAB.
      if (digit < 0) {
        if (ch == '\n') ++line_;
        if (!IsSpace(ch)) Fail();
        continue;
      }
      if (high < 0) {
        high = digit;
      } else {
        *out++ = static_cast<char>((high << 4) | digit);
        high = -1;
      }
    }
    // An odd number of digits leaves half a byte, which is refused.
    if (high >= 0) Fail();
    // Moves the cursor past the brace so that Next reads the token after the value.
    pos_ = close + 1;  // past the closing brace
    bytes.resize(static_cast<size_t>(out - bytes.data()));
    Next();
    return SeStreamValue::Binary(std::move(bytes));
  }

  void Next() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
    token_.clear();
    if (pos_ >= text_.size()) {
      tok_ = Tok::kEnd;
      return;
    }
    const char ch = text_[pos_];
    // Identifiers may contain dots, so a dotted name such as "Font.Height" is one token.
    if (IsAlpha(ch) || ch == '_') {
      tok_ = Tok::kIdent;
      const size_t start = pos_;
      while (pos_ < text_.size() &&
             (IsAlpha(text_[pos_]) || IsDigit(text_[pos_]) || text_[pos_] == '_' ||
              text_[pos_] == '.')) {
        ++pos_;
      }
      token_.assign(text_.data() + start, pos_ - start);
      return;
    }
    // A '-' or '$' starts an integer even without digits after it; ReadInteger then fails because
    // it reads none.
    if (IsDigit(ch) || ch == '-' || ch == '$') {
      tok_ = Tok::kInteger;
      ReadInteger();
      return;
    }
    if (ch == '\'' || ch == '#') {
      tok_ = Tok::kString;
      ReadString();
      return;
    }
    // Any other character is a one-character symbol.
    tok_ = Tok::kSymbol;
    token_.push_back(ch);
    ++pos_;
  }

  // The value accumulates in 64 bits and is capped at 0xFFFFFFFF after each digit. Unsigned hex
  // wraps into int32, so $FFFFFFFF is -1, while decimal and negative values must fit int32:
  // -$80000000 is accepted and 2147483648 fails.
  void ReadInteger() {
    bool negative = false;
    if (text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    int base = 10;
    if (pos_ < text_.size() && text_[pos_] == '$') {
      base = 16;
      ++pos_;
    }
    int64_t v = 0;
    size_t digits = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (base == 16 && c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else if (base == 16 && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else {
        break;
      }
      v = v * base + d;
      if (v > 0xFFFFFFFFLL) Fail();
      ++digits;
      ++pos_;
    }
    if (digits == 0) Fail();
    if (base == 16 && !negative) {
      integer_ = static_cast<int32_t>(static_cast<uint32_t>(v));
      return;
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
      Fail();
    }
    integer_ = static_cast<int32_t>(v);
  }

  // Quoted runs ('' for a quote) and #nnn characters, adjacent pieces joined.
  void ReadString() {
    while (pos_ < text_.size()) {
      if (text_[pos_] == '\'') {
        ++pos_;
        for (;;) {
          // The run up to the next quote is taken whole; a line end inside is an error.
          size_t run = pos_;
          while (run < text_.size() && text_[run] != '\'' && text_[run] != '\n') ++run;
          // The whole run up to the quote or line end is appended at once.
          token_.append(text_.data() + pos_, run - pos_);
          pos_ = run;
          // A quote left open until the end of the line or of the text fails.
          if (pos_ >= text_.size() || text_[pos_] == '\n') Fail();
          ++pos_;  // the quote
          // A doubled quote keeps the string going: 'It''s' reads as It's.
          if (pos_ < text_.size() && text_[pos_] == '\'') {
            token_.push_back('\'');
            ++pos_;
            continue;
          }
          break;
        }
      } else if (text_[pos_] == '#') {
        ++pos_;
        int v = 0;
        size_t digits = 0;
        while (pos_ < text_.size() && IsDigit(text_[pos_])) {
          v = v * 10 + (text_[pos_++] - '0');
          if (v > 0xFFFF) Fail();
          ++digits;
        }
        if (digits == 0) Fail();
        if (v < 0x80) {
          token_.push_back(static_cast<char>(v));
        } else if (v < 0x100) {
          token_.push_back(static_cast<char>(static_cast<unsigned char>(v)));
        } else {
          // A wide character: kept as UTF-8.
          if (v < 0x800) {
            token_.push_back(static_cast<char>(0xC0 | (v >> 6)));
          } else {
            token_.push_back(static_cast<char>(0xE0 | (v >> 12)));
            token_.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
          }
          token_.push_back(static_cast<char>(0x80 | (v & 0x3F)));
        }
      } else {
        // Any other character, white space included, ends the token, so the pieces of one string
        // must touch.
        break;
      }
    }
  }

  // A view only, so the text must outlive the parser.
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  Tok tok_ = Tok::kEnd;
  std::string token_;
  // Meaningful only while tok_ is kInteger.
  int32_t integer_ = 0;
};

}  // namespace

SeStreamComponent ReadComponentBinary(std::string_view bytes) {
  // Reads the signature and then exactly one component; any bytes after its closing zero are not
  // examined.
  BinaryReader reader(bytes);
  reader.Signature();
  return reader.Component(0);
}

std::string WriteComponentBinary(const SeStreamComponent& component) {
  // The output starts with the signature, as ReadComponentBinary expects.
  std::string out = kSignature;
  PutComponent(&out, component);
  return out;
}

SeStreamComponent ReadComponentText(std::string_view text) {
  TextParser parser(text);
  // Reads one object; anything after its "end" is not checked.
  SeStreamComponent c = parser.Component(0);
  return c;
}

std::vector<SeStreamComponent> ReadComponentTextList(std::string_view text) {
  TextParser parser(text);
  std::vector<SeStreamComponent> list;
  while (!parser.AtEnd()) list.push_back(parser.Component(0));
  return list;
}

std::string WriteComponentText(const SeStreamComponent& component) {
  std::string out;
  PutTextComponent(&out, component, "");
  return out;
}

std::string ComponentTextToBinary(std::string_view text) {
  // Both conversions keep the tree but not its exact encoding: integers and strings are re-encoded
  // at their smallest form, and filer flags are dropped.
  return WriteComponentBinary(ReadComponentText(text));
}

std::string ComponentBinaryToText(std::string_view bytes) {
  return WriteComponentText(ReadComponentBinary(bytes));
}
