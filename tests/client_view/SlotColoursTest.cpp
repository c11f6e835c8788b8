// The slots' colours as the program draws with them: apart for every eye, and every text in them
// readable on what it stands on.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <array>
#include <cmath>
#include <random>
#include <string>

#include "client/view/Overlay.h"
#include "client/view/Pictures.h"
#include "client/view/Renderer.h"
#include "client/view/SlotColours.h"
#include "tests/common/ClientTestKit.h"

namespace kv {
namespace {

using TMatrix = std::array<std::array<double, 3>, 3>;

// Machado, Oliveira and Fernandes (2009), full severity, on linear RGB.
constexpr TMatrix kNormal{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr TMatrix kProtanopia{{{0.152286, 1.052583, -0.204868},
                               {0.114503, 0.786281, 0.099216},
                               {-0.003882, -0.048116, 1.051998}}};
constexpr TMatrix kDeuteranopia{{{0.367322, 0.860646, -0.227968},
                                 {0.280085, 0.672501, 0.047413},
                                 {-0.011820, 0.042940, 0.968881}}};

double Linear(int v) {
  const double s = v / 255.0;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// CIELAB (D65) of c as an eye of the given kind sees it.
std::array<double, 3> Lab(QRgb c, const TMatrix& eye) {
  const double in[3] = {Linear(qRed(c)), Linear(qGreen(c)), Linear(qBlue(c))};
  double rgb[3];
  for (int i = 0; i < 3; ++i) {
    rgb[i] = 0;
    for (int j = 0; j < 3; ++j) rgb[i] += eye[std::size_t(i)][std::size_t(j)] * in[j];
    rgb[i] = std::clamp(rgb[i], 0.0, 1.0);
  }
  const double x = (0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2]) / 0.95047;
  const double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
  const double z = (0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2]) / 1.08883;
  const auto f = [](double t) {
    return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
  };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double DeltaE(QRgb a, QRgb b, const TMatrix& eye) {
  const auto la = Lab(a, eye), lb = Lab(b, eye);
  return std::hypot(la[0] - lb[0], la[1] - lb[1], la[2] - lb[2]);
}

double ClosestPair(TPalette palette, const TMatrix& eye) {
  const auto& c = SlotColours(palette);
  double closest = 1e9;
  for (int a = 1; a <= kSlots; ++a)
    for (int b = a + 1; b <= kSlots; ++b)
      closest = std::min(closest, DeltaE(c[std::size_t(a)], c[std::size_t(b)], eye));
  return closest;
}

// The simulation itself: a brown and an olive green, far apart for a normal eye, fall together
// without red or green cones, as does a red with a grayish green without red cones; blue and
// yellow stay apart.
TEST(SlotColours, TheSimulatedEyesConfuseWhatTheyShould) {
  const QRgb brown = 0xFFB05A00, olive = 0xFF5A7A00, red = 0xFFE04040, grayGreen = 0xFF4A7A4A;
  const QRgb blue = 0xFF2050D0, yellow = 0xFFE0D020;
  EXPECT_GT(DeltaE(brown, olive, kNormal), 50);
  EXPECT_LT(DeltaE(brown, olive, kDeuteranopia), 10);
  EXPECT_LT(DeltaE(brown, olive, kProtanopia), 10);
  EXPECT_GT(DeltaE(red, grayGreen, kNormal), 80);
  EXPECT_LT(DeltaE(red, grayGreen, kProtanopia), 10);
  EXPECT_GT(DeltaE(blue, yellow, kDeuteranopia), 50);
  EXPECT_GT(DeltaE(blue, yellow, kProtanopia), 50);
}

// The four slots stay apart (CIELAB ΔE of the closest two) for a normal eye and under simulated
// deuteranopia and protanopia: the colour-blind palette by far, the classic one still clearly.
TEST(SlotColours, FourSlotsStayApartForEveryEye) {
  struct TCase {
    TPalette palette;
    const char* name;
    double least;
  };
  for (const TCase& c :
       {TCase{TPalette::classic, "classic", 15}, TCase{TPalette::okabeIto, "okabe-ito", 30}}) {
    SCOPED_TRACE(c.name);
    for (const auto& [eye, eyeName] :
         {std::pair{kNormal, "normal"}, std::pair{kDeuteranopia, "deuteranopia"},
          std::pair{kProtanopia, "protanopia"}}) {
      const double closest = ClosestPair(c.palette, eye);
      std::printf("%s palette, %s: closest two slots %.1f apart\n", c.name, eyeName, closest);
      EXPECT_GE(closest, c.least) << eyeName;
    }
  }
}

// Text in a slot's colour, and the overlay's own, against what it stands on: a dark plate (the
// panels, the ring's and the radar's numbers) and the overlay's backing over the lightest
// battlefield there could be. The gray alone would not do: that is why the plates are there.
TEST(SlotColours, EveryTextMeetsTheContrastItNeeds) {
  const QRgb worstOverlay = Darkened(0xFFFFFFFF, kOverlayBackingAlpha);
  for (TPalette palette : {TPalette::classic, TPalette::okabeIto}) {
    for (int n = 0; n <= kSlots; ++n) {
      const QRgb c = SlotColours(palette)[std::size_t(n)];
      SCOPED_TRACE(testing::Message() << "slot " << n << " " << std::hex << c);
      EXPECT_GE(ContrastRatio(c, kTextPlate), kMinContrast);
      EXPECT_GE(ContrastRatio(c, worstOverlay), kMinContrast);
      EXPECT_LT(ContrastRatio(c, kPanelGray), kMinContrast) << "plates no longer needed?";
    }
  }
  for (QRgb text : {kOverlayText, kOverlayDim}) {
    EXPECT_GE(ContrastRatio(text, worstOverlay), kMinContrast);
    EXPECT_GE(ContrastRatio(text, kTextPlate), kMinContrast);
  }
  // The measure: black on white is 21, a colour on itself 1, the gray under white 3.95.
  EXPECT_NEAR(ContrastRatio(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(0xFF808080, 0xFF808080), 1.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(0xFFFFFFFF, kPanelGray), 3.95, 0.01);
}

// The own tank's ring carries the slot's number in its colour on the dark plate, in the palette
// in use.
TEST(SlotColours, TheRingNumbersTheOwnTankInThePalettesColour) {
  const TPictures pictures = test::SolidPictures();
  for (TPalette palette : {TPalette::okabeIto, TPalette::classic}) {
    SetPalette(palette);
    TRenderer renderer(pictures);
    std::mt19937 rng(1);
    TPanels panels(pictures, rng);
    TWorldState world;
    world.tankViews[3].present = 1;
    world.tankViews[3].x = 1000;
    world.tankViews[3].y = 1000;
    QImage field(2048, 2048, QImage::Format_RGB32);
    field.fill(0xFF606060);
    QImage back(800, 400, QImage::Format_RGB32);
    renderer.RenderFrame(world, 3, true, field, back, panels, nullptr);
    // The badge sits down and to the right of the tank, on the ring (radius 30), over it: inside
    // its disc only the digit has the slot's colour.
    const double cx = 400 + 30 * std::sqrt(0.5), cy = 200 + 30 * std::sqrt(0.5);
    int plate = 0, digit = 0;
    for (int y = 200 + 12; y < 200 + 34; ++y)
      for (int x = 400 + 12; x < 400 + 34; ++x) {
        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > 6.5) continue;
        plate += back.pixel(x, y) == kTextPlate;
        // The digit's strokes, smoothed at their edges: near the slot's colour.
        const QRgb c = back.pixel(x, y), want = SlotColour(3);
        digit += std::abs(qRed(c) - qRed(want)) + std::abs(qGreen(c) - qGreen(want)) +
                     std::abs(qBlue(c) - qBlue(want)) <
                 90;
      }
    EXPECT_GT(plate, 40);
    EXPECT_GT(digit, 12);
  }
}

// Each hull takes its slot's colour in the palette in use: its colourful pixels are nearest in hue
// to its own slot's colour of that palette.
TEST(SlotColours, HullsTakeThePalettesColours) {
  const TPictures& pictures = Pictures();
  const auto hueGap = [](QRgb a, QRgb b) {
    const int d = std::abs(QColor::fromRgb(a).hslHue() - QColor::fromRgb(b).hslHue());
    return std::min(d, 360 - d);
  };
  for (TPalette palette : {TPalette::okabeIto, TPalette::classic}) {
    SCOPED_TRACE(palette == TPalette::classic ? "classic" : "okabe-ito");
    SetPalette(palette);
    TRenderer renderer(pictures);
    std::mt19937 rng(1);
    TPanels panels(pictures, rng);
    TWorldState world;
    const int xs[] = {0, 850, 950, 1050, 1150};
    for (int n = 1; n <= kSlots; ++n) {
      world.tankViews[std::size_t(n)].present = 1;
      world.tankViews[std::size_t(n)].x = xs[n];
      world.tankViews[std::size_t(n)].y = 1000;
    }
    QImage field(2048, 2048, QImage::Format_RGB32);
    field.fill(0xFF606060);
    QImage back(800, 400, QImage::Format_RGB32);
    renderer.RenderFrame(world, 0, true, field, back, panels, nullptr);
    for (int n = 1; n <= kSlots; ++n) {
      SCOPED_TRACE(n);
      // Slot 1 is the camera: the view's centre is (1000 - 150, 1000) there.
      const int cx = 400 + xs[n] - xs[1], cy = 200;
      int coloured = 0, own = 0;
      for (int y = cy - 20; y <= cy + 20; ++y)
        for (int x = cx - 10; x <= cx + 10; ++x) {
          const QColor c = QColor::fromRgb(back.pixel(x, y));
          if (c.hslSaturation() < 90 || c.lightness() < 40) continue;
          ++coloured;
          int best = 1;
          for (int m = 2; m <= kSlots; ++m)
            if (hueGap(c.rgb(), SlotColour(m)) < hueGap(c.rgb(), SlotColour(best))) best = m;
          own += best == n;
        }
      EXPECT_GT(coloured, 60);
      EXPECT_GT(own * 4, coloured * 3);
    }
  }
}

}  // namespace
}  // namespace kv
