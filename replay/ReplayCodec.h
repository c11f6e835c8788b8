#pragma once
// The bytes of a piece's content before compression. Numbers are LEB128 varints (signed ones
// zigzag-encoded first), text a varint length and its bytes:
//
//   header    version, server name, battlefield CRC-32 (4 bytes LE), start wall ms, match hits,
//             match rounds, bot level, battle seed, bot seed, then per slot 1..4: present, seat
//   keyframe  tick, clock ms, per slot 1..4: tank, per record 0..39: bullet, per crate 0..4:
//             x y, per slot 1..4: seat, round (winner, won at ms, round, match winner, matches),
//             per slot 1..4: match figures (rounds won, given, taken, gained), generator (seed,
//             draws)
//   ticks     first tick, count, then per tick: clock ms (the first absolute, the others the
//             difference from the tick before), input count, inputs, message bytes
//   index     count, then per piece: kind byte, offset (difference from the one before), first
//             tick (difference from the one before)
//
//   tank      present, x, y, throttle, dx, dy, ammo, hit counter, hull angle, turret angle
//   bullet    x, y, dx, dy, life
//   seat      bot (0/1), nick, points, given, taken
//   input     kind byte, slot byte, then key: code (text); takeSlot: nick, bot, points, rounds;
//             seatAt: x, y, hull angle, turret angle, ammo
//
// Every decoder reads within its bytes only and throws TReplayError on anything it cannot take:
// a number that runs past the end or beyond its type, a length longer than what is left, an
// unknown kind, a slot out of range, bytes left over.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "replay/Replay.h"

namespace kv::replay {

class TReplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One entry of the index: a piece's kind, where it starts in the file, its first tick.
struct TIndexEntry {
  char kind = 0;
  std::uint64_t offset = 0;
  std::uint32_t tick = 0;
  bool operator==(const TIndexEntry&) const = default;
};

std::string EncodeHeader(const THeader& h);
THeader DecodeHeader(std::string_view bytes);
std::string EncodeKeyframe(const TKeyframe& k);
TKeyframe DecodeKeyframe(std::string_view bytes);
// Ticks must follow each other (tick numbers one apart).
std::string EncodeTicks(const std::vector<TTickRecord>& ticks);
std::vector<TTickRecord> DecodeTicks(std::string_view bytes);
std::string EncodeIndex(const std::vector<TIndexEntry>& entries);
std::vector<TIndexEntry> DecodeIndex(std::string_view bytes);

}  // namespace kv::replay
