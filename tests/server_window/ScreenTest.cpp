// Whether srvKV opens its window: decided from the environment and from whether its displays
// answer, before any Qt application is made.
#include <gtest/gtest.h>

#include <string>

#include "server/app/Screen.h"

namespace kv::srv::test {
namespace {

// Each row sets the environment and which displays answer, then checks what ChooseScreen picks
// from the probe alone. The answer functions stand in for connection attempts, so no real display
// is touched.
TEST(Screen, AWindowOnlyWhereADisplayAnswers) {
  const struct {
    const char* name;
    bool headless;
    std::string qpa, display, wayland;
    bool xUp, waylandUp;
    bool window;
    // window, platform and why are the expected choice. platform stays empty whenever qpa
    // (QT_QPA_PLATFORM, as the messages show) is set, as in "xcb as asked".
    std::string platform, why;
  } cases[] = {
      {"nothing named", false, "", "", "", false, false, false, "", ""},
      {"X answers", false, "", ":0", "", true, false, true, "xcb", ""},
      {"X does not answer", false, "", ":99", "", false, false, false, "",
       "the X display \":99\" does not answer: no window"},
      {"asked not to", true, "", ":0", "wayland-0", true, true, false, "", ""},
      {"Wayland answers", false, "", "", "wayland-0", false, true, true, "wayland", ""},
      {"X first of both", false, "", ":0", "wayland-0", true, true, true, "xcb", ""},
      {"Wayland, X down", false, "", ":99", "wayland-0", false, true, true, "wayland", ""},
      {"neither answers", false, "", ":99", "wayland-0", false, false, false, "",
       "neither the X display \":99\" nor the Wayland display \"wayland-0\" answers: no window"},
      {"Wayland does not answer", false, "", "", "wayland-9", false, false, false, "",
       "the Wayland display \"wayland-9\" does not answer: no window"},
      {"offscreen as asked", false, "offscreen", "", "", false, false, true, "", ""},
      {"xcb as asked", false, "xcb", ":0", "", true, false, true, "", ""},
      {"xcb asked, X down", false, "xcb;offscreen", ":99", "", false, false, false, "",
       "QT_QPA_PLATFORM is xcb and the X display \":99\" does not answer: no window"},
      {"wayland asked, down", false, "wayland-egl", ":0", "w", true, false, false, "",
       "QT_QPA_PLATFORM is wayland-egl and the Wayland display \"w\" does not answer: no window"},
  };
  // The order in which displays are tried shows in the rows: with ":0" and "wayland-0" both
  // answering, the choice is xcb; with X at ":99" down, Wayland is chosen.
  for (const auto& c : cases) {
    TScreenProbe probe;
    probe.headless = c.headless;
    probe.qpaPlatform = c.qpa;
    probe.display = c.display;
    probe.wayland = c.wayland;
    // These stay empty unless the matching answer function ran, so the checks below can tell an
    // untried display from a tried one.
    std::string triedX, triedWayland;
    // The lambda captures by reference, so it sees this iteration's c and strings; that is sound
    // only because probe is local to the loop body.
    probe.xAnswers = [&](const std::string& d) {
      triedX = d;
      return c.xUp;
    };
    probe.waylandAnswers = [&](const std::string& w) {
      triedWayland = w;
      return c.waylandUp;
    };
    const TScreenChoice choice = ChooseScreen(probe);
    EXPECT_EQ(choice.window, c.window) << c.name;
    EXPECT_EQ(choice.platform, c.platform) << c.name;
    EXPECT_EQ(choice.why, c.why) << c.name;
    // A display is tried only under the name the environment gives it, and never when told not to.
    if (c.headless) {
      // The joined string is empty only if neither display was tried.
      EXPECT_EQ(triedX + triedWayland, "") << c.name;
    }
    if (!triedX.empty()) {
      EXPECT_EQ(triedX, c.display) << c.name;
    }
    if (!triedWayland.empty()) {
      EXPECT_EQ(triedWayland, c.wayland) << c.name;
    }
  }
}

}  // namespace
}  // namespace kv::srv::test
