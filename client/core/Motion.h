#pragma once
// Smooth motion between two ticks (display mode 3): the world as the last tick told it, with
// every tank moved on by its throttle along its heading's step and every bullet in flight by its
// own step, for the fraction of the next tick that has passed. Nothing is guessed past one tick:
// at fraction 1 each thing stands where the next tick puts it if nothing changes, and there it
// waits; the next tick's positions replace the guess whatever they are (a tank that turned,
// stopped or was hit is shown as the server says). Free of Qt.
#include <array>
#include <cstdint>

#include "client/core/Mirror.h"

namespace kv {

inline constexpr std::int64_t kTickMs = 40;  // the server's step

// Positions finer than a world pixel: kFine units to the pixel. A frame between two ticks places
// its sprites from these, so that on a view drawn bigger than the world (2.5 screen pixels to the
// world pixel) a tank moves by screen pixels rather than in whole world pixels' jumps.
inline constexpr std::int64_t kFine = 256;
struct TFinePoint {
  std::int64_t x = 0, y = 0;
  bool operator==(const TFinePoint&) const = default;
};
struct TFinePositions {
  std::array<TFinePoint, kSlots + 1> tanks{};  // [slot]; [0] unused
  std::array<TFinePoint, kBullets> bullets{};
  bool operator==(const TFinePositions&) const = default;
};
// Every tank and bullet of world exactly on its whole pixel.
TFinePositions WholePositions(const TWorldState& world);

class TMotion {
 public:
  // A tick ended ("mtl") at nowMs and world is the mirror after it. The bullets' steps are read
  // from this tick and the one before: a bullet whose life went down by exactly one moved by the
  // difference; a bullet fired since the last tick by the muzzle row its owner's turret gave it
  // (found from the owner's position at the last tick), else it is not moved.
  void Tick(const TWorldState& world, std::int64_t nowMs);
  // The game is over or the server restarted: no tick is known (nothing moves until two ticks).
  void Forget();
  bool Known() const { return known_; }
  std::int64_t TickMs() const { return tickMs_; }
  // The fraction of a tick passed since the last one, 0..1 (0 before any tick).
  double Fraction(std::int64_t nowMs) const;
  // world (the mirror now) with tanks and bullets moved for fraction f (clamped to 0..1). The
  // tanks stay inside the field as the server's clamp keeps them; crates, figures and every
  // other field are world's.
  TWorldState At(const TWorldState& world, double f) const;
  // The same motion in fine units, rounded to the nearest kFine-th of a pixel: what the sprites
  // and the camera are placed by. At f 0 and 1 each position is the whole pixel At gives.
  TFinePositions FineAt(const TWorldState& world, double f) const;

  struct TBulletStep {
    bool known = false;
    std::int32_t dx = 0, dy = 0;
  };
  const TBulletStep& BulletStep(int i) const { return steps_[static_cast<std::size_t>(i)]; }

 private:
  // Calls moveTank(slot, dx, dy) for every tank and moveBullet(index, dx, dy) for every bullet
  // that moves on from the last tick, with its whole step.
  template <typename TMoveTank, typename TMoveBullet>
  void ForEachMover(const TWorldState& world, TMoveTank moveTank, TMoveBullet moveBullet) const;

  bool known_ = false;
  std::int64_t tickMs_ = 0;
  TWorldState last_{};  // the world at the last tick
  std::array<TBulletStep, kBullets> steps_{};
};

}  // namespace kv
