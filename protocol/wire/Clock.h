#pragma once
// The programs' clocks, in milliseconds. A room that reads the time takes a TClock: tests give one
// that they move by hand, the programs leave it empty and run on the standard clocks.
#include <cstdint>
#include <functional>

namespace kv {

using TClock = std::function<std::int64_t()>;

// Milliseconds on clock, or on the steady clock when none is given: for budgets, timeouts and
// everything a frame or a sound is timed by.
std::int64_t SteadyMs(const TClock& clock = {});
// Milliseconds since the epoch on clock, or on the system clock when none is given: for the
// dates and times that the console shows.
std::int64_t WallMs(const TClock& clock = {});

}  // namespace kv
