/*
 * Gives a single-shot timer its delay to the next screen refresh, counting refreshes so the target
 * only moves forward.
 */
#include "client/window/FrameClock.h"

#include <algorithm>
#include <cmath>

namespace kv::cli {

double TFrameClock::PeriodMs(double hz) {
  return 1000.0 / (hz >= 24 && hz <= 480 ? hz : 60.0);
}

int TFrameClock::NextDelayMs(double periodMs) {
  const auto now = static_cast<double>(SteadyMs(clock_));
  // Example: a period of 16.667 at now 100 aims at refresh 7 (116.67), a delay of 17.
  index_ = std::max(index_ + 1, static_cast<std::int64_t>(std::floor(now / periodMs)) + 1);
  const double next = static_cast<double>(index_) * periodMs;
  return std::max(1, static_cast<int>(std::lround(next - now)));
}

}  // namespace kv::cli
