// One frame at full load: four tanks, forty bullets (some exploding), five crates, with the
// program's own pictures over a 2048 x 2048 battlefield.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdint>
#include <random>

#include "bench/Battlefield.h"
#include "client/core/Mirror.h"
#include "client/view/Panels.h"
#include "client/view/Pictures.h"
#include "client/view/Renderer.h"

namespace {

// Tanks around the camera tank, bullets spread over the view, every crate on the field.
kv::TWorldState FullLoad() {
  kv::TWorldState m;
  const int xs[] = {1000, 1150, 850, 1060}, ys[] = {1000, 1080, 930, 1150};
  for (int n = 1; n <= 4; ++n) {
    kv::TTankView& t = m.tankViews[static_cast<std::size_t>(n)];
    t.present = 1;
    t.x = xs[n - 1];
    t.y = ys[n - 1];
    t.ammo = 3 * n;
  }
  for (int b = 0; b < 40; ++b) {
    kv::TBulletView& v = m.bulletViews[static_cast<std::size_t>(b)];
    v.x = 620 + 19 * b;
    v.y = 820 + (b * 37) % 360;
    v.life = b % 8 == 0 ? 1 : 20;
  }
  for (int c = 0; c < 5; ++c)
    m.cratePositions[static_cast<std::size_t>(c)] = {700 + 150 * c, 900 + 50 * c};
  return m;
}

struct TScene {
  const kv::TPictures& pictures = kv::Pictures();
  std::mt19937 rng{1};
  kv::TPanels panels{pictures, rng};
  kv::TWorldState mirror = FullLoad();
  QImage battlefield = Battlefield();
  QImage backBuffer{800, 400, QImage::Format_RGB32};
};

// Steady play: headings change every frame, always among the sixteen the server sends. The
// argument is the view's scale in quarters: 4 as designed (up to 1024 x 768), 8 on a
// 1920 x 1080 screen, 10 on 2560 x 1440, 16 on 3840 x 2160. A hit explodes every few frames, so
// the effects are drawn too.
void BM_RenderFrame(benchmark::State& state) {
  TScene s;
  kv::TRenderer renderer(s.pictures);
  renderer.SetScaleQuarters(int(state.range(0)));
  s.backBuffer = QImage(renderer.ViewSize(), QImage::Format_RGB32);
  kv::TEffects effects;
  int frame = 0;
  for (auto _ : state) {
    for (int n = 1; n <= 4; ++n) {
      kv::TTankView& t = s.mirror.tankViews[static_cast<std::size_t>(n)];
      t.hullAngle = std::uint8_t(16 * (frame + n));
      t.turretAngle = std::uint8_t(16 * (frame * 3 + n));
    }
    if (frame % 4 == 0) {
      effects.NoteHit(1 + frame / 4 % 4);
      effects.NoteBullet(900 + 37 * (frame % 8), 950 + 23 * (frame % 5), 1);
    }
    ++frame;
    renderer.RenderFrame(s.mirror, 1, true, s.battlefield, s.backBuffer, s.panels, &effects);
    effects.Advance();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderFrame)->Arg(4)->Arg(8)->Arg(10)->Arg(16)->Unit(benchmark::kMicrosecond);

// The first frames of a game: every heading is turned for the first time.
void BM_RenderFrameFreshRenderer(benchmark::State& state) {
  TScene s;
  for (auto _ : state) {
    kv::TRenderer renderer(s.pictures);
    renderer.RenderFrame(s.mirror, 1, true, s.battlefield, s.backBuffer, s.panels);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderFrameFreshRenderer);

// The first frame on a large screen: the battlefield is scaled once, smoothly, for the whole
// game (argument: the scale in quarters).
void BM_RenderFrameFirstAtScale(benchmark::State& state) {
  TScene s;
  for (auto _ : state) {
    kv::TRenderer renderer(s.pictures);
    renderer.SetScaleQuarters(int(state.range(0)));
    s.backBuffer = QImage(renderer.ViewSize(), QImage::Format_RGB32);
    renderer.RenderFrame(s.mirror, 1, true, s.battlefield, s.backBuffer, s.panels);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderFrameFirstAtScale)
    ->Arg(8)
    ->Arg(10)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

// Only the battlefield block, radar and panels: what the sprites cost is the difference.
void BM_RenderFrameNoSprites(benchmark::State& state) {
  TScene s;
  s.mirror = kv::TWorldState{};
  s.mirror.tankViews[1].x = 1000;
  s.mirror.tankViews[1].y = 1000;
  kv::TRenderer renderer(s.pictures);
  for (auto _ : state) {
    renderer.RenderFrame(s.mirror, 1, true, s.battlefield, s.backBuffer, s.panels);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderFrameNoSprites);
