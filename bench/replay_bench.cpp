// What recording the games costs: the disk per hour of a full battle, and the tick's time.
//   BM_ReplayDiskPerHour   four computer-driven tanks at the hardest level (always moving and
//                          firing) for ten minutes of ticks, recorded as srvKV records them; the
//                          counter MB_per_hour is the file's size scaled to an hour
//   BM_TickRecording/0|1   one tick of that battle with recording off (0) or on (1): the tick's
//                          own thread only (what goes to the recorder's worker runs outside the
//                          timing, as it runs on another thread in srvKV)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "server/Server.h"

namespace {

namespace fs = std::filesystem;

class TQuietPort : public kv::TServerPort {
 public:
  void SendDatagram(const std::string&, std::string_view) override {}
  void ReportError(const std::string& text) override { errors += text + "\n"; }
  std::string errors;
};

struct TBattleScene {
  explicit TBattleScene(bool record, kv::TWorker* worker) {
    std::string t = (fs::temp_directory_path() / "kvreplay-bench-XXXXXX").string();
    dir = std::string(mkdtemp(t.data())) + "/";
    kv::TServerSetup setup;
    setup.exeDir = dir;
    setup.seed = 7;
    setup.bots = 4;
    setup.botLevel = 3;
    setup.record = record;
    setup.recorder = worker;
    setup.clockMs = [this] { return nowMs; };
    server = std::make_unique<kv::TServer>(port, setup);
    server->FormCreate();
  }
  ~TBattleScene() {
    server.reset();
    fs::remove_all(dir);
  }
  void Tick() {
    server->Timer1Timer();
    nowMs += 40;
  }
  std::uintmax_t ReplayBytes() const {
    std::uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(dir + "replays")) total += e.file_size();
    return total;
  }

  std::string dir;
  std::int64_t nowMs = 1000;
  TQuietPort port;
  std::unique_ptr<kv::TServer> server;
};

void BM_ReplayDiskPerHour(benchmark::State& state) {
  constexpr int kTicks = 10 * 60 * 25;
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    TBattleScene scene(true, nullptr);
    for (int t = 0; t < kTicks; ++t) scene.Tick();
    scene.server->FormDestroy();
    bytes = scene.ReplayBytes();
    if (!scene.port.errors.empty()) state.SkipWithError(scene.port.errors.c_str());
  }
  state.counters["MB_per_hour"] = static_cast<double>(bytes) * (90000.0 / kTicks) / 1e6;
  state.counters["bytes_per_tick"] = static_cast<double>(bytes) / kTicks;
}
BENCHMARK(BM_ReplayDiskPerHour)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TickRecording(benchmark::State& state) {
  kv::TStepWorker worker;
  TBattleScene scene(state.range(0) != 0, &worker);
  int ticks = 0;
  for (auto _ : state) {
    scene.Tick();
    if (++ticks % 125 == 0) {
      state.PauseTiming();
      worker.RunAll();
      state.ResumeTiming();
    }
  }
  worker.RunAll();  // after the timing: what is left for the worker
}
BENCHMARK(BM_TickRecording)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
