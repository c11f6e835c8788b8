#pragma once
// What a replay holds, as plain values: the header of the file, a keyframe (everything on the
// field and on the scoreboard at one tick), and the record of one tick (what it took in, and the
// messages it sent). docs/replay-format.md gives the bytes; ReplayFile.h writes and reads them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/wire/GameRules.h"

namespace kv::replay {

// The format's version, written in the file's first bytes and in its header.
constexpr std::uint32_t kVersion = 2;
// Ticks between two keyframes: 5 s of 40 ms ticks.
constexpr std::uint32_t kKeyframeTicks = 125;

struct TTankState {
  std::uint8_t present = 0;
  std::int32_t x = 0, y = 0, throttle = 0, dx = 0, dy = 0, ammo = 0, hitCounter = 0;
  std::uint8_t hullAngle = 0, turretAngle = 0;
  bool operator==(const TTankState&) const = default;
};

struct TBulletState {
  std::int32_t x = 0, y = 0, dx = 0, dy = 0, life = 0;
  bool operator==(const TBulletState&) const = default;
};

struct TCrateState {
  std::int32_t x = 0, y = 0;
  bool operator==(const TCrateState&) const = default;
};

// Who holds a slot and its figures (a slot nobody holds keeps the last holder's).
struct TSeatState {
  bool bot = false;
  std::string nick;
  std::int32_t points = 0, given = 0, taken = 0;
  bool operator==(const TSeatState&) const = default;
};

// The battle's generator: its seed and how many numbers it has given since.
struct TDrawState {
  std::uint32_t seed = 0;
  std::uint64_t draws = 0;
  bool operator==(const TDrawState&) const = default;
};

// The round of a match: the slot that won the round now paused (0: a round in play) and when,
// the round in play or just won (1 the first of a match), the slot whose round also won the match
// (0 unless the pause is a won match's), and the matches won since the server started.
struct TRoundState {
  std::int32_t winner = 0;
  std::int64_t wonAtMs = 0;
  std::int32_t round = 1;
  std::int32_t matchWinner = 0;
  std::int32_t matches = 0;
  bool operator==(const TRoundState&) const = default;
};

// A slot's figures over the match so far: rounds won, hits given and taken, career points gained.
struct TMatchSlotState {
  std::int32_t rounds = 0, given = 0, taken = 0, gained = 0;
  bool operator==(const TMatchSlotState&) const = default;
};

// Everything at the start of one tick, before its inputs: enough to show that moment and to
// compute the battle on from it.
struct TKeyframe {
  std::uint32_t tick = 0;
  std::int64_t clockMs = 0;                // the server's steady clock at that tick
  std::array<TTankState, kSlots> tanks{};  // slots 1..4
  std::array<TBulletState, kBullets> bullets{};
  std::array<TCrateState, kCrates> crates{};
  std::array<TSeatState, kSlots> seats{};
  TRoundState round;
  std::array<TMatchSlotState, kSlots> match{};  // slots 1..4
  TDrawState generator;
  bool operator==(const TKeyframe&) const = default;
};

// One thing that changed the battle between two ticks, in the order it happened.
enum class TInputKind : std::uint8_t {
  key = 1,       // a key command (code) on tank slot
  seat = 2,      // a fresh tank for slot: a random place, stopped, facing up, 15 rounds
  occupy = 3,    // slot held from now on
  vacate = 4,    // slot empty from now on
  takeSlot = 5,  // slot's new holder: nick, bot, career points, rounds won; its hits start at 0
  newRound = 6,  // a match's next round: every slot's hits back to 0
  seatAt = 7,    // slot's tank taken back after a restart: at x y, facing hull turret, with ammo
};

struct TInput {
  TInputKind kind = TInputKind::key;
  std::uint8_t slot = 0;    // 1..4 (0 for newRound)
  std::string code;         // key: the three letters
  std::string nick;         // takeSlot
  bool bot = false;         // takeSlot
  std::int32_t points = 0;  // takeSlot
  std::int32_t rounds = 0;  // takeSlot: the rounds won in this match it takes back (0: none)
  std::int32_t x = 0, y = 0, ammo = 0;          // seatAt
  std::uint8_t hullAngle = 0, turretAngle = 0;  // seatAt
  bool operator==(const TInput&) const = default;
};

struct TTickRecord {
  std::uint32_t tick = 0;
  std::int64_t clockMs = 0;
  std::vector<TInput> inputs;  // applied before the tick's step, in order
  // The tick's messages as every player got them, each followed by LF ("tnk:..\n...mtl\n").
  std::string messages;
  bool operator==(const TTickRecord&) const = default;
};

struct THeader {
  std::uint32_t version = kVersion;
  std::string serverName;
  std::uint32_t battlefieldChecksum = 0;  // CRC-32 of the server's "mapa.tbl" table
  std::int64_t startWallMs = 0;           // ms since 1970 at the first tick
  std::int32_t matchHits = 0;             // hits that win a round; 0: endless play
  std::int32_t matchRounds = 0;           // rounds that win a match (1..100)
  std::int32_t botLevel = 0;
  std::uint32_t battleSeed = 0;            // the battle's generator, first seeded
  std::uint32_t botSeed = 0;               // the computer-driven tanks' generator
  std::array<TSeatState, kSlots> seats{};  // who held each slot at the start
  std::array<bool, kSlots> present{};
  bool operator==(const THeader&) const = default;
};

// CRC-32 (the polynomial of zlib and PNG).
std::uint32_t Crc32(const void* data, std::size_t size);

}  // namespace kv::replay
