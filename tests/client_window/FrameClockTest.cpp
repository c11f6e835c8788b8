// Display mode 3's frames: aimed at the screen's refreshes, never two for one refresh.
#include <gtest/gtest.h>

#include <cstdint>

#include "client/window/FrameClock.h"

namespace kv::cli {
namespace {

TEST(FrameClock, ThePeriodOfAScreenAndOfOneThatTellsNothingUseful) {
  const struct {
    double hz, periodMs;
  } cases[] = {{60, 1000.0 / 60}, {144, 1000.0 / 144}, {24, 1000.0 / 24},  {480, 1000.0 / 480},
               {0, 1000.0 / 60},  {23, 1000.0 / 60},   {481, 1000.0 / 60}, {-75, 1000.0 / 60}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(TFrameClock::PeriodMs(c.hz), c.periodMs) << c.hz;
}

TEST(FrameClock, EachFrameAimsAtTheNextRefreshNotYetAimedAt) {
  std::int64_t now = 1000;
  TFrameClock clock([&now] { return now; });
  const struct {
    std::int64_t now;
    int delayMs;
  } steps[] = {
      {1000, 20},  // refresh 51 at 1020
      {1019, 21},  // the timer fired a little early: refresh 52, not 51 again
      {1040, 20},  // on time: refresh 53
      {1133, 7},   // late by some refreshes: the next one to come, 57 at 1140
      {1139, 21},  // early once more: 58
  };
  for (const auto& s : steps) {
    now = s.now;
    EXPECT_EQ(clock.NextDelayMs(20.0), s.delayMs) << s.now;
  }
}

}  // namespace
}  // namespace kv::cli
