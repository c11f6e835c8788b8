#pragma once
// The battle's records: four tanks (slots 1..4), forty bullets (tank n owns 10(n-1)..10(n-1)+9),
// five crates. Angles are bytes: 256 is a full turn, 0 points up, 64 right, adding turns clockwise.
#include <array>
#include <cstdint>
#include <string>

namespace kv {

struct TTank {
  std::uint8_t present = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t throttle = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t ammo = 0;
  std::int32_t points = 0;
  std::int32_t registryRow = 0;
  std::int32_t hitCounter = 0;
  std::uint8_t hullAngle = 0;
  std::uint8_t turretAngle = 0;
  std::string nick;
  std::string ip;
};

struct TBullet {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t life = 0;  // ticks left; 0: free
};

struct TCrate {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

constexpr int kSlots = 4;
constexpr int kBullets = 40;
constexpr int kBulletsPerTank = 10;
constexpr int kCrates = 5;

// Field limits of a tank's centre.
constexpr int kMinX = 400, kMaxX = 1648, kMinY = 200, kMaxY = 1848;

}  // namespace kv
