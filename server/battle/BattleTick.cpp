// One 40 ms step of the battle and the messages that tell it. Each message is built once; the
// server hands it to every online player.
#include <algorithm>

#include "protocol/wire/Wire.h"
#include "server/battle/Battle.h"

namespace kv {

namespace {

// The tank's box: strictly less than 13 pixels off along x and 23 along y, whatever the hull.
bool OnTank(const TTank& t, std::int32_t x, std::int32_t y) {
  const std::int32_t ox = x - t.x, oy = y - t.y;
  return ox > -13 && ox < 13 && oy > -23 && oy < 23;
}

}  // namespace

void TBattle::Tick(std::vector<std::string>& frame) {
  frame.clear();
  hits_.clear();
  for (int n = 1; n <= kSlots; ++n) {
    TTank& t = field_.tanks[n];
    // Empty slots move too: a slot left with its throttle on drives on to the edge.
    if (t.throttle == 1) {
      t.x += t.dx;
      t.y += t.dy;
    } else if (t.throttle == -1) {
      t.x -= t.dx;
      t.y -= t.dy;
    }
    t.x = std::clamp(t.x, kMinX, kMaxX);
    t.y = std::clamp(t.y, kMinY, kMaxY);
    for (TCrate& c : field_.crates) {
      if (!OnTank(t, c.x, c.y)) continue;
      t.ammo += 15;
      RandomGridPosition(c.x, c.y);
    }
    frame.push_back(MsgTnk(n, t.present, t.x, t.y, t.throttle, t.hullAngle, t.turretAngle, t.ammo));
  }

  for (int i = 0; i < kBullets; ++i) {
    TBullet& b = field_.bullets[i];
    if (b.life <= 0) continue;
    b.x += b.dx;
    b.y += b.dy;
    --b.life;
    if (b.life > 0) {
      for (int n = 1; n <= kSlots; ++n) {
        TTank& t = field_.tanks[n];
        if (!t.present || !OnTank(t, b.x, b.y)) continue;
        b.life = 1;
        --t.hitCounter;
        hits_.push_back({i / kBulletsPerTank + 1, n});
        frame.push_back(MsgSng(n));
      }
    }
    frame.push_back(MsgTro(i * kBulletIndexStep, b.x, b.y, b.life));
  }

  std::array<int, 2 * kCrates> xy{};
  for (int c = 0; c < kCrates; ++c) {
    xy[2 * c] = field_.crates[c].x;
    xy[2 * c + 1] = field_.crates[c].y;
  }
  frame.push_back(MsgBls(xy));
  frame.push_back(MsgMtl());
}

}  // namespace kv
