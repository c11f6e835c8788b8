// Display mode 3 on the client: a frame drawn between ticks (the motion, the view, the radar
// and panels, and the copy the window paints), one second of play at 60 frames a second with 25
// whole ticks of datagrams, and the time from a tick's datagram to its pixels, from which the
// time from a key press to the tank's change on the screen is modelled for the three modes: one's
// own tank (moved ahead of the server as the key goes out) and the server's answer.
// The ticks come from the server's own battle: four tanks driving, turning and firing, every
// bullet record in flight.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench/Battlefield.h"
#include "client/view/Client.h"
#include "client/view/Pictures.h"
#include "server/battle/Battle.h"

namespace {

// Text on the view (the hit feed) needs fonts, so a Qt application that has them.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "mode3_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(argc, argv);
}

// A full battle, as whole ticks ("frm:"): four tanks near each other in the middle of the field,
// driving forward, turning now and then, each firing whenever one of its ten records is free.
std::vector<std::string> FullBattleTicks(int count) {
  kv::TBattle start(11);
  start.Start();
  for (int n = 1; n <= kv::kSlots; ++n) {
    start.Seat(n);
    start.Occupy(n);
  }
  kv::TField field = start.Field();
  const int xs[] = {1000, 1150, 850, 1060}, ys[] = {1000, 1080, 930, 1150};
  for (int n = 1; n <= kv::kSlots; ++n) {
    field.tanks[n].x = xs[n - 1];
    field.tanks[n].y = ys[n - 1];
    field.tanks[n].ammo = 1000000;
  }
  kv::TBattle battle(field, start.Generator());
  std::vector<std::string> ticks, messages;
  for (int t = 0; t < count; ++t) {
    for (int n = 1; n <= kv::kSlots; ++n) {
      battle.ApplyKey("ksp", n);
      if (t % 12 == n) battle.ApplyKey(t % 24 < 12 ? "kdr" : "kes", n);
      if (t % 7 == 0) battle.ApplyKey(t % 14 == 0 ? "ktr" : "kte", n);
      if (t % 40 == 5 * n) battle.ApplyKey(t % 80 < 40 ? "kup" : "kdw", n);
    }
    battle.Tick(messages);
    std::string frame = "frm:";
    for (std::size_t k = 0; k < messages.size(); ++k) frame += (k ? "\n" : "") + messages[k];
    ticks.push_back(std::move(frame));
  }
  return ticks;
}

// What the window does with a frame: the view paints it onto the widget's surface (here a
// picture of the window surface's format, KV_BENCH_SURFACE=argb for a premultiplied one as an
// X11 window with alpha has).
class TWindowPort : public kv::TClientPort {
 public:
  explicit TWindowPort(const kv::TClient*& client) : client_(client) {}
  void SendDatagram(const std::string&, std::string_view) override {}
  void ReportError(const std::string&) override { ++errors; }
  void UiChanged() override {}
  void FramePresented() override {
    const kv::TView& view = client_->View();
    if (widget_.size() != view.Size()) {
      const bool argb = qEnvironmentVariable("KV_BENCH_SURFACE") == QStringLiteral("argb");
      widget_ =
          QImage(view.Size(), argb ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }
    QPainter p(&widget_);
    view.Paint(p);
    ++frames;
  }
  void Quit() override {}
  long long errors = 0, frames = 0;

 private:
  const kv::TClient*& client_;
  QImage widget_;
};

constexpr char kServer[] = "192.168.0.10";

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A client in tank 1 of a full battle, at a view scale (quarters), in a display mode.
struct TPlayer {
  const kv::TClient* self = nullptr;
  TWindowPort port{self};
  std::int64_t now = 1000000;
  kv::TClient client;
  std::vector<std::string> ticks = FullBattleTicks(300);
  std::size_t next = 0;

  TPlayer(int quarters, int mode)
      : client(port, kv::Pictures(), "/nonexistent/", "192.168.0.17", 3, [this] { return now; }) {
    self = &client;
    client.SetViewScale(quarters);
    client.SetBattlefield(Battlefield());
    client.SetCredentials("ana", "pw");
    client.EnterOrLeave();
    client.Datagram("srv:192.168.0.10", kServer);
    client.Datagram("jog:1", kServer);
    client.SetDisplayMode(mode);
    // Into the battle: every record in flight, and the sprites turned to the headings seen so
    // far (the first frame of each heading turns its sprite once for the whole game).
    for (int k = 0; k < 60; ++k) {
      Tick();
      client.RenderFrame();
    }
  }
  // The next tick arrives now.
  void Tick() {
    client.Datagram(ticks[next], kServer);
    next = (next + 1) % ticks.size();
  }
};

void CheckFullBattle(benchmark::State& state, const TPlayer& p) {
  int flying = 0;
  for (const kv::TBulletView& b : p.client.World().bulletViews) flying += b.life > 0;
  if (p.port.errors != 0 || flying < 30 || p.client.Session().Slot() != 1)
    state.SkipWithError("not a full battle");
  state.counters["bullets"] = flying;
}

// One mode-3 frame between two ticks: the motion, the view, radar and panels, and the window's
// copy. Argument: the view's scale in quarters (4: 1024 x 768 and below; 8: 1920 x 1080; 10:
// 2560 x 1440).
void BM_Mode3Frame(benchmark::State& state) {
  EnsureApp();
  TPlayer p(static_cast<int>(state.range(0)), 3);
  CheckFullBattle(state, p);
  int frame = 0;
  for (auto _ : state) {
    // Frames at 60 Hz: five frames take two ticks.
    p.now += frame % 3 == 2 ? 16 : 17;
    if (frame % 5 == 0 || frame % 5 == 3) p.Tick();
    ++frame;
    p.client.RefreshFrame();
    benchmark::ClobberMemory();
  }
  const QImage& b = p.client.View().BackBuffer();
  state.SetLabel(std::to_string(b.width()) + "x" + std::to_string(b.height()));
}
BENCHMARK(BM_Mode3Frame)->Arg(4)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

// One second of play: 25 whole ticks of datagrams and 60 mode-3 frames (or in mode 1, 25 frames
// drawn at the ticks). core_pct is the CPU time of that second as a share of one core.
void BM_ClientSecond(benchmark::State& state) {
  EnsureApp();
  const int mode = static_cast<int>(state.range(1));
  TPlayer p(static_cast<int>(state.range(0)), mode);
  CheckFullBattle(state, p);
  const long long framesBefore = p.port.frames;
  const double cpuBefore = ProcessCpuSeconds();
  for (auto _ : state) {
    // 1000 ms: a tick every 40 ms, in mode 3 a frame every 16.67 ms between them.
    const std::int64_t start = p.now;
    int frames = 0;
    for (int tick = 0; tick < 25; ++tick) {
      p.now = start + 40 * tick;
      p.Tick();
      while (mode == 3 && frames * 1000 / 60 < 40 * (tick + 1)) {
        p.now = start + frames * 1000 / 60;
        p.client.RefreshFrame();
        ++frames;
      }
    }
    p.now = start + 1000;
    benchmark::ClobberMemory();
  }
  const double seconds = static_cast<double>(state.iterations());
  state.counters["core_pct"] = 100.0 * (ProcessCpuSeconds() - cpuBefore) / seconds;
  state.counters["frames_per_s"] = static_cast<double>(p.port.frames - framesBefore) / seconds;
}
BENCHMARK(BM_ClientSecond)
    ->Args({4, 1})
    ->Args({4, 3})
    ->Args({8, 3})
    ->Args({10, 1})
    ->Args({10, 3})
    ->Unit(benchmark::kMillisecond);

double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// From a key press to the server's answer on the screen: what every other player sees of the
// key, and what one's own tank showed before it moved ahead of the server. Measured here, in this
// process: the client's part, from a tick's datagram to its pixels in the window's picture (mode 1:
// the datagram draws at once; mode 2: the datagram is taken, and the next 40 ms timer draws; mode
// 3: the datagram is taken, and the next refresh draws). Modelled (not measured): the key's
// datagram to the server and the tick's back, 0.2 ms each way on a wired LAN; the wait for the
// server's next tick, uniform over 40 ms; the server's tick and sending, 0.1 ms; in mode 2 the wait
// for the timer, uniform over 40 ms; in mode 3 the wait for the next refresh, uniform over one
// refresh; and for all the wait for the screen to show what was painted, uniform over one refresh
// (no vertical-blank signal is waited for). Arguments: scale in quarters, mode, refresh rate (Hz).
void BM_ServerKeyToScreen(benchmark::State& state) {
  EnsureApp();
  const int mode = static_cast<int>(state.range(1));
  const double refreshMs = 1000.0 / static_cast<double>(state.range(2));
  TPlayer p(static_cast<int>(state.range(0)), mode);
  CheckFullBattle(state, p);
  std::vector<double> clientMs;
  for (auto _ : state) {
    p.now += 40;
    const auto t0 = std::chrono::steady_clock::now();
    p.Tick();
    if (mode == 2) p.client.TimedFrame();
    if (mode == 3) p.client.RefreshFrame();
    const auto t1 = std::chrono::steady_clock::now();
    clientMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<std::size_t> pick(0, clientMs.size() - 1);
  std::vector<double> model;
  for (int k = 0; k < 200000; ++k) {
    double ms = 0.2 + 40.0 * unit(rng) + 0.1 + 0.2 + clientMs[pick(rng)];
    if (mode == 2) ms += 40.0 * unit(rng);
    if (mode == 3) ms += refreshMs * unit(rng);
    ms += refreshMs * unit(rng);
    model.push_back(ms);
  }
  state.counters["client_p50_ms"] = Percentile(clientMs, 0.5);
  state.counters["client_p99_ms"] = Percentile(clientMs, 0.99);
  double mean = 0;
  for (const double m : model) mean += m;
  state.counters["model_mean_ms"] = mean / static_cast<double>(model.size());
  state.counters["model_p50_ms"] = Percentile(model, 0.5);
  state.counters["model_p90_ms"] = Percentile(model, 0.9);
  state.counters["model_p99_ms"] = Percentile(model, 0.99);
  state.counters["model_max_ms"] = Percentile(model, 1.0);
}
BENCHMARK(BM_ServerKeyToScreen)
    ->Args({4, 1, 60})
    ->Args({4, 2, 60})
    ->Args({4, 3, 60})
    ->Args({10, 1, 60})
    ->Args({10, 2, 60})
    ->Args({10, 3, 60})
    ->Args({10, 3, 144})
    ->Unit(benchmark::kMillisecond);

// From a key press to one's own tank's change on the screen: the client moves its tank ahead of
// the server and draws a frame as the key goes out, in every mode. Measured here, in this
// process: the key taken, its datagram handed over and the frame painted into the window's
// picture. Modelled (not measured): the wait for the screen to show what was painted, uniform
// over one refresh (no vertical-blank signal is waited for). The keys turn the tank right and
// left in turn, a tick between two keys. Arguments: scale in quarters, mode, refresh rate (Hz).
void BM_KeyToScreen(benchmark::State& state) {
  EnsureApp();
  const int mode = static_cast<int>(state.range(1));
  const double refreshMs = 1000.0 / static_cast<double>(state.range(2));
  TPlayer p(static_cast<int>(state.range(0)), mode);
  CheckFullBattle(state, p);
  std::vector<double> clientMs;
  long long missed = 0;
  int key = 0;
  for (auto _ : state) {
    state.PauseTiming();
    p.now += 40;
    p.Tick();
    p.now += 7;
    // The hull as a frame drawn now would show it.
    const std::uint8_t hull = p.client.Prediction().Tank().hullAngle;
    const long long framesBefore = p.port.frames;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    p.client.KeyDown(++key % 2 != 0 ? kv::vkRight : kv::vkLeft, false);
    const auto t1 = std::chrono::steady_clock::now();
    clientMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    if (p.port.frames == framesBefore || p.client.Shown().tankViews[1].hullAngle == hull) ++missed;
  }
  if (missed != 0) state.SkipWithError("a key drew no turned tank");
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<std::size_t> pick(0, clientMs.size() - 1);
  std::vector<double> model;
  for (int k = 0; k < 200000; ++k) model.push_back(clientMs[pick(rng)] + refreshMs * unit(rng));
  state.counters["client_p50_ms"] = Percentile(clientMs, 0.5);
  state.counters["client_p99_ms"] = Percentile(clientMs, 0.99);
  double mean = 0;
  for (const double m : model) mean += m;
  state.counters["model_mean_ms"] = mean / static_cast<double>(model.size());
  state.counters["model_p50_ms"] = Percentile(model, 0.5);
  state.counters["model_p90_ms"] = Percentile(model, 0.9);
  state.counters["model_p99_ms"] = Percentile(model, 0.99);
  state.counters["model_max_ms"] = Percentile(model, 1.0);
}
BENCHMARK(BM_KeyToScreen)
    ->Args({4, 1, 60})
    ->Args({4, 2, 60})
    ->Args({4, 3, 60})
    ->Args({10, 1, 60})
    ->Args({10, 2, 60})
    ->Args({10, 3, 60})
    ->Args({10, 3, 144})
    ->Unit(benchmark::kMillisecond);

}  // namespace
