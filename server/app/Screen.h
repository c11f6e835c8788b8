#pragma once
// Whether srvKV opens its window, decided before any Qt application exists: a Qt application on
// a display that does not answer ends the program, where a server must go on serving. The
// display is tried first, the way Qt would reach it; without one, the host runs on a
// QCoreApplication and no window is made.
#include <functional>
#include <string>

namespace kv::srv {

struct TScreenChoice {
  bool window = false;
  // The platform to give Qt (QT_QPA_PLATFORM) when it is not set yet; empty: leave it.
  std::string platform;
  // Why there is no window when a display was named and did not answer (one line); empty when
  // there is nothing to tell.
  std::string why;
};

// What the environment says and how its displays answer.
struct TScreenProbe {
  bool headless = false;    // --headless
  std::string qpaPlatform;  // QT_QPA_PLATFORM
  std::string display;      // DISPLAY
  std::string wayland;      // WAYLAND_DISPLAY
  std::function<bool(const std::string& display)> xAnswers;
  std::function<bool(const std::string& wayland)> waylandAnswers;
};

TScreenChoice ChooseScreen(const TScreenProbe& probe);

// The probe of this process: its environment, and the displays tried for real (an X display
// through libxcb, loaded for the moment; a Wayland display through its socket).
TScreenProbe ThisProcessScreen(bool headless);

}  // namespace kv::srv
