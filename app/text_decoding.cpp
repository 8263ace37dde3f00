#include "app/text_decoding.h"

#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>

namespace {

// Decodes all of bytes with the named encoding; false when any byte is invalid in it.
bool DecodeStrictly(QStringDecoder::Encoding encoding, const std::string& bytes, QString* out) {
  QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
  *out = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !decoder.hasError();
}

bool DecodeStrictly(const char* encoding, const std::string& bytes, QString* out) {
  QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
  if (!decoder.isValid()) return false;
  *out = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !decoder.hasError();
}

std::string Escaped(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\t' || (u >= 0x20 && u < 0x7F) || u > 0x9F) {
      shown.append(c);
    } else if (u == u'\r') {
      shown.append(QStringLiteral("\\r"));
    } else if (u == u'\n') {
      shown.append(QStringLiteral("\\n"));
    } else {
      char code[8];
      std::snprintf(code, sizeof code, u <= 0x7F ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(u));
      shown.append(QString::fromLatin1(code));
    }
  }
  return shown.toStdString();
}

// Printable ASCII and tabs read the same in every encoding here and need no escape:
// the usual machine name is passed on as it is.
bool Plain(const std::string& bytes) {
  for (const char c : bytes) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// bytes decoded by the first encoding that takes all of them, after leaving out at most
// max_cut bytes at the end.
std::string Decode(const std::string& bytes, size_t max_cut) {
  if (Plain(bytes)) return bytes;
  QString text;
  const size_t cuts = std::min(max_cut, bytes.size() - 1);
  for (size_t cut = 0; cut <= cuts; ++cut) {
    if (DecodeStrictly(QStringDecoder::Utf8, bytes.substr(0, bytes.size() - cut), &text)) {
      return Escaped(text);
    }
  }
  for (size_t cut = 0; cut <= cuts; ++cut) {
    if (DecodeStrictly("GB18030", bytes.substr(0, bytes.size() - cut), &text)) {
      return Escaped(text);
    }
  }
  return Escaped(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace

std::string DecodeNetworkText(const std::string& bytes) { return Decode(bytes, 0); }

std::string DecodeNetworkTextStart(const std::string& bytes) { return Decode(bytes, 3); }
