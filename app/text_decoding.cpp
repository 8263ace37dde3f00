#include "app/text_decoding.h"

#include <QString>
#include <QStringDecoder>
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

}  // namespace

std::string DecodeNetworkText(const std::string& bytes) {
  // Printable ASCII and tabs read the same in every encoding here and need no escape:
  // the usual machine name is passed on as it is.
  bool plain = true;
  for (const char c : bytes) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) {
      plain = false;
      break;
    }
  }
  if (plain) return bytes;
  QString text;
  if (!DecodeStrictly(QStringDecoder::Utf8, bytes, &text) &&
      !DecodeStrictly("GB18030", bytes, &text)) {
    text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }
  return Escaped(text);
}
