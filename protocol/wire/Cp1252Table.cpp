/*
 * Converts between cp1252 bytes and Unicode characters through one table covering only the bytes
 * 0x80..0x9F. Every other byte stands for the character of the same number, and the UTF-8
 * conversion is built on the byte-to-character mapping.
 */
#include "protocol/wire/Cp1252Table.h"

#include <array>
#include <cstddef>

namespace kv {
namespace {

// 0x80..0x9F; 0 marks the five bytes cp1252 leaves unused.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

}  // namespace

char16_t Cp1252ToUcs(std::uint8_t b) {
  const char16_t high = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : 0;
  // A zero table entry falls back to the byte itself, so the unused bytes and all bytes outside
  // 0x80..0x9F become the character of their own number.
  return high != 0 ? high : static_cast<char16_t>(b);
}

char Cp1252FromUcs(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  // The five unused bytes come back as the control characters of their number.
  if (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] == 0) return static_cast<char>(c);
  // A linear search over the 32 entries. A character in 0x80..0x9F whose byte holds a table
  // character finds no match here and becomes '?'.
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] != 0 && kHigh[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // Each byte yields at most three UTF-8 bytes, so twice the input size is only a first guess.
  out.reserve(bytes.size() * 2);
  for (const char b : bytes) {
    const char16_t c = Cp1252ToUcs(static_cast<std::uint8_t>(b));
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace kv
