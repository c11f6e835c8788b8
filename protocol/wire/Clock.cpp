/*
 * Turns a clock into milliseconds: a given TClock is called and its value returned as it is, while
 * an empty one falls back to the standard steady or system clock.
 */
#include "protocol/wire/Clock.h"

#include <chrono>

namespace kv {

namespace {
// Counts whole milliseconds since the clock's epoch, with the remainder truncated.
template <class TStdClock>
std::int64_t Ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TStdClock::now().time_since_epoch())
      .count();
}
}  // namespace

std::int64_t SteadyMs(const TClock& clock) {
  return clock ? clock() : Ms<std::chrono::steady_clock>();
}

std::int64_t WallMs(const TClock& clock) {
  return clock ? clock() : Ms<std::chrono::system_clock>();
}

}  // namespace kv
