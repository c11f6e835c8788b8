#pragma once
// The numbers both programs must agree on: ports, datagram size, the battle's record counts and
// the field a tank's centre stays in.
#include <cstddef>

namespace kv {

constexpr int kServerPort = 9770;  // srvKV listens here
constexpr int kClientPort = 9769;  // korvane listens here; every answer goes to it
constexpr std::size_t kMaxDatagram = 2048;

constexpr int kSlots = 4;  // tanks, numbered 1..kSlots; game numbers above it are the line
constexpr int kBulletsPerTank = 10;
constexpr int kBullets = kSlots * kBulletsPerTank;  // tank n owns 10(n-1) .. 10(n-1)+9
constexpr int kCrates = 5;

// A "tro:" names bullet record i as index 5 * i: 0, 5, .., 195.
constexpr int kBulletIndexStep = 5;
constexpr int kMaxBulletIndex = (kBullets - 1) * kBulletIndexStep;
// What TTroMessage::Bullet() answers for an index that names no bullet record.
constexpr int kNoBullet = -1;
// The tank slot (1..kSlots) that owns bullet record bullet (0 .. kBullets - 1).
constexpr int BulletOwner(int bullet) {
  return bullet / kBulletsPerTank + 1;
}

// Field limits of a tank's centre: the 800 x 400 view around it stays inside the 2048 x 2048
// battlefield.
constexpr int kMinX = 400, kMaxX = 1648, kMinY = 200, kMaxY = 1848;

}  // namespace kv
