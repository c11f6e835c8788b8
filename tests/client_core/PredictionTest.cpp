// One's own tank ahead of the server, against the server's own battle driven with the same keys:
// tick by tick, where the prediction had the tank when the tick came and where the tick put it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "client/core/Prediction.h"
#include "server/battle/Battle.h"

namespace kv {
namespace {

// A key as the client sends it: at ms after the tick before, reaching the server in time for the
// next tick, after it (a key that crossed the tick on its way), or never.
enum class TArrives { inTime, afterTheTick, never };
struct TKey {
  int tick;         // sent during this tick (after tick number `tick` came)
  std::int64_t ms;  // 0..39 into it
  const char* code;
  TArrives arrives = TArrives::inTime;
};

TTankView ViewOf(const TTank& t) {
  TTankView v;
  v.present = t.present;
  v.x = t.x;
  v.y = t.y;
  v.throttle = t.throttle;
  v.ammo = t.ammo;
  v.hullAngle = t.hullAngle;
  v.turretAngle = t.turretAngle;
  return v;
}

struct TRun {
  std::vector<TFinePoint> corrections;  // one per tick
  std::vector<std::int64_t> keyLags;    // per key: ms from sending to a frame that shows it
  std::size_t pendingAtEnd = 0;
  bool shownRightAtEveryTick = true;  // the prediction at the tick equals the server's tank
};

// The battle's tank 1 at (x, y), driven with keys over ticks ticks; the client's ticks come at
// 40 ms, each right after the server's. teleport: before this tick the server puts the tank
// elsewhere (a new life).
TRun Drive(std::int32_t x, std::int32_t y, const std::vector<TKey>& keys, int ticks,
           int teleport = -1) {
  TBattle start(3);
  start.Start();
  start.Seat(1);
  start.Occupy(1);
  TField field = start.Field();
  field.tanks[1].x = x;
  field.tanks[1].y = y;
  TBattle battle(field, start.Generator());

  TPrediction p;
  std::vector<std::string> frame;
  const std::int64_t t0 = 100000;
  p.Tick(ViewOf(battle.Tank(1)), t0);
  TRun run;
  for (int t = 0; t < ticks; ++t) {
    const std::int64_t tickMs = t0 + 40 * t;
    std::vector<const char*> late;
    for (const TKey& k : keys) {
      if (k.tick != t) continue;
      const TTankView before = p.Tank();
      p.Key(k.code, tickMs + k.ms);
      // The next frame shows the key: the angles and throttle as the server will make them.
      const TTankView shown = p.Tank();
      EXPECT_EQ(shown.hullAngle, ApplyTankKey(before, k.code).hullAngle) << k.code;
      EXPECT_EQ(shown.throttle, ApplyTankKey(before, k.code).throttle) << k.code;
      if (k.arrives == TArrives::inTime) battle.ApplyKey(k.code, 1);
      if (k.arrives == TArrives::afterTheTick) late.push_back(k.code);
    }
    if (t == teleport) {
      TField moved = battle.Field();
      moved.tanks[1].x = kMinX + 100;
      moved.tanks[1].y = kMaxY - 100;
      battle = TBattle(moved, battle.Generator());
    }
    battle.Tick(frame);
    // The tick as it went out; the late keys land after it.
    const TTankView server = ViewOf(battle.Tank(1));
    for (const char* code : late) battle.ApplyKey(code, 1);
    const std::int64_t arrival = tickMs + 40;
    const TFinePoint ahead = p.FineAt(arrival);
    const TFinePoint shownBefore = ahead;
    p.Tick(server, arrival);
    run.corrections.push_back(p.LastCorrection());
    if (ahead != TFinePoint{server.x * kFine, server.y * kFine}) run.shownRightAtEveryTick = false;
    // After the tick the frame starts from the server's place, less what is being blended away.
    const TFinePoint now = p.FineAt(arrival);
    EXPECT_EQ(now.x, server.x * kFine + p.Blending().x) << "tick " << t;
    EXPECT_EQ(now.y, server.y * kFine + p.Blending().y) << "tick " << t;
    // The picture never jumps at a tick: it goes on from what was shown; but a tank put somewhere
    // new is shown there at once.
    const TFinePoint placed{server.x * kFine, server.y * kFine};
    EXPECT_EQ(now, t == teleport ? placed : shownBefore) << "tick " << t;
    // And the blend is over after kBlendMs: the tank where the server and the keys have it.
    const TTankView settled = p.Tank();
    const TFinePoint later = p.FineAt(arrival + TPrediction::kBlendMs);
    if (settled.throttle == 0) {
      EXPECT_EQ(later, (TFinePoint{settled.x * kFine, settled.y * kFine})) << "tick " << t;
    }
  }
  run.pendingAtEnd = p.PendingKeys();
  return run;
}

std::int64_t Largest(const std::vector<TFinePoint>& corrections) {
  std::int64_t most = 0;
  for (const TFinePoint& c : corrections)
    most = std::max<std::int64_t>({most, std::llabs(c.x), std::llabs(c.y)});
  return most;
}

// Keys that reach the server before its tick: the prediction stands, at every tick, exactly
// where the server puts the tank, and nothing is corrected; turning, driving, backing into the
// field's edge, several keys in one tick, and keys that cancel out.
TEST(Prediction, KeysInTimeNeedNoCorrection) {
  struct TCase {
    const char* name;
    std::int32_t x, y;
    std::vector<TKey> keys;
  };
  const TCase cases[] = {
      {"turns on the spot", 1000, 1000, {{0, 5, "kdr"}, {1, 30, "kdr"}, {3, 0, "kes"}}},
      {"drives and turns", 1000, 1000, {{0, 12, "kup"}, {2, 39, "kdr"}, {4, 20, "kes"}}},
      {"several keys in one tick",
       1000,
       1000,
       {{1, 2, "kup"}, {1, 3, "kdr"}, {1, 4, "kdr"}, {1, 5, "ktr"}, {1, 6, "kte"}}},
      {"backs into the edge",
       kMinX + 5,
       1000,
       {{0, 1, "kes"}, {0, 2, "kes"}, {0, 3, "kes"}, {0, 4, "kes"}, {0, 5, "kdw"}}},
      {"drives into the corner",
       kMaxX - 4,
       kMinY + 4,
       {{0, 10, "kdr"}, {0, 11, "kdr"}, {0, 12, "kup"}, {3, 1, "kes"}}},
      {"throttle past full and back",
       1000,
       1000,
       {{0, 1, "kup"}, {0, 2, "kup"}, {2, 1, "kdw"}, {2, 2, "kdw"}, {2, 3, "kdw"}, {5, 3, "kup"}}},
      {"keys that undo each other",
       1000,
       1000,
       {{0, 1, "kdr"}, {0, 2, "kes"}, {1, 1, "kup"}, {1, 2, "kdw"}}},
      {"the fire key moves nothing", 1000, 1000, {{0, 1, "ksp"}, {0, 2, "kup"}, {1, 1, "ksp"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TRun run = Drive(c.x, c.y, c.keys, 12);
    EXPECT_TRUE(run.shownRightAtEveryTick);
    EXPECT_EQ(Largest(run.corrections), 0);
    EXPECT_EQ(run.pendingAtEnd, 0u);
  }
}

// Keys the server took late or never, and a tank put somewhere new: the prediction is put right
// by at most a step of the tank (three pixels), blended away, and a lost key is given up.
TEST(Prediction, LateLostAndMovedAreSetRight) {
  struct TCase {
    const char* name;
    std::vector<TKey> keys;
    int teleport;
    std::int64_t largest;  // in pixels
  };
  const TCase cases[] = {
      {"forward crosses the tick", {{0, 39, "kup", TArrives::afterTheTick}}, -1, 3},
      {"a turn crosses the tick while driving",
       {{0, 1, "kup"}, {2, 39, "kdr", TArrives::afterTheTick}},
       -1,
       3},
      {"a lost forward", {{0, 20, "kup", TArrives::never}}, -1, 3},
      {"a lost turn", {{0, 20, "kdr", TArrives::never}}, -1, 0},
      {"a new life elsewhere", {{0, 1, "kup"}}, 4, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TRun run = Drive(1000, 1000, c.keys, 14, c.teleport);
    EXPECT_LE(Largest(run.corrections), c.largest * kFine);
    EXPECT_EQ(run.pendingAtEnd, 0u) << "a key waits for ever";
  }
  // The late key is only one tick late: the tick after it is right again.
  const TRun late = Drive(1000, 1000, {{0, 39, "kup", TArrives::afterTheTick}}, 3);
  EXPECT_NE(late.corrections[0], TFinePoint{});
  EXPECT_EQ(late.corrections[1], TFinePoint{});
  EXPECT_EQ(late.corrections[2], TFinePoint{});
}

// A long drive with keys at random moments, one in twenty crossing the tick on its way: the
// corrections are zero but where such a key was, and never more than a few pixels.
TEST(Prediction, ALongDriveIsRightNearlyAlways) {
  std::mt19937 rng(17);
  const char* codes[] = {"kdr", "kes", "ktr", "kte", "kup", "kdw", "ksp"};
  std::vector<TKey> keys;
  std::vector<bool> lateTick(2001, false);
  for (int t = 0; t < 2000; ++t) {
    if (rng() % 3 != 0) continue;
    const bool late = rng() % 20 == 0;
    keys.push_back({t, std::int64_t(rng() % 40), codes[rng() % 7],
                    late ? TArrives::afterTheTick : TArrives::inTime});
    if (late) lateTick[std::size_t(t)] = lateTick[std::size_t(t) + 1] = true;
  }
  const TRun run = Drive(1000, 1000, keys, 2000);
  int corrected = 0, unexplained = 0;
  for (std::size_t t = 0; t < run.corrections.size(); ++t) {
    if (run.corrections[t] == TFinePoint{}) continue;
    ++corrected;
    if (!lateTick[t]) ++unexplained;
  }
  EXPECT_GT(corrected, 0) << "no late key was felt";
  EXPECT_EQ(unexplained, 0);
  EXPECT_LT(corrected, 100) << "of 2000 ticks";
  EXPECT_LE(Largest(run.corrections), 3 * kFine);
}

// A server gone quiet: keys pile up no further than kMaxPending, the newest kept, and the first
// tick after settles them.
TEST(Prediction, KeysWithoutTicksAreBounded) {
  TPrediction p;
  TTankView t;
  t.present = 1;
  t.x = t.y = 1000;
  p.Tick(t, 0);
  for (int k = 0; k < 200; ++k) p.Key(k % 2 == 0 ? "kdr" : "ktr", 10 + k);
  EXPECT_EQ(p.PendingKeys(), TPrediction::kMaxPending);
  // 64 keys, half of them turning the hull: 32 sixteenths, two whole turns; the turret 64.
  EXPECT_EQ(p.Tank().hullAngle, 0);
  EXPECT_EQ(p.Tank().turretAngle, 0);
  // A left turn pushes out the oldest right turn: 31 right, 1 left.
  p.Key("kes", 300);
  EXPECT_EQ(p.Tank().hullAngle, 224) << "the newest key counts, the oldest went";
  EXPECT_EQ(p.PendingKeys(), TPrediction::kMaxPending);
  p.Tick(t, 5000);
  EXPECT_EQ(p.PendingKeys(), 0u);
  EXPECT_EQ(p.Tank().hullAngle, 0);
}

// The server's own rules, key by key, against the battle's.
TEST(Prediction, KeysAndStepsAreTheBattlesOwn) {
  for (const char* code : {"kdr", "ktr", "kes", "kte", "kup", "kdw", "ksp", "xyz"}) {
    for (int hull = 0; hull < 256; hull += 16) {
      for (int throttle = -1; throttle <= 1; ++throttle) {
        TField field;
        TTank& t = field.tanks[2];
        t.present = 1;
        t.x = kMinX + 1;
        t.y = kMaxY - 2;
        t.throttle = throttle;
        t.hullAngle = std::uint8_t(hull);
        t.turretAngle = std::uint8_t(hull + 32);
        t.ammo = 5;
        TBattle battle(field, std::mt19937(1));
        battle.SetStep(2);
        TTankView view = ApplyTankKey(ViewOf(battle.Tank(2)), code);
        battle.ApplyKey(code, 2);
        std::vector<std::string> frame;
        battle.Tick(frame);
        view = StepTank(view);
        const TTankView want = ViewOf(battle.Tank(2));
        EXPECT_EQ(view.x, want.x) << code << " " << hull << " " << throttle;
        EXPECT_EQ(view.y, want.y) << code << " " << hull << " " << throttle;
        EXPECT_EQ(view.throttle, want.throttle) << code;
        EXPECT_EQ(view.hullAngle, want.hullAngle) << code;
        EXPECT_EQ(view.turretAngle, want.turretAngle) << code;
      }
    }
  }
}

}  // namespace
}  // namespace kv
