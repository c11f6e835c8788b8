/*
 * Tests how tanks respond to key codes through BattleFixture: hull and turret turns through a
 * sixteen-step heading table, throttle limits, muzzle positions, which bullet record a shot takes,
 * and that bad codes or slots change nothing. Each test resets the field with Set, applies
 * three-letter codes with ApplyKey, then reads tanks and bullets back through s.
 */
#include <gtest/gtest.h>

#include "tests/server/BattleFixture.h"

namespace kv {
namespace {

using Tanks = BattleFixture;

// Each "kdr" adds 16 to the hull angle; after sixteen presses 16 * 16 = 256 wraps back to 0, with
// the step back at (0, -3).
TEST_F(Tanks, SixteenRightTurnsWalkTheHeadingTableAndComeBackToZero) {
  struct Step {
    int dx, dy;
  };
  // hull angle 16 * i
  const Step expected[16] = {{0, -3}, {1, -3},  {2, -2},  {3, -1}, {3, 0},  {3, 1},
                             {2, 2},  {1, 3},   {0, 3},   {-1, 3}, {-2, 2}, {-3, 1},
                             {-3, 0}, {-3, -1}, {-2, -2}, {-1, -3}};
  const TTank& t = s.Tank(3);
  s.SetStep(3);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i * 16);
    EXPECT_EQ(t.hullAngle, i * 16);
    EXPECT_EQ(t.turretAngle, i * 16);  // the hull carries the turret along
    EXPECT_EQ(t.dx, expected[i].dx);
    EXPECT_EQ(t.dy, expected[i].dy);
    // ASSERT ends the loop at once if the code is ever rejected, so later rows are not checked
    // against a stale tank.
    ASSERT_TRUE(s.ApplyKey("kdr", 3));
  }
  EXPECT_EQ(t.hullAngle, 0);
  EXPECT_EQ(t.turretAngle, 0);
  EXPECT_EQ(t.dx, 0);
  EXPECT_EQ(t.dy, -3);
}

TEST_F(Tanks, KeyCommandsOnOneTank) {
  struct Case {
    const char* keys;  // three-letter codes back to back
    int hull, turret, dx, dy, throttle;
  };
  // Angles wrap modulo 256: one "kes" from 0 gives 0 - 16 = 240 and two give 224. "kdrkte" turns
  // hull and turret to 16, then brings only the turret back to 0.
  const Case cases[] = {
      {"kes", 240, 240, -1, -3, 0},       // wraps below 0
      {"keskes", 224, 224, -2, -2, 0},    //
      {"ktr", 0, 16, 0, -3, 0},           // turret alone: step and hull untouched
      {"kte", 0, 240, 0, -3, 0},          //
      {"kdrkte", 16, 0, 1, -3, 0},        // hull keeps its heading when the turret turns back
      {"kupkup", 0, 0, 0, -3, 1},         // at most 1
      {"kupkdwkdwkdw", 0, 0, 0, -3, -1},  // at least -1
      {"kdwkup", 0, 0, 0, -3, 0},         //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Each case starts from a default tank 2, so no case inherits another's angles or throttle.
    Set([](TField& f) { f.tanks[2] = TTank{}; });
    const TTank& t = s.Tank(2);
    s.SetStep(2);
    const std::string keys = c.keys;
    for (std::size_t i = 0; i < keys.size(); i += 3) ASSERT_TRUE(s.ApplyKey(keys.substr(i, 3), 2));
    EXPECT_EQ(t.hullAngle, c.hull);
    EXPECT_EQ(t.turretAngle, c.turret);
    EXPECT_EQ(t.dx, c.dx);
    EXPECT_EQ(t.dy, c.dy);
    EXPECT_EQ(t.throttle, c.throttle);
  }
}

// ox and oy are the bullet's start relative to the tank at (1000, 1000), and dx and dy its step.
// Angle 0 starts 38 above the tank, while angle 128 starts 40 below it.
TEST_F(Tanks, SixteenMuzzlesFromTankTwoAtThousandThousand) {
  struct Muzzle {
    int ox, oy, dx, dy;
  };
  // turret angle 16 * i; not mirror images of each other
  const Muzzle expected[16] = {
      {0, -38, 0, -8}, {15, -34, 3, -8},   {28, -27, 6, -6},   {35, -15, 8, -3},
      {38, 0, 8, 0},   {35, 14, 8, 3},     {27, 27, 6, 6},     {15, 35, 3, 8},
      {0, 40, 0, 8},   {-15, 36, -3, 8},   {-26, 28, -6, 6},   {-34, 15, -8, 3},
      {-38, 0, -8, 0}, {-33, -14, -8, -3}, {-27, -27, -6, -6}, {-14, -35, -3, -8},
  };
  const TTank& t = s.Tank(2);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i * 16);
    Set([i](TField& f) {
      TTank& tank = f.tanks[2];
      tank.x = 1000;
      tank.y = 1000;
      tank.hullAngle = 64;  // the hull plays no part
      tank.turretAngle = static_cast<std::uint8_t>(i * 16);
      tank.ammo = 7;
      // Record 10 is cleared before each shot so tank 2's first free record is 10 again.
      f.bullets[10] = TBullet{};
    });
    ASSERT_TRUE(s.ApplyKey("ksp", 2));
    const TBullet& b = s.Bullet(10);
    EXPECT_EQ(b.x, 1000 + expected[i].ox);
    EXPECT_EQ(b.y, 1000 + expected[i].oy);
    EXPECT_EQ(b.dx, expected[i].dx);
    EXPECT_EQ(b.dy, expected[i].dy);
    EXPECT_EQ(b.life, 50);
    EXPECT_EQ(t.ammo, 6);
  }
}

// As the cases show, tank 3 owns records 20..29. A shot takes the lowest one whose life is 0, and
// only when ammo is above 0.
TEST_F(Tanks, FiringTakesTheLowestFreeOfTheTanksOwnTenRecords) {
  struct Case {
    const char* name;
    int ammo;
    std::vector<int> busy;  // records in flight before the shot
    int expectedRecord;     // -1: no shot
  };
  const Case cases[] = {
      {"no ammo", 0, {}, -1},
      {"negative ammo", -2, {}, -1},
      {"first free", 3, {}, 20},
      {"lowest free behind busy ones", 3, {20, 21, 23}, 22},
      {"last record", 1, {20, 21, 22, 23, 24, 25, 26, 27, 28}, 29},
      {"all ten in flight", 3, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set([&](TField& f) {
      f.bullets = {};
      // Busy records get life 17, which a new shot (50) and a free record (0) can never have.
      for (int b : c.busy) f.bullets[b].life = 17;
      f.tanks[3].ammo = c.ammo;
    });
    const TTank& t = s.Tank(3);
    ASSERT_TRUE(s.ApplyKey("ksp", 3));
    for (int b = 0; b < kBullets; ++b) {
      const bool busyBefore = std::find(c.busy.begin(), c.busy.end(), b) != c.busy.end();
      EXPECT_EQ(s.Bullet(b).life, b == c.expectedRecord ? 50 : busyBefore ? 17 : 0) << b;
    }
    // Ammo drops by one only when a record was taken.
    EXPECT_EQ(t.ammo, c.expectedRecord >= 0 ? c.ammo - 1 : c.ammo);
  }
}

// Records 0 to kBulletsPerTank - 1 are tank 1's. With all of them busy, its ammo stays at 4 and no
// later record is touched.
TEST_F(Tanks, OtherTanksRecordsAreNeverUsed) {
  // Tank 1's ten are busy; tanks 2's free records stay free.
  Set([](TField& f) {
    for (int b = 0; b < kBulletsPerTank; ++b) f.bullets[b].life = 5;
    f.tanks[1].ammo = 4;
  });
  ASSERT_TRUE(s.ApplyKey("ksp", 1));
  EXPECT_EQ(s.Tank(1).ammo, 4);
  for (int b = kBulletsPerTank; b < kBullets; ++b) EXPECT_EQ(s.Bullet(b).life, 0) << b;
}

TEST_F(Tanks, UnknownCodesAndSlotsOutsideTheTableChangeNothing) {
  Set([](TField& f) {
    for (int n = 1; n <= kSlots; ++n) f.tanks[n].ammo = 9;
  });
  const auto tanksBefore = s.Field().tanks;
  EXPECT_FALSE(s.ApplyKey("kxx", 1));
  EXPECT_FALSE(s.ApplyKey("png", 1));
  // A two-letter code is rejected like an unknown one.
  EXPECT_FALSE(s.ApplyKey("kd", 1));
  for (const char* code : {"kdr", "kes", "ktr", "kte", "kup", "kdw", "ksp"})
    for (int n : {0, 5, -1, 1000000}) EXPECT_TRUE(s.ApplyKey(code, n)) << code << " " << n;
  for (int n = 0; n <= kSlots; ++n) {
    EXPECT_EQ(s.Tank(n).hullAngle, tanksBefore[n].hullAngle);
    EXPECT_EQ(s.Tank(n).turretAngle, tanksBefore[n].turretAngle);
    EXPECT_EQ(s.Tank(n).throttle, tanksBefore[n].throttle);
    EXPECT_EQ(s.Tank(n).ammo, tanksBefore[n].ammo);
  }
  // No record was started by any of the calls above.
  for (const TBullet& b : s.Field().bullets) EXPECT_EQ(b.life, 0);
}

}  // namespace
}  // namespace kv
