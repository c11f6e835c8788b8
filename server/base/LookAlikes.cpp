/*
 * Maps each byte, or each two-byte UTF-8 Latin-1 letter, of a nickname to one comparison byte and
 * drops blanks, so spellings that look alike compare equal.
 */
#include "server/base/LookAlikes.h"

namespace kv {

std::string FoldForLookAlikes(std::string_view nick) {
  // À..ÿ (0xC0..0xFF) without their accents; 0 for the two that are no letters.
  static constexpr char kBase[] =
      "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUYTSAAAAAAACEEEEIIIIDNOOOOO\0OUUUUYTY";
  std::string out;
  for (std::size_t i = 0; i < nick.size(); ++i) {
    auto b = static_cast<unsigned char>(nick[i]);
    // C3 xx becomes its Latin-1 byte: C3 A1 gives 0xC0 | 0x21 = 0xE1; C2 A0 becomes 0xA0 and is
    // dropped below.
    if (b == 0xC3 && i + 1 < nick.size() &&
        (static_cast<unsigned char>(nick[i + 1]) & 0xC0) == 0x80)
      b = static_cast<unsigned char>(0xC0 | (static_cast<unsigned char>(nick[++i]) & 0x3F));
    else if (b == 0xC2 && i + 1 < nick.size() && static_cast<unsigned char>(nick[i + 1]) == 0xA0)
      b = static_cast<unsigned char>(nick[++i]);
    if (b == ' ' || b == 0xA0 || b == '\t') continue;  // spaces say nothing here
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
    if (b >= 0xC0 && kBase[b - 0xC0] != 0) b = static_cast<unsigned char>(kBase[b - 0xC0]);
    out += static_cast<char>(b);
  }
  return out;
}

}  // namespace kv
