// What one log-in costs the tick's thread: a password this process has verified already (the
// steady stream of every player) against one it has not (an Argon2id check, which the server
// runs on its checker; here it runs inline to be measured), and the hashing of a registration.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "server/Server.h"

namespace {

class TCountingPort : public kv::TServerPort {
 public:
  void SendDatagram(const std::string&, std::string_view) override { ++count; }
  void ReportError(const std::string&) override { ++count; }
  void Note(const std::string&) override {}
  long count = 0;
};

std::string MakeTempDir() {
  char tmpl[] = "/tmp/kvloginbenchXXXXXX";
  return ::mkdtemp(tmpl);
}

struct TFixture {
  TFixture() {
    rooms.store.Load();
    // Not so many per second would be let through otherwise.
    rooms.logIn.Admission().budgets.slowPerSecond = 1 << 30;
    // Registered and seated: from now on "png:" is a log-in and nothing else. Its address has
    // answered a "png:" (ten minutes ago at most), as a player's has before the registration.
    rooms.proof.Prove("127.0.0.2", kv::SteadyMs());
    server.UDP1DataReceived("#-/ana|segredo|png:", "127.0.0.2");
    row = server.Cad().FindNick("ANA");
  }
  ~TFixture() { std::filesystem::remove_all(dir); }
  static kv::TServerSetup Setup(const std::string& dir) {
    kv::TServerSetup setup;
    setup.exeDir = dir + "/";
    setup.seed = 1;
    return setup;
  }
  std::string dir = MakeTempDir();
  TCountingPort port;
  kv::TRooms rooms{Setup(dir)};
  kv::TServer server{port, rooms};
  int row = 0;
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

const std::string kDatagram = "#-/ana|segredo|png:";
const std::string kFrom = "127.0.0.2";

void BM_CachedLogIn(benchmark::State& state) {
  kv::TServer& s = Fixture().server;
  for (auto _ : state) s.UDP1DataReceived(kDatagram, kFrom);
  if (!s.Cad().Online(Fixture().row)) state.SkipWithError("not logged in");
}
BENCHMARK(BM_CachedLogIn);

void BM_UncachedLogIn(benchmark::State& state) {
  kv::TServer& s = Fixture().server;
  for (auto _ : state) {
    Fixture().rooms.logIn.Credentials().Clear();
    Fixture().rooms.cad.SetMarker(Fixture().row, kv::TMarker::Offline);
    s.UDP1DataReceived(kDatagram, kFrom);
  }
  if (!s.Cad().Online(Fixture().row)) state.SkipWithError("not logged in");
}
BENCHMARK(BM_UncachedLogIn)->Unit(benchmark::kMillisecond);

void BM_RegistrationHash(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kv::HashPassword("SEGREDO"));
}
BENCHMARK(BM_RegistrationHash)->Unit(benchmark::kMillisecond);

}  // namespace
