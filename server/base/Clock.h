#pragma once
// The server's clocks, in milliseconds. A room that reads the time takes a TClock: tests give one
// that they move by hand, the program leaves it empty and runs on the standard clocks.
#include <cstdint>
#include <functional>

namespace kv {

using TClock = std::function<std::int64_t()>;

// Milliseconds on clock, or on the steady clock when none is given: for budgets and timeouts.
std::int64_t SteadyMs(const TClock& clock = {});
// Milliseconds since the epoch on clock, or on the system clock when none is given: for the
// dates and times that the console shows.
std::int64_t WallMs(const TClock& clock = {});

}  // namespace kv
