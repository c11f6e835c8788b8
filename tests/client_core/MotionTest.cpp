#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/Motion.h"
#include "server/battle/Battle.h"

namespace kv {
namespace {

TWorldState WithTank(int slot, std::int32_t x, std::int32_t y, int throttle, int hull) {
  TWorldState w;
  TTankView& t = w.tankViews[static_cast<std::size_t>(slot)];
  t.present = 1;
  t.x = x;
  t.y = y;
  t.throttle = throttle;
  t.hullAngle = static_cast<std::uint8_t>(hull);
  return w;
}

// A tank moves on by its throttle along its heading's step, rounded to the pixel, and stops
// where the server's clamp would stop it; at fraction 1 it stands where the next tick puts it.
TEST(Motion, TanksByThrottleAndHeading) {
  struct TCase {
    int throttle, hull;
    std::int32_t x, y;
    double f;
    std::int32_t wantX, wantY;
  };
  const TCase cases[] = {
      {1, 16, 1000, 1000, 0.25, 1000, 999},   // (1, -3): 0.25 and -0.75
      {1, 16, 1000, 1000, 0.5, 1001, 998},    // halves away from zero
      {1, 16, 1000, 1000, 1.0, 1001, 997},    //
      {-1, 96, 1000, 1000, 0.5, 999, 999},    // (2, 2) backwards
      {-1, 96, 1000, 1000, 0.75, 998, 998},   //
      {0, 64, 1000, 1000, 1.0, 1000, 1000},   // stopped
      {1, 64, 1647, 1000, 0.5, 1648, 1000},   // 1649 is past the field's edge
      {1, 64, 1647, 1000, 1.0, 1648, 1000},   //
      {-1, 0, 900, 1847, 1.0, 900, 1848},     // (0, -3) backwards, clamped
      {1, 208, 900, 900, 1.0 / 3, 899, 900},  // (-3, -1): -1 and -0.33
      {1, 200, 900, 900, 1.0, 897, 900},      // low bits dropped: row 12, (-3, 0)
      {1, 240, 400, 200, 1.0, 400, 200},      // (-1, -3) into the corner
      {1, 112, 1000, 1000, 0.0, 1000, 1000},  // at the tick: the server's position
  };
  for (const TCase& c : cases) {
    const TWorldState w = WithTank(2, c.x, c.y, c.throttle, c.hull);
    TMotion m;
    m.Tick(w, 5000);
    const TTankView t = m.At(w, c.f).tankViews[2];
    EXPECT_EQ(t.x, c.wantX) << c.throttle << " " << c.hull << " " << c.f;
    EXPECT_EQ(t.y, c.wantY) << c.throttle << " " << c.hull << " " << c.f;
  }
}

// The fraction comes from the injected clock: nothing is guessed past one tick, and nothing moves
// before the first tick.
TEST(Motion, NeverPastOneTick) {
  TMotion m;
  EXPECT_EQ(m.Fraction(1000), 0);
  const TWorldState w = WithTank(1, 1000, 1000, 1, 64);  // (3, 0)
  EXPECT_EQ(m.At(w, 1.0).tankViews[1].x, 1000);          // no tick yet
  m.Tick(w, 1000);
  struct TCase {
    std::int64_t now;
    double f;
    std::int32_t x;
  };
  for (const TCase c : {TCase{990, 0, 1000}, TCase{1000, 0, 1000}, TCase{1010, 0.25, 1001},
                        TCase{1020, 0.5, 1002}, TCase{1030, 0.75, 1002}, TCase{1040, 1, 1003},
                        TCase{1100, 1, 1003}, TCase{5000, 1, 1003}}) {
    EXPECT_EQ(m.Fraction(c.now), c.f) << c.now;
    EXPECT_EQ(m.At(w, m.Fraction(c.now)).tankViews[1].x, c.x) << c.now;
  }
  EXPECT_EQ(m.At(w, 7.0).tankViews[1].x, 1003);  // a fraction past 1 is 1
  // The next tick settles whatever it says: the tank turned and stopped.
  const TWorldState next = WithTank(1, 1003, 1000, 0, 80);
  m.Tick(next, 1041);
  EXPECT_EQ(m.At(next, m.Fraction(1061)).tankViews[1].x, 1003);
  // Forgotten (the game ended): a moving tank stands until two ticks are known again.
  m.Forget();
  EXPECT_EQ(m.At(WithTank(1, 1003, 1000, 1, 64), 1.0).tankViews[1].x, 1003);
}

// Bullets: by the step the last two ticks show, a new one by its owner's muzzle row, an
// explosion or a record that skipped a tick not at all.
TEST(Motion, BulletsByTheirStep) {
  struct TCase {
    const char* what;
    TBulletView before;  // the tick before
    TTankView owner;     // the owner (slot 1 or 2 by the record) at the tick before
    int record;
    TBulletView now;
    double f;
    std::int32_t wantX, wantY;
  };
  const TTankView tank1{1, 1000, 1000}, tank2{1, 800, 900};
  const TCase cases[] = {
      {"in flight", {500, 500, 30}, tank1, 0, {503, 492, 29}, 0.5, 505, 488},
      {"in flight, whole tick", {500, 500, 30}, tank1, 0, {503, 492, 29}, 1.0, 506, 484},
      {"in flight, a quarter", {500, 500, 30}, tank1, 3, {494, 494, 29}, 0.25, 492, 492},
      {"new, turret 128", {}, tank1, 4, {1000, 1048, 49}, 0.5, 1000, 1052},
      {"new, turret 208", {}, tank2, 10, {759, 883, 49}, 1.0, 751, 880},
      {"new, turret 16", {}, tank2, 19, {818, 858, 49}, 0.5, 820, 854},
      {"new, from nowhere the owner was", {}, tank1, 1, {700, 700, 49}, 1.0, 700, 700},
      {"explosion", {500, 500, 2}, tank1, 0, {508, 500, 1}, 1.0, 508, 500},
      {"hit", {500, 500, 30}, tank1, 0, {508, 500, 1}, 1.0, 508, 500},
      {"a tick missed", {500, 500, 30}, tank1, 0, {516, 500, 28}, 1.0, 516, 500},
      {"gone", {500, 500, 1}, tank1, 0, {508, 500, 0}, 1.0, 508, 500},
  };
  for (const TCase& c : cases) {
    TWorldState before, now;
    const auto owner = static_cast<std::size_t>(c.record / kBulletsPerTank + 1);
    before.tankViews[owner] = c.owner;
    now.tankViews[owner] = c.owner;
    before.bulletViews[static_cast<std::size_t>(c.record)] = c.before;
    now.bulletViews[static_cast<std::size_t>(c.record)] = c.now;
    TMotion m;
    m.Tick(before, 0);
    m.Tick(now, 40);
    const TBulletView b = m.At(now, c.f).bulletViews[static_cast<std::size_t>(c.record)];
    EXPECT_EQ(b.x, c.wantX) << c.what;
    EXPECT_EQ(b.y, c.wantY) << c.what;
    EXPECT_EQ(b.life, c.now.life) << c.what;
  }
  // The first tick ever knows no step.
  TWorldState only;
  only.bulletViews[0] = {503, 492, 29};
  TMotion first;
  first.Tick(only, 0);
  EXPECT_EQ(first.At(only, 1.0).bulletViews[0].x, 503);
}

// The positions the sprites and the camera are placed by: the same motion in 256ths of a pixel,
// rounded to the nearest one (halves away from zero), clamped as the server clamps a tank; on
// whole pixels, *256, at fractions 0 and 1 and for whatever does not move.
TEST(Motion, FinePositionsBetweenWholePixels) {
  struct TCase {
    const char* what;
    int throttle, hull;
    std::int32_t x, y;
    TBulletView before, now;  // record 0, owner tank 1
    double f;
    std::int64_t tankX, tankY, bulletX, bulletY;  // in 256ths of a pixel
  };
  const TBulletView none{};
  const TBulletView was{500, 500, 30}, flying{503, 492, 29};
  const TCase cases[] = {
      {"(1, -3), a quarter", 1, 16, 1000, 1000, none, none, 0.25, 256064, 255808, 0, 0},
      {"(1, -3), half", 1, 16, 1000, 1000, none, none, 0.5, 256128, 255616, 0, 0},
      {"(-3, -1), a third", 1, 208, 900, 900, none, none, 1.0 / 3, 230144, 230315, 0, 0},
      {"(2, 2) backwards", -1, 96, 1000, 1000, none, none, 0.75, 255616, 255616, 0, 0},
      {"(3, 0), a tenth", 1, 64, 1000, 1000, none, none, 0.1, 256077, 256000, 0, 0},
      {"stopped", 0, 64, 1000, 1000, none, none, 0.5, 256000, 256000, 0, 0},
      {"clamped at the edge", 1, 64, 1647, 1000, none, none, 0.5, 421888, 256000, 0, 0},
      {"bullet (3, -8), 0.3", 0, 0, 1000, 1000, was, flying, 0.3, 256000, 256000, 128998, 125338},
      {"bullet, whole tick", 0, 0, 1000, 1000, was, flying, 1.0, 256000, 256000, 129536, 123904},
      {"explosion stands",
       0,
       0,
       1000,
       1000,
       {500, 500, 2},
       {508, 500, 1},
       0.5,
       256000,
       256000,
       130048,
       128000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TWorldState before = WithTank(1, c.x, c.y, c.throttle, c.hull);
    TWorldState now = before;
    before.bulletViews[0] = c.before;
    now.bulletViews[0] = c.now;
    TMotion m;
    m.Tick(before, 0);
    m.Tick(now, 40);
    const TFinePositions fine = m.FineAt(now, c.f);
    EXPECT_EQ(fine.tanks[1], (TFinePoint{c.tankX, c.tankY}));
    EXPECT_EQ(fine.bullets[0], (TFinePoint{c.bulletX, c.bulletY}));
    // On whole pixels at the tick and at the next.
    for (const double f : {0.0, 1.0}) {
      const TWorldState whole = m.At(now, f);
      EXPECT_EQ(m.FineAt(now, f), WholePositions(whole)) << f;
    }
  }
  // Before two ticks nothing moves.
  const TWorldState w = WithTank(1, 1000, 1000, 1, 64);
  TMotion fresh;
  EXPECT_EQ(fresh.FineAt(w, 0.5), WholePositions(w));
}

// Mirror the tick's messages as the client takes them.
void Take(TWorldMirror& mirror, const std::vector<std::string>& frame) {
  for (const std::string& message : frame) {
    const TDecodedMessage d = DecodeServerMessage(message);
    if (const auto* tnk = std::get_if<TTnkMessage>(&d.message)) mirror.Apply(*tnk, d.fields);
    if (const auto* tro = std::get_if<TTroMessage>(&d.message)) mirror.Apply(*tro, d.fields);
  }
}

// Against the server's own battle, for every hull heading, throttle and turret heading: the
// guess at fraction 1 is exactly where the next tick puts the tank, the new bullet and the bullet
// in flight, and nothing moves between ticks that the next tick does not confirm.
TEST(Motion, AtOneTickIsTheServersNextTick) {
  std::vector<std::string> frame;
  for (int hull = 0; hull < 16; ++hull)
    for (int throttle = -1; throttle <= 1; ++throttle)
      for (int turret = 0; turret < 16; ++turret) {
        TBattle battle(static_cast<std::uint32_t>(hull * 100 + turret));
        battle.Start();
        battle.Seat(1);
        battle.Occupy(1);
        for (int k = 0; k < hull; ++k) battle.ApplyKey("kdr", 1);
        for (int k = 0; k < (turret - hull + 16) % 16; ++k) battle.ApplyKey("ktr", 1);
        if (throttle == 1) battle.ApplyKey("kup", 1);
        if (throttle == -1) battle.ApplyKey("kdw", 1);
        TWorldMirror mirror;
        TMotion motion;
        std::int64_t now = 0;
        battle.Tick(frame);
        Take(mirror, frame);
        motion.Tick(mirror.State(), now);
        battle.ApplyKey("ksp", 1);
        for (int tick = 0; tick < 3; ++tick) {
          battle.Tick(frame);
          Take(mirror, frame);
          motion.Tick(mirror.State(), now += 40);
          const TWorldState before = mirror.State();
          const TWorldState guess = motion.At(before, 1.0);
          battle.Tick(frame);
          Take(mirror, frame);
          const std::string at = std::to_string(hull) + " " + std::to_string(throttle) + " " +
                                 std::to_string(turret) + " tick " + std::to_string(tick);
          EXPECT_EQ(guess.tankViews[1].x, mirror.State().tankViews[1].x) << at;
          EXPECT_EQ(guess.tankViews[1].y, mirror.State().tankViews[1].y) << at;
          EXPECT_TRUE(motion.BulletStep(0).known) << at;
          EXPECT_EQ(guess.bulletViews[0].x, mirror.State().bulletViews[0].x) << at;
          EXPECT_EQ(guess.bulletViews[0].y, mirror.State().bulletViews[0].y) << at;
          const TFinePositions fine = motion.FineAt(before, 1.0);
          EXPECT_EQ(fine.tanks[1], (TFinePoint{mirror.State().tankViews[1].x * kFine,
                                               mirror.State().tankViews[1].y * kFine}))
              << at;
          EXPECT_EQ(fine.bullets[0], (TFinePoint{mirror.State().bulletViews[0].x * kFine,
                                                 mirror.State().bulletViews[0].y * kFine}))
              << at;
          motion.Tick(mirror.State(), now += 40);
        }
      }
}

}  // namespace
}  // namespace kv
