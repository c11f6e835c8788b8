#pragma once
// Display mode 3 draws a frame for each refresh of the screen. Raster painting gives no signal of
// the screen's vertical blank on X11 (nor on an offscreen or Xvfb screen, where
// QWindow::requestUpdate is a plain 5 ms timer), so the window keeps the screen's rate with a
// precise single-shot timer aimed at multiples of the screen's refresh period: this clock says
// how long to wait for the next one.
#include <cstdint>

#include "protocol/wire/Clock.h"

namespace kv::cli {

class TFrameClock {
 public:
  // The steady clock when empty.
  explicit TFrameClock(TClock clock = {}) : clock_(std::move(clock)) {}

  // The refresh period, in milliseconds, of a screen of refresh rate hz (60 Hz when unknown or
  // outside 24..480 Hz).
  static double PeriodMs(double hz);
  // Milliseconds (at least 1) to the next refresh after the one the last frame aimed at: a timer
  // that fires a little early never draws twice for one refresh.
  int NextDelayMs(double periodMs);

 private:
  TClock clock_;
  std::int64_t index_ = 0;  // the refresh (periods since the clock's epoch) last aimed at
};

}  // namespace kv::cli
