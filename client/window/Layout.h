#pragma once
// Where the korvane window puts its parts on a screen it covers: the corner panels, the logo,
// the bottom panel (log-in controls, radar, buttons) and the battlefield view. Plain arithmetic,
// so that the window and its tests compute the same rectangles.
//
// The window is designed for 800 x 600 and drawn at a scale in quarters (4: as designed); above
// 1024 x 768 the scale is the largest quarter at which the 1024 x 768 layout still fits, and every
// designed place and length is scaled and rounded to the nearest pixel. The view has a scale of
// its own: on such a screen it takes the largest quarter at which it fits between the top and
// the bottom panels, centred there; everybody still sees the same 800 x 400 world pixels.
#include <QRect>
#include <array>

#include "protocol/wire/GameRules.h"
#include "protocol/wire/WindowScale.h"

namespace kv {

// The window's scale on a screen: ScaleQuartersFor (WindowScale.h), which the server's window
// shares.

// The largest view scale the renderer draws (4 times as designed).
inline constexpr int kMaxViewQuarters = 16;

struct TWindowLayout {
  int quarters = 4;      // the window's scale: panels, controls, text, pictures
  int viewQuarters = 4;  // the battlefield view's scale
  // In the window's pixels; a window that covers the screen.
  QRect logo;
  QRect pan1;                           // the bottom panel
  std::array<QRect, kSlots + 1> jog{};  // [1..4]: the corner panels, 3 and 4 at the bottom
  QRect view;                           // 800 x 400 times viewQuarters / 4
  // The lobby (server list and address field) in the view's place: the designed 800 x 400 page
  // at the window's scale, centred on the view. Its top-left corner inside the view.
  QPoint lobbyOffset;
};

TWindowLayout WindowLayout(int screenW, int screenH);

}  // namespace kv
