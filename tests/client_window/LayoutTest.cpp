// The window's layout on a screen: the corner panels, the logo, the bottom panel and the
// battlefield view, with the view's own scale on a large screen. The rectangles up to
// 1024 x 768 were recorded from the window as it stood before the view had a scale of its own.
#include <gtest/gtest.h>

#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/window/Layout.h"
#include "tests/common/Harness.h"

namespace {

using kv::TWindowLayout;
using kv::WindowLayout;

std::string Name(int w, int h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

// Every part of the layout but the view, each with its name.
std::vector<std::pair<const char*, QRect>> Parts(const TWindowLayout& l) {
  return {{"Logo", l.logo},   {"Pan1", l.pan1},   {"Jog1", l.jog[1]},
          {"Jog2", l.jog[2]}, {"Jog3", l.jog[3]}, {"Jog4", l.jog[4]}};
}

TEST(WindowLayout, UpTo1024x768EveryPartStaysWhereItWas) {
  struct {
    int w, h;
    QRect logo, pan1, jog1, jog2, jog3, jog4, view;
  } cases[] = {
      {1024,
       768,
       {371, 5, 281, 91},
       {282, 673, 460, 90},
       {0, 0, 170, 100},
       {854, 0, 170, 100},
       {0, 668, 170, 100},
       {854, 668, 170, 100},
       {112, 184, 800, 400}},
      {800,
       600,
       {259, 5, 281, 91},
       {170, 505, 460, 90},
       {0, 0, 170, 100},
       {630, 0, 170, 100},
       {0, 500, 170, 100},
       {630, 500, 170, 100},
       {0, 100, 800, 400}},
      {640,
       480,
       {179, 5, 281, 91},
       {90, 385, 460, 90},
       {0, 0, 170, 100},
       {470, 0, 170, 100},
       {0, 380, 170, 100},
       {470, 380, 170, 100},
       {0, 40, 800, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.w, c.h));
    const TWindowLayout l = WindowLayout(c.w, c.h);
    EXPECT_EQ(l.quarters, 4);
    EXPECT_EQ(l.viewQuarters, 4);
    EXPECT_EQ(l.logo, c.logo);
    EXPECT_EQ(l.pan1, c.pan1);
    EXPECT_EQ(l.jog[1], c.jog1);
    EXPECT_EQ(l.jog[2], c.jog2);
    EXPECT_EQ(l.jog[3], c.jog3);
    EXPECT_EQ(l.jog[4], c.jog4);
    EXPECT_EQ(l.view, c.view);
    EXPECT_EQ(l.lobbyOffset, QPoint(0, 0));
  }
}

// Above 1024 x 768 the view takes the largest quarter at which it fits between the panels above
// and below it and within the screen's width, centred there.
TEST(WindowLayout, LargeScreensGiveTheViewTheRoomBetweenThePanels) {
  struct {
    int w, h, quarters, viewQuarters;
    QRect view;
  } cases[] = {
      // 125 px of panels above and below: 830 px of room, 2 times is 800 px.
      {1920, 1080, 5, 8, {160, 140, 1600, 800}},
      // 175 px of panels: 1090 px of room; 2.75 times would need 1100.
      {2560, 1440, 7, 10, {280, 220, 2000, 1000}},
      // The renderer's largest scale, 4 times.
      {3840, 2160, 11, 16, {320, 280, 3200, 1600}},
      // The width decides: 1.75 times would be 1400 px wide.
      {1280, 1024, 5, 6, {40, 212, 1200, 600}},
      {1920, 1200, 6, 9, {60, 150, 1800, 900}},
      {1280, 800, 4, 6, {40, 100, 1200, 600}},
      {1366, 768, 4, 5, {183, 134, 1000, 500}},
      // Too low for the view between the panels: it stays where the window's scale puts it.
      {1280, 500, 4, 4, {240, 50, 800, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.w, c.h));
    const TWindowLayout l = WindowLayout(c.w, c.h);
    EXPECT_EQ(l.quarters, c.quarters);
    EXPECT_EQ(l.viewQuarters, c.viewQuarters);
    EXPECT_EQ(l.view, c.view);
    EXPECT_EQ(l.view.size(), QSize(800 * c.viewQuarters / 4, 400 * c.viewQuarters / 4));
    // The lobby: the designed 800 x 400 page at the window's scale, in the middle of the view.
    const int page = 200 * c.quarters;
    EXPECT_EQ(l.lobbyOffset, QPoint((c.view.width() - page) / 2, (c.view.height() - page / 2) / 2));
  }
}

TEST(WindowLayout, TheViewCoversNoPanelAndNoLargerScaleWouldFit) {
  const QSize screens[] = {{1920, 1080}, {2560, 1440}, {3840, 2160}, {1280, 1024}, {1920, 1200},
                           {1280, 800},  {1366, 768},  {1600, 900},  {2560, 1080}, {1440, 900},
                           {3440, 1440}, {1280, 720},  {1050, 1680}, {2048, 1536}};
  for (const QSize s : screens) {
    SCOPED_TRACE(Name(s.width(), s.height()));
    const TWindowLayout l = WindowLayout(s.width(), s.height());
    const QRect screen(QPoint(0, 0), s);
    EXPECT_GE(l.viewQuarters, l.quarters);
    EXPECT_TRUE(screen.contains(l.view));
    const auto parts = Parts(l);
    int above = 0, below = s.height();
    for (const auto& [name, rect] : parts) {
      EXPECT_TRUE(screen.contains(rect)) << name;
      EXPECT_FALSE(rect.intersects(l.view)) << name << " under the view";
      if (rect.bottom() < l.view.top()) above = std::max(above, rect.bottom() + 1);
      if (rect.top() > l.view.bottom()) below = std::min(below, rect.top());
      for (const auto& [other, otherRect] : parts)
        EXPECT_TRUE(name == other || !rect.intersects(otherRect)) << name << " over " << other;
    }
    // Centred between the panels, to the pixel, and across the screen.
    EXPECT_LE(std::abs((l.view.top() - above) - (below - l.view.bottom() - 1)), 1);
    EXPECT_LE(std::abs(l.view.left() - (s.width() - l.view.right() - 1)), 1);
    // A quarter more would reach a panel or leave the screen.
    if (l.viewQuarters < kv::kMaxViewQuarters) {
      EXPECT_TRUE(100 * (l.viewQuarters + 1) > below - above ||
                  200 * (l.viewQuarters + 1) > s.width());
    }
  }
}

TEST(WindowLayout, ScaledLengthsRoundToTheNearestPixel) {
  struct {
    int designed, quarters, pixels;
  } cases[] = {{100, 4, 100}, {100, 5, 125}, {95, 5, 119}, {91, 7, 159}, {1, 5, 1},
               {2, 5, 3},     {6, 7, 11},    {0, 7, 0},    {-2, 5, -2},  {-3, 5, -4}};
  for (const auto& c : cases)
    EXPECT_EQ(kv::ScaledLength(c.designed, c.quarters), c.pixels)
        << c.designed << " at " << c.quarters;
}

// The scripted tests click the window's controls where tests/harness/layout.py says they are:
// its figures are the window's on every kind of screen (small, 4:3, wide, tall, odd sizes).
TEST(WindowLayout, HarnessLayoutAgrees) {
  const std::vector<std::pair<int, int>> screens = {
      {640, 480},   {800, 600},   {1024, 600},  {1024, 768},  {1025, 769},  {1152, 864},
      {1280, 720},  {1280, 800},  {1280, 1024}, {1366, 768},  {1440, 900},  {1600, 900},
      {1680, 1050}, {1920, 1080}, {1920, 1200}, {2000, 700},  {2560, 1080}, {2560, 1440},
      {3000, 2000}, {3840, 2160}, {1080, 1920}, {5120, 2880}, {7680, 4320}, {1999, 1501}};
  std::string program = "import layout\nfor s in (";
  std::string expected;
  for (const auto& [w, h] : screens) {
    program += "(" + std::to_string(w) + "," + std::to_string(h) + "),";
    const TWindowLayout l = WindowLayout(w, h);
    for (const int v : {w, h, l.quarters, l.pan1.x(), l.pan1.y(), l.view.x(), l.view.y(),
                        l.view.width(), l.view.height(), l.viewQuarters})
      expected += std::to_string(v) + " ";
    expected.back() = '\n';
  }
  program += "): print(*layout.table_line(*s))";
  int status = -1;
  EXPECT_EQ(kv::test::HarnessPython(program, &status), expected);
  EXPECT_EQ(status, 0);
}

}  // namespace
