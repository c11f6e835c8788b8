#pragma once
// Small pieces of text handling that rooms share without including each other: the letter case
// that nicknames and passwords are compared in, and a whole decimal number within bounds.
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

namespace kv {

// a..z to A..Z; every other byte, accented letters included, stays.
inline std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Whether text is a whole decimal number from lo to hi (then in out; otherwise out is kept).
// No sign but '-', no blank, no trailing byte.
template <class T>
bool TakeNumber(std::string_view text, T lo, T hi, T& out) {
  T v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace kv
