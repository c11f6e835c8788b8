// The computer-driven tanks play with a person's senses: they shoot only at what their view
// shows, and miss more the farther and the faster their target is.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "server/battle/Bots.h"
#include "tests/server/BattleFixture.h"

namespace kv {
namespace {

// A player who never shoots: it drives on and turns now and then (one to three steps left or
// right), and turns away from the field's edge, one key command a tick at most.
class TScriptedPlayer {
 public:
  explicit TScriptedPlayer(std::uint32_t seed) : rng_(seed) {}
  void Play(TBattle& battle, int n) {
    const TTank& t = battle.Tank(n);
    if (t.throttle < 1) {
      battle.ApplyKey("kup", n);
      return;
    }
    int dx = 0, dy = 0;
    HullStep(t.hullAngle, dx, dy);
    const bool outwards = (t.x < kMinX + 80 && dx < 0) || (t.x > kMaxX - 80 && dx > 0) ||
                          (t.y < kMinY + 80 && dy < 0) || (t.y > kMaxY - 80 && dy > 0);
    if (outwards) {
      battle.ApplyKey("kdr", n);
      return;
    }
    if (turns_ != 0) {
      battle.ApplyKey(turns_ > 0 ? "kdr" : "kes", n);
      turns_ += turns_ > 0 ? -1 : 1;
      return;
    }
    if (--straight_ > 0) return;
    straight_ = std::uniform_int_distribution<int>(10, 50)(rng_);
    turns_ = std::uniform_int_distribution<int>(1, 3)(rng_);
    if (rng_() % 2) turns_ = -turns_;
  }

 private:
  std::mt19937 rng_;
  int straight_ = 20;
  int turns_ = 0;
};

struct TTally {
  int shots = 0, hits = 0, shotsOutOfView = 0;
};

// A bot of the level in slot 2 against the scripted player in slot 1, for ticks ticks: its shots
// (rounds spent), its hits on the player, and the shots fired while the player was out of view.
TTally Duel(int level, std::uint32_t seed, int ticks) {
  TBattle battle(seed);
  battle.Start();
  for (int n : {1, 2}) {
    battle.Seat(n);
    battle.Occupy(n);
  }
  TBots bots(level, seed * 7919u);
  TScriptedPlayer player(seed ^ 0x5bd1e995u);
  std::vector<std::string> frame;
  TTally tally;
  for (int k = 0; k < ticks; ++k) {
    player.Play(battle, 1);
    const int ammo = battle.Tank(2).ammo;
    const bool inView = InBotView(battle.Tank(2), battle.Tank(1).x, battle.Tank(1).y);
    bots.Drive(battle, 1u << 2);
    if (battle.Tank(2).ammo < ammo) {
      ++tally.shots;
      tally.shotsOutOfView += !inView;
    }
    battle.Tick(frame);
    for (const THit& h : battle.Hits()) tally.hits += h.owner == 2 && h.target == 1;
  }
  return tally;
}

TEST(BotFairness, HitRatesAgainstADrivingAndTurningPlayerStayUnderEachLevelsCeiling) {
  struct Row {
    int level;
    int ceilingPercent;
  };
  const Row table[] = {{1, 20}, {2, 45}, {3, 70}};
  double rates[4] = {};
  for (const Row& row : table) {
    TTally total;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
      const TTally t = Duel(row.level, seed, 3000);  // two minutes each
      total.shots += t.shots;
      total.hits += t.hits;
      total.shotsOutOfView += t.shotsOutOfView;
    }
    const double rate = 100.0 * total.hits / std::max(total.shots, 1);
    rates[row.level] = rate;
    std::printf("level %d: %d hits of %d shots, %.1f %%\n", row.level, total.hits, total.shots,
                rate);
    // Enough shots for the rate to mean something, and still a fight.
    EXPECT_GE(total.shots, 100) << "level " << row.level;
    EXPECT_GT(total.hits, 0) << "level " << row.level;
    EXPECT_LE(rate, row.ceilingPercent) << "level " << row.level;
    EXPECT_EQ(total.shotsOutOfView, 0) << "level " << row.level;
  }
  EXPECT_LT(rates[1], rates[2]);
  EXPECT_LT(rates[2], rates[3]);
}

// A still tank straight in line with the turret and within a bullet's reach, but outside the
// view, is never shot at; the same tank just inside the view is.
TEST(BotFairness, NeverAShotAtATankOutsideItsView) {
  struct Case {
    int dx, dy, turret;
    bool inView;
  };
  const Case cases[] = {
      {0, -250, 0, false}, {0, 230, 128, false}, {-420, 0, 192, false},
      {0, -190, 0, true},  {0, 190, 128, true},  {-380, 0, 192, true},
  };
  for (int level = kMinBotLevel; level <= kMaxBotLevel; ++level) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "level " << level << " target at " << c.dx << "," << c.dy);
      int shots = 0;
      for (std::uint32_t seed = 1; seed <= 5; ++seed) {
        TBattle battle(seed);
        battle.Start();
        for (int n : {1, 2}) {
          battle.Seat(n);
          battle.Occupy(n);
        }
        SetScene(battle, [&](TField& f) {
          for (TCrate& crate : f.crates) crate = {kMaxX - 8, kMaxY - 8};
          f.tanks[1].x = 1000;
          f.tanks[1].y = 1000;
          f.tanks[1].turretAngle = static_cast<std::uint8_t>(c.turret);
          f.tanks[2].x = 1000 + c.dx;
          f.tanks[2].y = 1000 + c.dy;
        });
        ASSERT_EQ(InBotView(battle.Tank(1), battle.Tank(2).x, battle.Tank(2).y), c.inView);
        TBotMemory memory;
        std::mt19937 rng(seed);
        // The bot's decisions alone, the scene held still.
        for (int k = 0; k < 200; ++k) shots += DecideBot(battle, 1, level, memory, rng) == "ksp";
      }
      if (c.inView)
        EXPECT_GT(shots, 0);
      else
        EXPECT_EQ(shots, 0);
    }
  }
}

}  // namespace
}  // namespace kv
