#pragma once
// The colour of each tank slot: its radar dot, its own-tank ring, its panel band, nickname and
// number. Two palettes: the classic one (gold, sky blue, orange red, violet: four hues far apart,
// none of them the radar's green, the blood's dark red or the sprites' fuchsia key), and one for
// colour-blind eyes from Okabe and Ito's set (yellow, sky blue, vermilion, bluish green), whose
// four colours stay far apart for eyes without red or without green cones. The player chooses;
// the choice holds for the whole program.
//
// Text is drawn only where it reads: at least kMinContrast (WCAG 2) against what is behind it.
// Light text in the gray panels stands on a dark plate (kTextPlate); the overlay's lines on a
// backing dark enough over any battlefield.
#include <QRgb>
#include <array>
#include <cmath>

#include "protocol/wire/GameRules.h"

namespace kv {

enum class TPalette { classic, okabeIto };

inline constexpr std::array<QRgb, kSlots + 1> kSlotColours{
    0xFFC0C0C0,  // [0]: no slot
    0xFFFFD400,  // 1 gold
    0xFF1EC8FF,  // 2 sky blue
    0xFFFF5A1E,  // 3 orange red
    0xFFC864FF,  // 4 violet
};

inline constexpr std::array<QRgb, kSlots + 1> kOkabeItoSlotColours{
    0xFFC0C0C0,  // [0]: no slot
    0xFFF0E442,  // 1 yellow
    0xFF56B4E9,  // 2 sky blue
    0xFFD55E00,  // 3 vermilion
    0xFF009E73,  // 4 bluish green
};

inline const std::array<QRgb, kSlots + 1>& SlotColours(TPalette palette) {
  return palette == TPalette::okabeIto ? kOkabeItoSlotColours : kSlotColours;
}

// The palette in use (classic until the player chooses).
inline TPalette& CurrentPalette() {
  static TPalette palette = TPalette::classic;
  return palette;
}
inline void SetPalette(TPalette palette) {
  CurrentPalette() = palette;
}

inline QRgb SlotColour(int n) {
  const auto& colours = SlotColours(CurrentPalette());
  return n >= 1 && n <= kSlots ? colours[static_cast<std::size_t>(n)] : colours[0];
}

// ---- what text stands on ----
inline constexpr QRgb kPanelGray = 0xFF808080;  // the window and its panels
inline constexpr QRgb kTextPlate = 0xFF101010;  // behind light text in the panels
// The overlay's lines (hit feed, chat) stand on black at this opacity over the battlefield.
inline constexpr int kOverlayBackingAlpha = 236;
inline constexpr double kMinContrast = 4.5;

// WCAG 2: the relative luminance of an sRGB colour, and the contrast ratio of two.
inline double RelativeLuminance(QRgb c) {
  const auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
inline double ContrastRatio(QRgb a, QRgb b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// Black at alpha (0..255) over ground: what a backing over the battlefield shows.
inline QRgb Darkened(QRgb ground, int alpha) {
  const auto mix = [&](int v) { return v * (255 - alpha) / 255; };
  return qRgb(mix(qRed(ground)), mix(qGreen(ground)), mix(qBlue(ground)));
}

}  // namespace kv
