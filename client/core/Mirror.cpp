/*
 * Writes decoded tick messages into the private TWorldState. Each Apply lands only the first
 * `fields` fields, in wire order. A message's field 1 is its key (slot or bullet index), except
 * for "bls:" and "mst:". So a later field lands only when fields exceeds its position. A key
 * outside the arrays rejects the whole message without change. ForgetScores clears only the score
 * and match figures, leaving tanks, bullets and crates. MarkPresent sets presence ahead of any
 * "tnk:".
 */
#include "client/core/Mirror.h"

namespace kv {

namespace {

bool ValidSlot(int n) {
  return n >= 1 && n <= kSlots;
}

}  // namespace

bool TWorldMirror::Apply(const TTnkMessage& m, int fields) {
  // With no field read there is no slot to check, so nothing changes and the message is not
  // counted as naming a bad slot.
  if (fields < 1) return true;
  if (!ValidSlot(m.slot)) return false;
  TTankView& t = state_.tankViews[static_cast<std::size_t>(m.slot)];
  // The eight-bit fields keep the low bits of what came.
  if (fields > 1) t.present = static_cast<std::uint8_t>(m.present);
  if (fields > 2) t.x = m.x;
  if (fields > 3) t.y = m.y;
  if (fields > 4) t.throttle = m.throttle;
  if (fields > 5) t.hullAngle = static_cast<std::uint8_t>(m.hullAngle);
  if (fields > 6) t.turretAngle = static_cast<std::uint8_t>(m.turretAngle);
  if (fields > 7) t.ammo = m.ammo;
  return true;
}

bool TWorldMirror::Apply(const TTroMessage& m, int fields) {
  if (fields < 1) return true;
  const int bullet = m.Bullet();
  // Bullet() derives the record index from the message; kNoBullet means it names no record, so the
  // message is rejected.
  if (bullet == kNoBullet) return false;
  TBulletView& b = state_.bulletViews[static_cast<std::size_t>(bullet)];
  if (fields > 1) b.x = m.x;
  if (fields > 2) b.y = m.y;
  if (fields > 3) b.life = m.life;
  return true;
}

void TWorldMirror::Apply(const TBlsMessage& m, int fields) {
  // The fields alternate x and y of crates in order. An even k writes crate k/2's x and an odd k
  // its y. For example, fields 3 sets crate 0's x and y and crate 1's x. Anything past 2 * kCrates
  // is ignored.
  for (int k = 0; k < fields && k < 2 * kCrates; ++k) {
    TCratePosition& c = state_.cratePositions[static_cast<std::size_t>(k / 2)];
    (k % 2 == 0 ? c.x : c.y) = m.xy[static_cast<std::size_t>(k)];
  }
}

bool TWorldMirror::Apply(const TPtsMessage& m, int fields) {
  if (fields < 1) return true;
  if (!ValidSlot(m.slot)) return false;
  TSlotScore& s = state_.scores[static_cast<std::size_t>(m.slot)];
  // Known is set only when points actually arrived. A "pts:" carrying just the slot keeps the slot
  // unknown.
  if (fields > 1) {
    s.known = true;
    s.points = m.points;
  }
  if (fields > 2) s.given = m.given;
  if (fields > 3) s.taken = m.taken;
  return true;
}

void TWorldMirror::Apply(const TMstMessage& m, int fields) {
  // "mst:" has no slot key: its first field is the round, so one read field already makes the
  // match known.
  if (fields < 1) return;
  TMatchView& s = state_.match;
  s.known = true;
  s.round = m.round;
  if (fields > 1) s.hits = m.hits;
  if (fields > 2) s.rounds = m.rounds;
}

bool TWorldMirror::Apply(const TMscMessage& m, int fields) {
  if (fields < 1) return true;
  if (!ValidSlot(m.slot)) return false;
  TSlotMatch& s = state_.matchScores[static_cast<std::size_t>(m.slot)];
  // As with "pts:", rounds must have arrived before the slot's match figures count as known.
  if (fields > 1) {
    s.known = true;
    s.rounds = m.rounds;
  }
  if (fields > 2) s.given = m.given;
  if (fields > 3) s.taken = m.taken;
  if (fields > 4) s.gained = m.gained;
  return true;
}

void TWorldMirror::ForgetScores() {
  state_.scores.fill(TSlotScore{});
  state_.match = TMatchView{};
  state_.matchScores.fill(TSlotMatch{});
}

void TWorldMirror::MarkPresent(int slot) {
  // An out-of-range slot is ignored without any signal.
  if (ValidSlot(slot)) state_.tankViews[static_cast<std::size_t>(slot)].present = 1;
}

}  // namespace kv
