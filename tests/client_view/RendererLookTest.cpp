// What makes the view readable: each slot's colour on its hull and radar dot, the own tank's
// ring, the lasting explosion and flash of a hit, and the view drawn bigger on a large screen.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdint>
#include <random>

#include "client/core/Effects.h"
#include "client/core/Mirror.h"
#include "client/view/Panels.h"
#include "client/view/Pictures.h"
#include "client/view/Renderer.h"
#include "client/view/SlotColours.h"

namespace kv {
namespace {

constexpr QRgb ground = 0xFF606060;

int Distance(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
         std::abs(qBlue(a) - qBlue(b));
}

// The slot whose colour is nearest to c.
int NearestSlot(QRgb c) {
  int best = 1;
  for (int n = 2; n <= 4; ++n)
    if (Distance(c, SlotColour(n)) < Distance(c, SlotColour(best))) best = n;
  return best;
}

bool Saturated(QRgb c) {
  const int hi = std::max({qRed(c), qGreen(c), qBlue(c)});
  const int lo = std::min({qRed(c), qGreen(c), qBlue(c)});
  return hi - lo > 60;
}

// The program's own pictures over a plain gray field, four tanks spread across the view.
class RendererLookTest : public ::testing::Test {
 protected:
  RendererLookTest() : panels(pictures, rng), renderer(pictures) {
    field.fill(ground);
    panels.radar = pictures.cleanRadar.copy();
    // Slot 1 is the camera while watching: the view's corner is (600, 800).
    const QPoint at[] = {{}, {1000, 1000}, {850, 950}, {1150, 950}, {950, 1080}};
    for (int n = 1; n <= 4; ++n) {
      TTankView& t = mirror.tankViews[static_cast<std::size_t>(n)];
      t.present = 1;
      t.x = at[n].x();
      t.y = at[n].y();
    }
  }
  // As the view draws: the effects age by a frame once it is drawn.
  void Render(int ownSlot, TEffects* fx = nullptr) {
    renderer.RenderFrame(mirror, ownSlot, true, field, backBuffer, panels, fx);
    if (fx != nullptr) fx->Advance();
  }
  // Tank n's pivot on the back buffer, with the camera on slot `camera`.
  QPoint OnView(int n, int camera = 1) const {
    const TTankView& t = mirror.tankViews[static_cast<std::size_t>(n)];
    const TTankView& c = mirror.tankViews[static_cast<std::size_t>(camera)];
    return {t.x - c.x + 400, t.y - c.y + 200};
  }
  // How many of 24 points on a circle of radius r about p are not the plain ground; points under
  // the barrel (straight up) are left out.
  int MarkedOnCircle(QPoint p, double r) const {
    int marked = 0;
    for (int k = 0; k < 24; ++k) {
      const double a = k * M_PI / 12;
      const int x = p.x() + int(std::lround(r * std::sin(a)));
      const int y = p.y() - int(std::lround(r * std::cos(a)));
      if (k == 0 || k == 1 || k == 23) continue;
      marked += backBuffer.pixel(x, y) != ground;
    }
    return marked;
  }

  const TPictures& pictures = Pictures();
  std::mt19937 rng{1};
  TPanels panels;
  TRenderer renderer;
  TWorldState mirror;
  QImage field{2048, 2048, QImage::Format_RGB32};
  QImage backBuffer{800, 400, QImage::Format_RGB32};
};

TEST_F(RendererLookTest, EachSlotHasItsColourOnHullAndRadarDot) {
  Render(0);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const QPoint p = OnView(n);
    int coloured = 0, own = 0;
    for (int y = p.y() - 22; y <= p.y() + 22; ++y)
      for (int x = p.x() - 12; x <= p.x() + 12; ++x) {
        const QRgb c = backBuffer.pixel(x, y);
        if (!Saturated(c)) continue;
        ++coloured;
        own += NearestSlot(c) == n;
      }
    EXPECT_GT(coloured, 100);
    EXPECT_GT(own * 4, coloured * 3);  // headlights and shading aside
    // The radar dot: 2 x 2 in the slot's colour while watching.
    const TTankView& t = mirror.tankViews[static_cast<std::size_t>(n)];
    const int left = (t.x - 400) / 20 + 2, top = (t.y - 200) / 20 + 3;
    for (int dy = -1; dy <= 2; ++dy)
      for (int dx = -1; dx <= 2; ++dx) {
        const bool dot = dx >= 0 && dx <= 1 && dy >= 0 && dy <= 1;
        EXPECT_EQ(panels.radar.pixel(left + dx, top + dy) == SlotColour(n), dot) << dx << "," << dy;
      }
  }
}

TEST_F(RendererLookTest, OnlyTheOwnTankHasTheRingAndTheBigDot) {
  for (int ownSlot : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "own slot " << ownSlot);
    Render(ownSlot);
    const int camera = ownSlot == 0 ? 1 : ownSlot;
    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE(n);
      const int marked = MarkedOnCircle(OnView(n, camera), 30);
      if (n == ownSlot) {
        EXPECT_EQ(marked, 21);
        EXPECT_EQ(NearestSlot(backBuffer.pixel(OnView(n, camera).x() + 30, OnView(n, camera).y())),
                  n);
      } else {
        EXPECT_EQ(marked, 0);
      }
      const TTankView& t = mirror.tankViews[static_cast<std::size_t>(n)];
      const int left = (t.x - 400) / 20 + 2, top = (t.y - 200) / 20 + 3;
      EXPECT_EQ(panels.radar.pixel(left - 1, top - 1) == SlotColour(n), n == ownSlot);
      EXPECT_EQ(panels.radar.pixel(left + 2, top + 2) == SlotColour(n), n == ownSlot);
      EXPECT_EQ(panels.radar.pixel(left, top), SlotColour(n));
    }
  }
}

// A hit: "sng:" then the bullet's "tro:" with life 1; the next tick reports life 0.
TEST_F(RendererLookTest, AHitExplodesForSeveralFramesAndTheTankFlashes) {
  TEffects fx;
  const QPoint bullet(1050, 900);  // on the view at (450, 100), clear of every tank
  const QRect around(450 - 30, 100 - 30, 60, 60);
  auto changed = [&] {
    int n = 0;
    for (int y = around.top(); y <= around.bottom(); ++y)
      for (int x = around.left(); x <= around.right(); ++x) n += backBuffer.pixel(x, y) != ground;
    return n;
  };
  Render(0, &fx);
  const QImage calm = backBuffer.copy();

  fx.NoteHit(3);
  fx.NoteBullet(bullet.x(), bullet.y(), 1);
  mirror.bulletViews[4] = {.x = bullet.x(), .y = bullet.y(), .life = 1};
  Render(0, &fx);
  const QPoint tank3 = OnView(3);
  const QRect hull3(tank3 - QPoint(12, 22), QSize(25, 45));
  int flashed = 0;
  for (int y = hull3.top(); y <= hull3.bottom(); ++y)
    for (int x = hull3.left(); x <= hull3.right(); ++x)
      flashed += backBuffer.pixel(x, y) != calm.pixel(x, y);
  EXPECT_GT(flashed, 300) << "the hit tank flashes";
  EXPECT_GT(changed(), 18 * 18);

  mirror.bulletViews[4].life = 0;
  for (int frame = 1; frame <= 3; ++frame) Render(0, &fx);
  EXPECT_GT(changed(), 18 * 18) << "three frames after the hit, still exploding";
  for (int frame = 4; frame <= TEffects::kExplosionFrames; ++frame) Render(0, &fx);
  EXPECT_EQ(changed(), 0) << "gone after the animation";
  EXPECT_EQ(backBuffer, calm) << "and the tank no longer flashes";

  // A bullet at the end of its flight (life 1 with no hit) shows its one frame only.
  fx.NoteBullet(bullet.x(), bullet.y(), 1);
  mirror.bulletViews[4].life = 1;
  Render(0, &fx);
  EXPECT_GT(changed(), 0);
  mirror.bulletViews[4].life = 0;
  Render(0, &fx);
  EXPECT_EQ(changed(), 0);
}

// At 1.75 the view is 1400 x 700 and shows the same 800 x 400 world pixels: a battlefield of
// 8 x 8 blocks lands block for block, and the hull is drawn 1.75 times as big.
TEST_F(RendererLookTest, ScaledViewShowsTheSameWorldBigger) {
  QImage blocks(2048, 2048, QImage::Format_RGB32);
  for (int y = 0; y < 2048; ++y)
    for (int x = 0; x < 2048; ++x)
      blocks.setPixel(x, y, qRgb((x / 8) % 256, (y / 8) % 256, ((x / 8 + y / 8) * 37) % 256));
  renderer.SetScaleQuarters(7);
  ASSERT_EQ(renderer.ViewSize(), QSize(1400, 700));
  QImage big(renderer.ViewSize(), QImage::Format_RGB32);
  mirror = TWorldState{};
  mirror.tankViews[1] = {.x = 1000, .y = 1000};  // view corner (600, 800), nobody present
  renderer.RenderFrame(mirror, 0, true, blocks, big, panels);
  int wrong = 0;
  for (int by = 0; by < 400; by += 8)
    for (int bx = 0; bx < 800; bx += 8) {
      // The middle of each block, on the scaled view.
      const int x = int((bx + 4) * 1.75), y = int((by + 4) * 1.75);
      wrong += big.pixel(x, y) != blocks.pixel(600 + bx + 4, 800 + by + 4);
    }
  EXPECT_EQ(wrong, 0);

  // A lone hull (no turret) at the view's centre: 1.75 times its size at scale 1.
  TPictures plain = pictures;
  plain.turret = QImage();
  auto hullBox = [&](int quarters) {
    TRenderer r(plain);
    r.SetScaleQuarters(quarters);
    QImage view(r.ViewSize(), QImage::Format_RGB32);
    field.fill(ground);
    mirror.tankViews[1].present = 1;
    r.RenderFrame(mirror, 0, true, field, view, panels);
    QRect box;
    for (int y = 0; y < view.height(); ++y)
      for (int x = 0; x < view.width(); ++x)
        if (view.pixel(x, y) != ground) box |= QRect(x, y, 1, 1);
    return box;
  };
  const QRect one = hullBox(4), big7 = hullBox(7);
  EXPECT_NEAR(big7.width(), one.width() * 1.75, 2);
  EXPECT_NEAR(big7.height(), one.height() * 1.75, 2);
  EXPECT_NEAR(big7.center().x(), 700, 1);
  EXPECT_NEAR(big7.center().y(), 350, 1);
}

}  // namespace
}  // namespace kv
