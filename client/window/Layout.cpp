#include "client/window/Layout.h"

#include <algorithm>

namespace kv {

namespace {

// The designed client area and the designed parts of the window.
constexpr int kDesignW = 800;
constexpr int kDesignH = 600;
constexpr int kViewW = 800, kViewH = 400;
constexpr int kLogoW = 281, kLogoH = 91, kLogoY = 5;
constexpr int kPan1W = 460, kPan1H = 90, kPan1Y = 505;
constexpr int kJogW = 170, kJogH = 100;

}  // namespace

TWindowLayout WindowLayout(int screenW, int screenH) {
  TWindowLayout l;
  const int q = ScaleQuartersFor(screenW, screenH);
  l.quarters = q;
  const auto s = [q](int designed) { return ScaledLength(designed, q); };
  // The layout is made for the screen as the scale sees it, then drawn scaled; the corner
  // panels and the bottom panel keep their scaled distance to the screen's right and bottom
  // edges, to the pixel.
  const int w = screenW * 4 / q, h = screenH * 4 / q;
  l.logo = QRect(s((w - kLogoW) / 2), s(kLogoY), s(kLogoW), s(kLogoH));
  l.pan1 = QRect(s((w - kPan1W) / 2), screenH - s(kDesignH - kPan1Y), s(kPan1W), s(kPan1H));
  for (int n = 1; n <= kSlots; ++n) {
    const bool right = n == 2 || n == 4, bottom = n == 3 || n == 4;
    l.jog[std::size_t(n)] =
        QRect(right ? screenW - s(kJogW) : 0, bottom ? screenH - s(kJogH) : 0, s(kJogW), s(kJogH));
  }
  // The view as the window's scale puts it: in the middle of the designed layout (at its left
  // edge on a screen narrower than the view).
  const int viewX = w > kDesignW ? (w - kViewW) / 2 : 0;
  l.view = QRect(s(viewX), s((h - kViewH) / 2), s(kViewW), s(kViewH));
  l.viewQuarters = q;

  // Above 1024 x 768 the view takes the largest quarter at which it fits between the panels
  // above it and those below it (and the screen's width), centred between them. A scale of its
  // own in quarters: every four world pixels take the same whole number of screen pixels, as the
  // renderer draws them.
  if (screenW > 1024 || screenH > 768) {
    const int top = std::max({l.logo.bottom(), l.jog[1].bottom(), l.jog[2].bottom()}) + 1;
    const int bottom = std::min({l.pan1.top(), l.jog[3].top(), l.jog[4].top()});
    const int room = bottom - top;
    int v = kMaxViewQuarters;
    while (v > q && (kViewH * v / 4 > room || kViewW * v / 4 > screenW)) --v;
    const QSize size(kViewW * v / 4, kViewH * v / 4);
    if (size.height() <= room && size.width() <= screenW) {
      l.viewQuarters = v;
      l.view = QRect(QPoint((screenW - size.width()) / 2, top + (room - size.height()) / 2), size);
    }
  }
  l.lobbyOffset = QPoint((l.view.width() - s(kViewW)) / 2, (l.view.height() - s(kViewH)) / 2);
  return l;
}

}  // namespace kv
