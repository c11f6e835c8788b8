// The tank model: heading and muzzle tables, placing, the seven key commands, firing.
#include "server/battle/Battle.h"

#include "protocol/wire/Steps.h"

namespace kv {

// Lists the same seven codes that ApplyKey switches on; the two lists must agree, or a code would
// be accepted by one and refused by the other.
bool IsKeyCode(std::string_view code) {
  return code == "kdr" || code == "ktr" || code == "kes" || code == "kte" || code == "kup" ||
         code == "kdw" || code == "ksp";
}

// Reads the same heading row as SetStep, so a planned move matches the step Tick actually applies.
void HullStep(std::uint8_t hullAngle, int& dx, int& dy) {
  const TStep s = kHeading[StepRow(hullAngle)];
  dx = s.dx;
  dy = s.dy;
}

TShot Muzzle(std::uint8_t turretAngle) {
  const TMuzzle m = kMuzzle[StepRow(turretAngle)];
  return {m.ox, m.oy, m.dx, m.dy};
}

int TBattle::Random(int k) {
  return rng_.Below(k);
}

// Spans x = 400..1640 and y = 200..1840 in steps of 8. x is drawn before y, and Below may take
// more than one draw; a replay places tanks and crates the same way only while this order holds.
void TBattle::RandomGridPosition(std::int32_t& x, std::int32_t& y) {
  x = 400 + 8 * Random(156);
  y = 200 + 8 * Random(206);
}

// Draws for slots 1..4 in turn, x then y each, then for every crate. This fixes how far the
// generator has gone when the battle begins.
void TBattle::Start() {
  for (int n = 1; n <= kSlots; ++n) {
    TTank& t = field_.tanks[n];
    t.present = 0;
    RandomGridPosition(t.x, t.y);
    t.throttle = 0;
    t.hullAngle = 0;
    t.turretAngle = 0;
    t.ammo = 0;
  }
  field_.bullets.fill(TBullet{});
  for (TCrate& c : field_.crates) RandomGridPosition(c.x, c.y);
}

void TBattle::Seat(int n) {
  // The tap hears the seat before the random draws, so replaying the verb draws the same numbers
  // again.
  if (tap_) tap_->Seat(n);
  TTank& t = field_.tanks[n];
  RandomGridPosition(t.x, t.y);
  t.throttle = 0;
  t.hullAngle = 0;
  t.turretAngle = 0;
  // Must follow the hull reset: Tick moves the tank by dx and dy, not by its angle.
  SetStep(n);
  t.ammo = 15;
  t.hitCounter = 5;
}

void TBattle::SeatAt(int n, std::int32_t x, std::int32_t y, std::uint8_t hullAngle,
                     std::uint8_t turretAngle, std::int32_t ammo) {
  TTank& t = field_.tanks[n];
  t.x = x;
  t.y = y;
  t.throttle = 0;
  t.hullAngle = hullAngle;
  t.turretAngle = turretAngle;
  SetStep(n);
  t.ammo = ammo;
  t.hitCounter = 5;
  if (tap_) tap_->SeatAt(n, x, y, hullAngle, turretAngle, ammo);
}

// dx and dy cache the hull's step; any change to hullAngle needs this call, or the tank keeps
// driving along its old heading.
void TBattle::SetStep(int n) {
  TTank& t = field_.tanks[n];
  const TStep s = kHeading[StepRow(t.hullAngle)];
  t.dx = s.dx;
  t.dy = s.dy;
}

void TBattle::SpawnBullet(int n, int b) {
  const TTank& t = field_.tanks[n];
  const TMuzzle m = kMuzzle[StepRow(t.turretAngle)];
  TBullet& bl = field_.bullets[b];
  bl.life = kBulletLife;
  bl.x = t.x + m.ox;
  bl.y = t.y + m.oy;
  bl.dx = m.dx;
  bl.dy = m.dy;
}

bool TBattle::ApplyKey(std::string_view code, int n) {
  enum { kdr, ktr, kes, kte, kup, kdw, ksp, none } key = none;
  if (code == "kdr")
    key = kdr;
  else if (code == "ktr")
    key = ktr;
  else if (code == "kes")
    key = kes;
  else if (code == "kte")
    key = kte;
  else if (code == "kup")
    key = kup;
  else if (code == "kdw")
    key = kdw;
  else if (code == "ksp")
    key = ksp;
  if (key == none) return false;
  // Still a key command, so the result stays true even though no tank is touched.
  if (n < 1 || n > kSlots) return true;  // a key command, but no tank of ours
  if (tap_) tap_->Key(n, code);

  TTank& t = field_.tanks[n];
  switch (key) {
    case kdr:
      // Angles are bytes and wrap: 248 + 16 gives 8. Each press turns one row of 16 units.
      t.hullAngle = static_cast<std::uint8_t>(t.hullAngle + 16);
      t.turretAngle = static_cast<std::uint8_t>(t.turretAngle + 16);
      SetStep(n);
      break;
    case ktr:
      t.turretAngle = static_cast<std::uint8_t>(t.turretAngle + 16);
      break;
    case kes:
      t.hullAngle = static_cast<std::uint8_t>(t.hullAngle - 16);
      SetStep(n);
      t.turretAngle = static_cast<std::uint8_t>(t.turretAngle - 16);
      break;
    case kte:
      t.turretAngle = static_cast<std::uint8_t>(t.turretAngle - 16);
      break;
    case kup:
      // Throttle stays in -1..1: from full forward, kdw only stops the tank, and a second kdw
      // reverses it.
      if (++t.throttle > 1) t.throttle = 1;
      break;
    case kdw:
      if (--t.throttle < -1) t.throttle = -1;
      break;
    case ksp: {
      // Without rounds nothing fires. When all of the tank's bullet records are in flight the key
      // is swallowed too, and no round is spent.
      if (t.ammo <= 0) break;
      // Each tank fires only from its own block of records: with 10 per tank, tank 3 uses 20..29.
      const int first = kBulletsPerTank * (n - 1);
      for (int b = first; b < first + kBulletsPerTank; ++b) {
        if (field_.bullets[b].life <= 0) {
          SpawnBullet(n, b);
          --t.ammo;
          break;
        }
      }
      break;
    }
    case none:
      break;
  }
  return true;
}

}  // namespace kv
