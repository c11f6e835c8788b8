#pragma once
// The client's copy of the world, fed by the server's tick messages. TWorldState is the picture
// of the world that drawing reads; TWorldMirror keeps one privately and changes it only through
// typed updates from decoded messages. Free of Qt.
#include <array>
#include <cstdint>

#include "protocol/wire/GameRules.h"
#include "protocol/wire/ServerMessage.h"

namespace kv {

struct TTankView {
  std::uint8_t present = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t throttle = 0;
  std::int32_t ammo = 0;
  std::uint8_t hullAngle = 0;
  std::uint8_t turretAngle = 0;
};

// One bullet record; "tro:" names record i by index 5 * i (TTroMessage::Bullet()).
struct TBulletView {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t life = 0;  // > 1 bullet, 1 explosion, <= 0 nothing
};

struct TCratePosition {
  std::int32_t x = 0;  // <= 0: not drawn
  std::int32_t y = 0;
};

// A slot's figures as the last "pts:" for it told them; unknown until one comes (a server that
// knows only the original messages never sends any).
struct TSlotScore {
  bool known = false;
  std::int32_t points = 0;  // the holder's career points
  std::int32_t given = 0;   // hits given since the holder took the slot (or the round began)
  std::int32_t taken = 0;
  bool operator==(const TSlotScore&) const = default;
};

// The match in play as the last "mst:" told it; unknown outside a match (and from a server that
// plays none).
struct TMatchView {
  bool known = false;
  std::int32_t round = 0;   // the round in play, from 1
  std::int32_t hits = 0;    // hits that win a round
  std::int32_t rounds = 0;  // rounds that win the match
  bool operator==(const TMatchView&) const = default;
};

// A slot's figures over the match as the last "msc:" for it told them.
struct TSlotMatch {
  bool known = false;
  std::int32_t rounds = 0;  // rounds won
  std::int32_t given = 0;   // hits given and taken over the match's rounds
  std::int32_t taken = 0;
  std::int32_t gained = 0;  // career points gained in the match
  bool operator==(const TSlotMatch&) const = default;
};

struct TWorldState {
  std::array<TTankView, kSlots + 1> tankViews{};  // [1..4]; [0] unused
  std::array<TBulletView, kBullets> bulletViews{};
  std::array<TCratePosition, kCrates> cratePositions{};  // crate 1..5 at [0..4]
  std::array<TSlotScore, kSlots + 1> scores{};           // [1..4]; [0] unused
  TMatchView match;
  std::array<TSlotMatch, kSlots + 1> matchScores{};  // [1..4]; [0] unused
};

// The tank the view follows: the own tank, or while watching the tank chosen to watch (watched,
// 0 for none) or else slot 1; its present flag does not matter.
inline int CameraSlot(int ownSlot, int watched = 0) {
  if (ownSlot >= 1 && ownSlot <= kSlots) return ownSlot;
  return watched >= 1 && watched <= kSlots ? watched : 1;
}

class TWorldMirror {
 public:
  // At start-up no tank is present and every bullet integer is 0.
  const TWorldState& State() const { return state_; }
  const TTankView& Tank(int slot) const { return state_.tankViews[static_cast<std::size_t>(slot)]; }

  // The fields of a message that were read (decoded.fields) land, in order; a field after a bad
  // one keeps its old value. False when the message names a slot or bullet index outside the
  // mirror (nothing changes then), true otherwise, also when its first field was bad.
  bool Apply(const TTnkMessage& m, int fields);
  bool Apply(const TTroMessage& m, int fields);
  void Apply(const TBlsMessage& m, int fields);
  // "pts:": the figures read land and the slot's figures are known from then on.
  bool Apply(const TPtsMessage& m, int fields);
  // "mst:" and "msc:": the match's state and a slot's match figures, as "pts:" lands.
  void Apply(const TMstMessage& m, int fields);
  bool Apply(const TMscMessage& m, int fields);
  // The game is over for this client (or its server restarted): no slot's figures are known,
  // nor the match's.
  void ForgetScores();
  // The player got tank slot (1..4): it is present until a "tnk:" says otherwise.
  void MarkPresent(int slot);

 private:
  TWorldState state_;
};

}  // namespace kv
