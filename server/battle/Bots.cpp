// The decisions of the computer-driven tanks. Everything here is a few integer comparisons per
// tank and tick: four of them must cost the tick only a few microseconds.
#include "server/battle/Bots.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "server/base/LookAlikes.h"

namespace kv {

namespace {

struct TLevel {
  int actEvery;   // ticks between two actions
  int jitter;     // up to this many ticks more, at random: a person is not a metronome
  int fireEvery;  // ticks between two shots at least
  bool exactAim;  // fires only when it believes the bullet's path crosses the target (else:
                  // when the turret points within one step of it)
  bool leads;     // aims where a moving target will be
  // How far off it judges where the target is (one standard deviation, pixels): a base, more
  // with each pixel of distance, and more with the target's motion over the bullet's flight.
  double errBase, errPerPixel, errPerMotion;
};

constexpr TLevel kLevels[kMaxBotLevel + 1] = {
    {},
    {4, 3, 25, false, false, 30, 0.2, 1.2},  // 1: slow, fires roughly towards the target
    {2, 1, 12, true, false, 6, 0.04, 0.35},  // 2: quicker, aims where the target is now
    {1, 0, 6, true, true, 2, 0.015, 0.12},   // 3: acts every tick and leads a moving target
};

// The reach of a bullet: 49 steps of 8 pixels and the muzzle's offset.
constexpr int kReach = 49 * 8 + 38;
// A fresh misjudgement is drawn this often while the bot does not fire.
constexpr int kAimTicks = 25;
// The radar shows the field in cells of this many pixels.
constexpr int kRadarCell = 20;

// Closer to the field's edge than this, a tank heading outwards turns away.
constexpr int kEdgeMargin = 40;
// Roaming goals stay this far inside the field.
constexpr int kGoalMargin = 64;
constexpr int kRoamTicks = 125;

// The row (0..15, 16 angle units each) nearest to the direction of (vx, vy); 0 is up, 4 right.
int RowTowards(int vx, int vy) {
  const double turns = std::atan2(static_cast<double>(vx), static_cast<double>(-vy)) / (2 * M_PI);
  return static_cast<int>(std::lround(turns * 16)) & 15;
}

// The shortest turn from row `from` to row `to`, in rows: -8..7 (positive: clockwise).
int RowDiff(int from, int to) {
  return ((to - from + 8) & 15) - 8;
}

int Row(std::uint8_t angle) {
  return angle >> 4;
}

// The integer ticks k for which |a + k b| < half, as [lo, hi] within [lo, hi] given.
void Narrow(int a, int b, int half, int& lo, int& hi) {
  if (b == 0) {
    if (std::abs(a) >= half) hi = lo - 1;
    return;
  }
  double l = static_cast<double>(-half - a) / b, h = static_cast<double>(half - a) / b;
  if (b < 0) std::swap(l, h);
  lo = std::max(lo, static_cast<int>(std::floor(l)) + 1);
  hi = std::min(hi, static_cast<int>(std::ceil(h)) - 1);
}

// Whether a bullet fired with turret row `row` would hit target (see ShotHits).
bool RowHits(const TTank& shooter, int row, const TTank& target, bool moving) {
  const TShot m = Muzzle(static_cast<std::uint8_t>(row << 4));
  int vx = 0, vy = 0;
  if (moving && target.throttle != 0) {
    HullStep(target.hullAngle, vx, vy);
    vx *= target.throttle;
    vy *= target.throttle;
  }
  // The bullet steps first in each tick after the shot, the tanks before it; the hit test runs
  // for the bullet's steps 1..49 (its last step ends its life untested).
  int lo = 1, hi = 49;
  Narrow(shooter.x + m.ox - target.x, m.dx - vx, 13, lo, hi);
  Narrow(shooter.y + m.oy - target.y, m.dy - vy, 23, lo, hi);
  return lo <= hi;
}

void Turn(std::string_view& key, int diff, bool hull) {
  if (hull)
    key = diff > 0 ? "kdr" : "kes";
  else
    key = diff > 0 ? "ktr" : "kte";
}

// A new roaming goal: near the target when there is one, anywhere in the field otherwise.
void NewGoal(TBotMemory& m, const TTank* target, std::mt19937& rng) {
  std::uniform_real_distribution<double> turn(0, 2 * M_PI);
  std::uniform_int_distribution<int> ring(120, 280);
  std::int32_t x = (kMinX + kMaxX) / 2, y = (kMinY + kMaxY) / 2;
  if (target) {
    const double a = turn(rng);
    const int r = ring(rng);
    x = target->x + static_cast<int>(r * std::sin(a));
    y = target->y - static_cast<int>(r * std::cos(a));
  } else {
    x = std::uniform_int_distribution<int>(kMinX, kMaxX)(rng);
    y = std::uniform_int_distribution<int>(kMinY, kMaxY)(rng);
  }
  m.goalX = std::clamp(x, kMinX + kGoalMargin, kMaxX - kGoalMargin);
  m.goalY = std::clamp(y, kMinY + kGoalMargin, kMaxY - kGoalMargin);
  m.goalTicks = kRoamTicks;
}

std::int64_t Dist2(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
  const std::int64_t dx = ax - bx, dy = ay - by;
  return dx * dx + dy * dy;
}

// Where the radar puts a point: the middle of its cell.
std::int32_t RadarPlace(std::int32_t v, std::int32_t min) {
  return min + (v - min) / kRadarCell * kRadarCell + kRadarCell / 2;
}

// What a person in tank n would know: the own tank; another tank whole (place, angles, motion)
// while its centre lies in the view around n, otherwise only its radar dot, with no angles and
// no motion; the crates the same way (the radar shows them as dim dots).
struct TSight {
  std::array<TTank, kSlots + 1> tanks{};  // present 0: not in play
  std::array<bool, kSlots + 1> inView{};
  std::array<TCrate, kCrates> crates{};
};

TSight See(const TBattle& battle, int n) {
  TSight sight;
  const TTank& me = battle.Tank(n);
  for (int k = 1; k <= kSlots; ++k) {
    const TTank& t = battle.Tank(k);
    if (!t.present) continue;
    if (k == n || InBotView(me, t.x, t.y)) {
      sight.tanks[k] = t;
      sight.inView[k] = true;
      continue;
    }
    TTank& dot = sight.tanks[k];
    dot.present = 1;
    dot.x = RadarPlace(t.x, kMinX);
    dot.y = RadarPlace(t.y, kMinY);
  }
  for (int c = 0; c < kCrates; ++c) {
    const TCrate& crate = battle.Crate(c);
    sight.crates[static_cast<std::size_t>(c)] =
        InBotView(me, crate.x, crate.y)
            ? crate
            : TCrate{RadarPlace(crate.x, kMinX), RadarPlace(crate.y, kMinY)};
  }
  return sight;
}

// Where the bot believes the target is: off by its held misjudgement, scaled by how hard the
// target is to judge from here.
TTank Judged(const TTank& me, const TTank& target, const TLevel& lv, const TBotMemory& m) {
  const double dist = std::hypot(target.x - me.x, target.y - me.y);
  double speed = 0;
  if (target.throttle != 0) {
    int vx = 0, vy = 0;
    HullStep(target.hullAngle, vx, vy);
    speed = std::hypot(vx, vy);
  }
  // The target's motion during the bullet's flight (8 pixels a tick) is what is hard to judge.
  const double sigma = lv.errBase + lv.errPerPixel * dist + lv.errPerMotion * speed * dist / 8;
  TTank judged = target;
  judged.x += static_cast<std::int32_t>(std::lround(m.aimErrX * sigma));
  judged.y += static_cast<std::int32_t>(std::lround(m.aimErrY * sigma));
  return judged;
}

void NewMisjudgement(TBotMemory& m, std::mt19937& rng) {
  std::normal_distribution<double> normal(0, 1);
  m.aimErrX = normal(rng);
  m.aimErrY = normal(rng);
  m.aimTicks = kAimTicks;
}

}  // namespace

bool InBotView(const TTank& me, std::int32_t x, std::int32_t y) {
  const std::int32_t dx = x - me.x, dy = y - me.y;
  return dx >= -kBotViewWidth / 2 && dx < kBotViewWidth / 2 && dy >= -kBotViewHeight / 2 &&
         dy < kBotViewHeight / 2;
}

bool IsBotNick(std::string_view nick) {
  // Any spelling that reads as a computer-driven tank's name on a screen: other letter case,
  // accents or none, spaces of any kind or none, leading zeros.
  const std::string folded = FoldForLookAlikes(nick);
  if (folded.size() < 5 || folded.compare(0, 4, "ROBO") != 0) return false;
  const std::string_view digits = std::string_view(folded).substr(4);
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return digits.size() - first == 1 && digits[first] <= '0' + kSlots;
}

bool ShotHits(const TTank& shooter, const TTank& target, bool moving) {
  return RowHits(shooter, Row(shooter.turretAngle), target, moving);
}

std::string_view DecideBot(const TBattle& battle, int n, int level, TBotMemory& m,
                           std::mt19937& rng) {
  const TLevel& lv = kLevels[std::clamp(level, kMinBotLevel, kMaxBotLevel)];
  if (m.fireWait > 0) --m.fireWait;
  if (m.goalTicks > 0) --m.goalTicks;
  if (m.aimTicks > 0) --m.aimTicks;
  if (m.aimTicks == 0) NewMisjudgement(m, rng);
  if (m.wait > 0) {
    --m.wait;
    return {};
  }
  const TSight sight = See(battle, n);
  const TTank& me = sight.tanks[static_cast<std::size_t>(n)];

  // The nearest other tank in play, as the bot sees it.
  const TTank* target = nullptr;
  bool targetInView = false;
  std::int64_t targetDist2 = 0;
  for (int k = 1; k <= kSlots; ++k) {
    const TTank& t = sight.tanks[static_cast<std::size_t>(k)];
    if (k == n || !t.present) continue;
    const std::int64_t d2 = Dist2(me.x, me.y, t.x, t.y);
    if (!target || d2 < targetDist2) {
      target = &t;
      targetInView = sight.inView[static_cast<std::size_t>(k)];
      targetDist2 = d2;
    }
  }

  // The turret: the row of the direction to the target, or the neighbour whose shot would hit
  // where the bot believes the target to be. It fires only at a tank in its view.
  const int turretRow = Row(me.turretAngle);
  int aimRow = turretRow;
  bool canHit = false;
  if (target) {
    const int towards = RowTowards(target->x - me.x, target->y - me.y);
    aimRow = towards;
    if (targetInView && !lv.exactAim) {
      const TTank judged = Judged(me, *target, lv, m);
      canHit = std::abs(RowDiff(turretRow, RowTowards(judged.x - me.x, judged.y - me.y))) <= 1 &&
               Dist2(me.x, me.y, judged.x, judged.y) <= std::int64_t{kReach} * kReach;
    } else if (targetInView) {
      const TTank judged = Judged(me, *target, lv, m);
      for (int d : {0, -1, 1}) {
        const int r = (towards + d) & 15;
        if (RowHits(me, r, judged, lv.leads)) {
          if (!canHit || std::abs(RowDiff(turretRow, r)) < std::abs(RowDiff(turretRow, aimRow)))
            aimRow = r;
          canHit = true;
        }
      }
      canHit = canHit && aimRow == turretRow;
    }
  }
  bool freeRecord = false;
  for (int b = kBulletsPerTank * (n - 1); b < kBulletsPerTank * n && !freeRecord; ++b)
    freeRecord = battle.Bullet(b).life <= 0;

  // The goal: the nearest crate when short of rounds, otherwise a point to roam to.
  bool fetching = false;
  std::int32_t gx = m.goalX, gy = m.goalY;
  if (me.ammo < 5) {
    std::int64_t best = -1;
    for (const TCrate& c : sight.crates) {
      const std::int64_t d2 = Dist2(me.x, me.y, c.x, c.y);
      if (best < 0 || d2 < best) {
        best = d2;
        gx = c.x;
        gy = c.y;
      }
    }
    fetching = true;
  } else if (m.goalTicks == 0 || Dist2(me.x, me.y, m.goalX, m.goalY) < 24 * 24) {
    NewGoal(m, target, rng);
    gx = m.goalX;
    gy = m.goalY;
  }
  const std::int64_t goalDist2 = Dist2(me.x, me.y, gx, gy);
  const int hullRow = Row(me.hullAngle);
  const int steer = goalDist2 == 0 ? 0 : RowDiff(hullRow, RowTowards(gx - me.x, gy - me.y));

  int hx = 0, hy = 0;
  HullStep(me.hullAngle, hx, hy);
  const bool outwards =
      (me.x - kMinX < kEdgeMargin && hx < 0) || (kMaxX - me.x < kEdgeMargin && hx > 0) ||
      (me.y - kMinY < kEdgeMargin && hy < 0) || (kMaxY - me.y < kEdgeMargin && hy > 0);
  // A crate by the edge is worth going to the edge for.
  const bool edgeCrate = fetching && goalDist2 < 4 * kEdgeMargin * kEdgeMargin;
  // Close to the goal and facing away from it, a moving tank would circle round it.
  const bool near = goalDist2 < 80 * 80;

  std::string_view key;
  if (canHit && me.ammo > 0 && freeRecord && m.fireWait == 0) {
    key = "ksp";
    m.fireWait = lv.fireEvery;
    NewMisjudgement(m, rng);  // each shot is judged afresh
  } else if (outwards && !edgeCrate && me.throttle >= 0) {
    const int away =
        RowDiff(hullRow, RowTowards((kMinX + kMaxX) / 2 - me.x, (kMinY + kMaxY) / 2 - me.y));
    Turn(key, away == 0 ? 1 : away, true);
  } else if (me.throttle == 1 && near && std::abs(steer) >= 2) {
    key = "kdw";
  } else if (me.throttle < 1 && (!near || std::abs(steer) <= 1)) {
    key = "kup";
  } else if (std::abs(steer) >= 2 || (steer != 0 && aimRow == turretRow)) {
    Turn(key, steer, true);
  } else if (aimRow != turretRow) {
    Turn(key, RowDiff(turretRow, aimRow), false);
  } else if (steer != 0) {
    Turn(key, steer, true);
  }
  if (!key.empty())
    m.wait = lv.actEvery - 1 +
             (lv.jitter > 0 ? std::uniform_int_distribution<int>(0, lv.jitter)(rng) : 0);
  return key;
}

void TBots::Drive(TBattle& battle, unsigned driven) {
  for (int n = 1; n <= kSlots; ++n) {
    const unsigned bit = 1u << n;
    if (!(driven & bit) || !battle.Present(n)) continue;
    if (!(drivenBefore_ & bit)) memory_[n] = TBotMemory{};
    const std::string_view key = DecideBot(battle, n, level_, memory_[n], rng_);
    if (!key.empty()) battle.ApplyKey(key, n);
  }
  drivenBefore_ = driven;
}

}  // namespace kv
