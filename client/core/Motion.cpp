#include "client/core/Motion.h"

#include <algorithm>
#include <cmath>

#include "protocol/wire/Steps.h"

namespace kv {

namespace {

// The offset for fraction f of a step, rounded to the nearest pixel (halves away from zero).
std::int32_t Part(double f, int step) {
  return static_cast<std::int32_t>(std::lround(f * step));
}

// The step of a bullet that the last tick shows at (x, y) with one tick of flight behind it,
// fired from a tank that stood at (tx, ty) the tick before: the muzzle row that puts it there.
bool FreshStep(std::int32_t x, std::int32_t y, std::int32_t tx, std::int32_t ty,
               TMotion::TBulletStep& step) {
  for (const TMuzzle& m : kMuzzle) {
    if (tx + m.ox + m.dx != x || ty + m.oy + m.dy != y) continue;
    step = {true, m.dx, m.dy};
    return true;
  }
  return false;
}

// The same in fine units.
std::int64_t FinePart(double f, int step) {
  return std::llround(f * static_cast<double>(step * kFine));
}

}  // namespace

TFinePositions WholePositions(const TWorldState& world) {
  TFinePositions fine;
  for (std::size_t n = 0; n < fine.tanks.size(); ++n)
    fine.tanks[n] = {world.tankViews[n].x * kFine, world.tankViews[n].y * kFine};
  for (std::size_t k = 0; k < fine.bullets.size(); ++k)
    fine.bullets[k] = {world.bulletViews[k].x * kFine, world.bulletViews[k].y * kFine};
  return fine;
}

void TMotion::Tick(const TWorldState& world, std::int64_t nowMs) {
  for (int i = 0; i < kBullets; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const TBulletView& b = world.bulletViews[k];
    const TBulletView& was = last_.bulletViews[k];
    TBulletStep step;
    if (known_ && b.life > 1) {
      if (was.life == b.life + 1) {
        step = {true, b.x - was.x, b.y - was.y};
      } else if (b.life == kBulletLife - 1 && was.life <= 0) {
        const TTankView& owner = last_.tankViews[static_cast<std::size_t>(i / kBulletsPerTank + 1)];
        FreshStep(b.x, b.y, owner.x, owner.y, step);
      }
    }
    steps_[k] = step;
  }
  last_ = world;
  tickMs_ = nowMs;
  known_ = true;
}

void TMotion::Forget() {
  known_ = false;
  last_ = TWorldState{};
  steps_.fill(TBulletStep{});
}

double TMotion::Fraction(std::int64_t nowMs) const {
  if (!known_) return 0;
  return std::clamp(static_cast<double>(nowMs - tickMs_) / kTickMs, 0.0, 1.0);
}

template <typename TMoveTank, typename TMoveBullet>
void TMotion::ForEachMover(const TWorldState& world, TMoveTank moveTank,
                           TMoveBullet moveBullet) const {
  for (int n = 1; n <= kSlots; ++n) {
    const TTankView& t = world.tankViews[static_cast<std::size_t>(n)];
    const TTankView& was = last_.tankViews[static_cast<std::size_t>(n)];
    // Moved since the tick (a tick coming message by message): shown as it came.
    if (t.x != was.x || t.y != was.y) continue;
    if (t.throttle != 1 && t.throttle != -1) continue;
    const TStep s = kHeading[StepRow(t.hullAngle)];
    moveTank(static_cast<std::size_t>(n), t.throttle * s.dx, t.throttle * s.dy);
  }
  for (int i = 0; i < kBullets; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const TBulletView& b = world.bulletViews[k];
    const TBulletStep& s = steps_[k];
    const TBulletView& was = last_.bulletViews[k];
    // An explosion (life 1) stands; a record that changed since the tick is not moved.
    if (!s.known || b.life <= 1 || b.life != was.life || b.x != was.x || b.y != was.y) continue;
    moveBullet(k, s.dx, s.dy);
  }
}

TWorldState TMotion::At(const TWorldState& world, double f) const {
  TWorldState shown = world;
  f = std::clamp(f, 0.0, 1.0);
  if (!known_ || f == 0) return shown;
  ForEachMover(
      world,
      [&](std::size_t n, int dx, int dy) {
        TTankView& t = shown.tankViews[n];
        t.x = std::clamp(t.x + Part(f, dx), kMinX, kMaxX);
        t.y = std::clamp(t.y + Part(f, dy), kMinY, kMaxY);
      },
      [&](std::size_t k, int dx, int dy) {
        shown.bulletViews[k].x += Part(f, dx);
        shown.bulletViews[k].y += Part(f, dy);
      });
  return shown;
}

TFinePositions TMotion::FineAt(const TWorldState& world, double f) const {
  TFinePositions fine = WholePositions(world);
  f = std::clamp(f, 0.0, 1.0);
  if (!known_ || f == 0) return fine;
  ForEachMover(
      world,
      [&](std::size_t n, int dx, int dy) {
        TFinePoint& p = fine.tanks[n];
        p.x = std::clamp(p.x + FinePart(f, dx), kMinX * kFine, kMaxX * kFine);
        p.y = std::clamp(p.y + FinePart(f, dy), kMinY * kFine, kMaxY * kFine);
      },
      [&](std::size_t k, int dx, int dy) {
        fine.bullets[k].x += FinePart(f, dx);
        fine.bullets[k].y += FinePart(f, dy);
      });
  return fine;
}

}  // namespace kv
