// The registry at a million players.
//   BM_SaveSnapshot/rows    the tick thread's part of a save: the snapshot of every row, then
//                           the first change after it (which copies one block of rows)
//   BM_SaveFullCopy/rows    for comparison: every row copied as text, as a save used to do
//   BM_StartUp/rows         the server's start-up over a "cadastro.txt" of that many rows
//                           (read, parse, index), with the memory it holds afterwards (run it
//                           alone for that figure: --benchmark_filter='StartUp|Bare')
//   BM_BareReadSplit/rows   a bare program's read of the same file, split into lines and cells
// Rows look like real ones: a hashed password (97 bytes) and an address in each. With
// KV_REGISTRY_DIR set, every size reads the "cadastro.txt" in that folder instead (what
// bench/startup_load.py uses to put a real srvKV beside the bare read).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/Server.h"
#include "server/registry/RegistryFile.h"

namespace {

std::string RowLine(int i) {
  const std::string n = std::to_string(i);
  std::string salt = "$argon2id$v=19$m=19456;t=2;p=1$" + std::string(22 - n.size(), 'Q') + n + "$" +
                     std::string(43 - n.size(), 'h') + n;
  return ",jogador" + n + "," + salt + ",192.168." + std::to_string(i % 250) + "." +
         std::to_string(i % 200 + 1) + "," + std::to_string(i % 1000) + ",912,1040,15,0,\r\n";
}

// A folder holding "cadastro.txt" with rows players; made once per size.
const std::string& Folder(int rows) {
  static const std::string given = [] {
    const char* dir = std::getenv("KV_REGISTRY_DIR");
    return dir && *dir ? std::string(dir) + "/" : std::string();
  }();
  if (!given.empty()) return given;
  static std::map<int, std::string> made;
  auto it = made.find(rows);
  if (it != made.end()) return it->second;
  std::string dir =
      "/tmp/kv_registry_bench_" + std::to_string(::getpid()) + "_" + std::to_string(rows) + "/";
  std::string cmd = "mkdir -p " + dir;
  if (std::system(cmd.c_str()) != 0) std::abort();
  std::ofstream out(dir + "cadastro.txt", std::ios::binary);
  out << kv::kRegistryHeaderLine;
  for (int i = 1; i <= rows; ++i) out << RowLine(i);
  return made.emplace(rows, dir).first->second;
}

struct TCleanup {
  ~TCleanup() {
    if (std::getenv("KV_REGISTRY_DIR")) return;
    const std::string cmd = "rm -rf /tmp/kv_registry_bench_" + std::to_string(::getpid()) + "_*";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
  }
} cleanup;

class TQuietPort : public kv::TServerPort {
 public:
  void SendDatagram(const std::string&, std::string_view) override {}
  void ReportError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void Note(const std::string&) override {}
};

long ResidentBytes() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * ::sysconf(_SC_PAGESIZE);
}

long FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return static_cast<long>(in.tellg());
}

kv::TServerSetup Setup(const std::string& dir) {
  kv::TServerSetup setup;
  setup.exeDir = dir;
  setup.seed = 1;
  return setup;
}

void BM_SaveSnapshot(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TQuietPort port;
  kv::TRooms s(Setup(Folder(rows)));
  kv::TServer server(port, s);
  s.store.Load();
  int row = 1;
  for (auto _ : state) {
    kv::TRegistry::TSnapshot snap = s.cad.Snapshot();
    s.cad.SetIp(row, "10.0.0." + std::to_string(row % 200));  // copies that row's block
    row = row % rows + 1;
    benchmark::DoNotOptimize(snap.players);
    state.PauseTiming();
    snap = {};
    state.ResumeTiming();
  }
  state.counters["rows"] = rows;
}
BENCHMARK(BM_SaveSnapshot)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// The tick thread's part of a registration into a large registry: the row, its indexes, the
// remembered credential and the save's snapshot (the save itself waits in a worker never run).
void BM_Registration(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TQuietPort port;
  kv::TStepWorker saver;
  kv::TServerSetup setup = Setup(Folder(rows));
  setup.saver = &saver;
  kv::TRooms s(setup);
  kv::TServer server(port, s);
  s.store.Load();
  const std::string field = kv::HashPassword("PW", kv::TPwCost{1, 8192});
  int n = 0;
  for (auto _ : state) {
    s.logIn.Register("novo" + std::to_string(++n), field, "PW", "10.1.0.1");
  }
  state.counters["rows"] = rows;
}
BENCHMARK(BM_Registration)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

void BM_SaveFullCopy(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TQuietPort port;
  kv::TRooms s(Setup(Folder(rows)));
  kv::TServer server(port, s);
  s.store.Load();
  for (auto _ : state) {
    std::vector<kv::TRegistry::TRow> copy;
    copy.reserve(static_cast<std::size_t>(s.cad.RowCount()));
    for (int r = 0; r < s.cad.RowCount(); ++r) copy.push_back(s.cad.Row(r));
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["rows"] = rows;
}
BENCHMARK(BM_SaveFullCopy)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartUp(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& dir = Folder(rows);
  long held = 0;
  for (auto _ : state) {
    const long before = ResidentBytes();
    TQuietPort port;
    auto s = std::make_unique<kv::TServer>(port, Setup(dir));
    if (!s->FormCreate()) return state.SkipWithError("the registry did not load");
    state.PauseTiming();
    // Measured in a process of its own (--benchmark_filter=StartUp): memory freed by earlier
    // benchmarks would be reused and hide what the registry holds.
    held = std::max(held, ResidentBytes() - before);
    benchmark::DoNotOptimize(s->Cad().RowCount());
    s.reset();
    state.ResumeTiming();
  }
  const long file = FileBytes(dir + "cadastro.txt");
  state.counters["file_MB"] = static_cast<double>(file) / 1e6;
  state.counters["held_MB"] = static_cast<double>(held) / 1e6;
  state.counters["held/file"] = static_cast<double>(held) / static_cast<double>(file);
}
BENCHMARK(BM_StartUp)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BareReadSplit(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string path = Folder(rows) + "cadastro.txt";
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string text(static_cast<std::size_t>(FileBytes(path)), '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    text.resize(got);
    // Every cell of every line as a view: what any loader has to find.
    std::vector<std::string_view> cells;
    cells.reserve(static_cast<std::size_t>(rows + 1) * 9);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == ',' || c == '\n') {
        cells.emplace_back(text.data() + start, i - start);
        start = i + 1;
      }
    }
    benchmark::DoNotOptimize(cells.data());
    state.PauseTiming();
    cells = {};
    text = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareReadSplit)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
