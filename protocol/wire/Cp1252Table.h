#pragma once
// The cp1252 code page, byte by byte: the wire, the files and the logic of both programs hold
// cp1252 bytes. Bytes 0x00..0x7F and 0xA0..0xFF are the Latin-1 characters of the same number;
// 0x80..0x9F hold the typographic extras (euro sign, quotes, dashes, ...), five of them unused.
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// The character of byte b; the five unused bytes map to the control characters of their number.
char16_t Cp1252ToUcs(std::uint8_t b);
// The byte of character c, the five unused control characters included; '?' for any character
// that cp1252 cannot hold.
char Cp1252FromUcs(char32_t c);
// The bytes as UTF-8 text, each byte one character.
std::string Cp1252ToUtf8(std::string_view bytes);

}  // namespace kv
