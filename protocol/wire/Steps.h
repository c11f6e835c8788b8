#pragma once
// How the battle moves, as both programs must know it: a tank's forward step per tick for each of
// the sixteen hull headings, and where a new bullet starts relative to the tank's centre with its
// step per tick for each of the sixteen turret headings. The server moves by these; the client
// uses them to draw between two ticks.
#include <cstdint>

namespace kv {

struct TStep {
  std::int8_t dx, dy;
};

// Forward step per tick for each of the sixteen hull headings (angle / 16).
inline constexpr TStep kHeading[16] = {
    {0, -3}, {1, -3}, {2, -2}, {3, -1}, {3, 0},  {3, 1},   {2, 2},   {1, 3},
    {0, 3},  {-1, 3}, {-2, 2}, {-3, 1}, {-3, 0}, {-3, -1}, {-2, -2}, {-1, -3},
};

struct TMuzzle {
  std::int8_t ox, oy, dx, dy;
};

// Where a new bullet starts relative to the tank's centre, and its step, for each of the
// sixteen turret headings. The offsets are not mirror images of each other (128 reaches 40,
// 208 differs from 48); every value stays as it is.
inline constexpr TMuzzle kMuzzle[16] = {
    {0, -38, 0, -8}, {15, -34, 3, -8},   {28, -27, 6, -6},   {35, -15, 8, -3},
    {38, 0, 8, 0},   {35, 14, 8, 3},     {27, 27, 6, 6},     {15, 35, 3, 8},
    {0, 40, 0, 8},   {-15, 36, -3, 8},   {-26, 28, -6, 6},   {-34, 15, -8, 3},
    {-38, 0, -8, 0}, {-33, -14, -8, -3}, {-27, -27, -6, -6}, {-14, -35, -3, -8},
};

// Angles only ever move by 16, so angle / 16 names the row; the low bits are dropped should
// anything else ever land there.
constexpr int StepRow(std::uint8_t angle) {
  return angle >> 4;
}

// A new bullet lives this many ticks; the tick that moves it first leaves one less.
inline constexpr int kBulletLife = 50;

}  // namespace kv
