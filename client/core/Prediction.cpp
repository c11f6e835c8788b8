#include "client/core/Prediction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "protocol/wire/Steps.h"

namespace kv {

namespace {

// The key commands that change a tank, as stored while they wait for a tick.
constexpr std::array<std::string_view, 6> kTankKeys = {"kdr", "ktr", "kes", "kte", "kup", "kdw"};

std::uint8_t Turned(std::uint8_t angle, int by) {
  return static_cast<std::uint8_t>(angle + by);
}

// The parts of a tank that keys and ticks change.
bool SameMotion(const TTankView& a, const TTankView& b) {
  return a.x == b.x && a.y == b.y && a.throttle == b.throttle && a.hullAngle == b.hullAngle &&
         a.turretAngle == b.turretAngle;
}

}  // namespace

TTankView ApplyTankKey(TTankView tank, std::string_view code) {
  if (code == "kdr") {
    tank.hullAngle = Turned(tank.hullAngle, 16);
    tank.turretAngle = Turned(tank.turretAngle, 16);
  } else if (code == "ktr") {
    tank.turretAngle = Turned(tank.turretAngle, 16);
  } else if (code == "kes") {
    tank.hullAngle = Turned(tank.hullAngle, -16);
    tank.turretAngle = Turned(tank.turretAngle, -16);
  } else if (code == "kte") {
    tank.turretAngle = Turned(tank.turretAngle, -16);
  } else if (code == "kup") {
    tank.throttle = std::min(tank.throttle + 1, 1);
  } else if (code == "kdw") {
    tank.throttle = std::max(tank.throttle - 1, -1);
  }
  return tank;
}

TTankView StepTank(TTankView tank) {
  const TStep s = kHeading[StepRow(tank.hullAngle)];
  if (tank.throttle == 1 || tank.throttle == -1) {
    tank.x += tank.throttle * s.dx;
    tank.y += tank.throttle * s.dy;
  }
  tank.x = std::clamp(tank.x, kMinX, kMaxX);
  tank.y = std::clamp(tank.y, kMinY, kMaxY);
  return tank;
}

void TPrediction::Key(std::string_view code, std::int64_t nowMs) {
  const auto known = std::find(kTankKeys.begin(), kTankKeys.end(), code);
  if (known == kTankKeys.end()) return;
  // Without ticks (a server gone quiet) the oldest key gives way; the next tick settles all.
  if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
  pending_.push_back({*known, nowMs});
}

void TPrediction::Tick(const TTankView& tank, std::int64_t nowMs) {
  const bool wasKnown = known_;
  const TFinePoint before = Uncorrected(nowMs), shown = FineAt(nowMs);
  // The server applies the keys in the order they were sent, each before the tick after its
  // arrival: the tick shows some first of them applied. The longest such run is taken; should a
  // shorter one be the true one, the keys between them change nothing together.
  std::size_t applied = 0;
  bool matched = false;
  TTankView keyed = tank_;
  for (std::size_t k = 0;; ++k) {
    if (SameMotion(StepTank(keyed), tank)) {
      applied = k;
      matched = true;
    }
    if (k == pending_.size()) break;
    keyed = ApplyTankKey(keyed, pending_[k].code);
  }
  // Nothing explains the tick (a new life, a server that lost a key): it is taken as it is.
  if (!wasKnown || !matched) applied = pending_.size();
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(applied));
  std::erase_if(pending_, [&](const TPendingKey& k) { return nowMs - k.sentMs > kKeyWaitMs; });

  tank_ = tank;
  tickMs_ = nowMs;
  known_ = tank.present != 0;
  error_ = {};
  correction_ = {};
  correcting_ = false;
  // A tick that no run of the keys explains (a new life, a lost tick, whatever the server
  // decided alone) is shown as it is, as every other tank is.
  if (!wasKnown || !known_ || !matched) return;
  // Where the prediction had the tank an instant ago less where it stands now. The picture
  // starts from where it was (with what was left of an earlier correction) and closes the gap
  // over kBlendMs.
  const TFinePoint after = Uncorrected(nowMs);
  const TFinePoint off{before.x - after.x, before.y - after.y};
  if (std::llabs(off.x) > kSnapPixels * kFine || std::llabs(off.y) > kSnapPixels * kFine) return;
  error_ = off;
  correction_ = {shown.x - after.x, shown.y - after.y};
  correctionMs_ = nowMs;
  correcting_ = correction_ != TFinePoint{};
}

void TPrediction::Forget() {
  known_ = false;
  tank_ = {};
  pending_.clear();
  error_ = {};
  correction_ = {};
  correcting_ = false;
}

TTankView TPrediction::Tank() const {
  TTankView t = tank_;
  for (const TPendingKey& k : pending_) t = ApplyTankKey(t, k.code);
  return t;
}

TFinePoint TPrediction::Uncorrected(std::int64_t nowMs) const {
  const TTankView t = Tank();
  const double f = std::clamp(static_cast<double>(nowMs - tickMs_) / kTickMs, 0.0, 1.0);
  TFinePoint p{t.x * kFine, t.y * kFine};
  if (known_ && (t.throttle == 1 || t.throttle == -1)) {
    const TStep s = kHeading[StepRow(t.hullAngle)];
    p.x = std::clamp<std::int64_t>(
        p.x + std::llround(f * static_cast<double>(t.throttle * s.dx * kFine)), kMinX * kFine,
        kMaxX * kFine);
    p.y = std::clamp<std::int64_t>(
        p.y + std::llround(f * static_cast<double>(t.throttle * s.dy * kFine)), kMinY * kFine,
        kMaxY * kFine);
  }
  return p;
}

TFinePoint TPrediction::FineAt(std::int64_t nowMs) const {
  TFinePoint p = Uncorrected(nowMs);
  if (!correcting_) return p;
  const double left = std::max(0.0, 1.0 - static_cast<double>(nowMs - correctionMs_) / kBlendMs);
  p.x += std::llround(static_cast<double>(correction_.x) * left);
  p.y += std::llround(static_cast<double>(correction_.y) * left);
  return p;
}

}  // namespace kv
