/*
 * Converts between QString and cp1252 bytes one character at a time through the Cp1252Table.h
 * lookups; ToCp1252 walks UCS-4 code points, so a surrogate pair is one character and one byte.
 */
#include "protocol/text/Cp1252.h"

#include <QList>

#include "protocol/wire/Cp1252Table.h"

namespace kv {

std::string ToCp1252(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (const uint c : text.toUcs4()) out.push_back(Cp1252FromUcs(static_cast<char32_t>(c)));
  return out;
}

QString FromCp1252(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char b : bytes) out.append(QChar(Cp1252ToUcs(static_cast<std::uint8_t>(b))));
  return out;
}

}  // namespace kv
