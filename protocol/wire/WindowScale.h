#pragma once
// The scale both programs draw their windows at on a large screen, in quarters (4: as designed):
// plain arithmetic, so that the windows and their tests compute the same sizes.
namespace kv {

// 4 up to 1024 x 768; above it the largest multiple of 0.25 at which a 1024 x 768 layout still
// fits the screen: 1.25 on 1920 x 1080, 1.75 on 2560 x 1440, 2.75 on 3840 x 2160.
constexpr int ScaleQuartersFor(int screenW, int screenH) {
  if (screenW <= 1024 && screenH <= 768) return 4;
  const int byWidth = 4 * screenW / 1024, byHeight = 4 * screenH / 768;
  const int quarters = byWidth < byHeight ? byWidth : byHeight;
  return quarters > 4 ? quarters : 4;
}

// A designed length or place at that scale, rounded to the nearest pixel (halves away from 0).
constexpr int ScaledLength(int designed, int quarters) {
  const int q = designed * quarters;
  return q >= 0 ? (q + 2) / 4 : -((-q + 1) / 4);
}

}  // namespace kv
