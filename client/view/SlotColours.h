#pragma once
// The colour of each tank slot: its radar dot, its own-tank ring, its panel band and nickname.
// Four hues far apart (gold, sky blue, orange red, violet), none of them the radar's green, the
// blood's dark red or the sprites' fuchsia key.
#include <QRgb>
#include <array>

#include "protocol/wire/GameRules.h"

namespace kv {

inline constexpr std::array<QRgb, kSlots + 1> kSlotColours{
    0xFFC0C0C0,  // [0]: no slot
    0xFFFFD400,  // 1 gold
    0xFF1EC8FF,  // 2 sky blue
    0xFFFF5A1E,  // 3 orange red
    0xFFC864FF,  // 4 violet
};

inline QRgb SlotColour(int n) {
  return n >= 1 && n <= kSlots ? kSlotColours[static_cast<std::size_t>(n)] : kSlotColours[0];
}

}  // namespace kv
