#pragma once
// The client's copy of the world, fed by the server's tick messages. The renderer only reads it.
#include <array>
#include <cstdint>

#include "GameRules.h"

namespace kv {

struct TTankView {
  std::uint8_t present = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t throttle = 0;
  std::int32_t unused1 = 0;
  std::int32_t unused2 = 0;
  std::int32_t ammo = 0;
  std::int32_t unused3 = 0;
  std::uint8_t hullAngle = 0;
  std::uint8_t turretAngle = 0;
};

// Five integers; "tro:" addresses the forty of them as one run of 200 by position
// (index i: x at i, y at i + 1, life at i + 4).
struct TBulletView {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t unused1 = 0;
  std::int32_t unused2 = 0;
  std::int32_t life = 0;  // > 1 bullet, 1 explosion, <= 0 nothing
};

struct TCratePosition {
  std::int32_t x = 0;  // <= 0: not drawn
  std::int32_t y = 0;
};

struct TWorldMirror {
  std::array<TTankView, kSlots + 1> tankViews{};  // [1..4]; [0] unused
  std::array<TBulletView, kBullets> bulletViews{};
  std::array<TCratePosition, kCrates> cratePositions{};  // crate 1..5 at [0..4]

  // Position p (0..199) of the run of 200 integers.
  std::int32_t& BulletRun(int p) {
    TBulletView& v = bulletViews[static_cast<std::size_t>(p / kBulletIndexStep)];
    switch (p % kBulletIndexStep) {
      case 0:
        return v.x;
      case 1:
        return v.y;
      case 2:
        return v.unused1;
      case 3:
        return v.unused2;
      default:
        return v.life;
    }
  }
};

}  // namespace kv
