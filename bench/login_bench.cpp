// One log-in and one broadcast, with few and with many registered players (4 of them online):
// neither should cost more with 100,000 rows than with 10.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Server.h"

namespace {

class CountingPort : public kv::TServerPort {
 public:
  void SendDatagram(const std::string&, std::string_view bytes) override {
    ++sent;
    benchmark::DoNotOptimize(bytes.data());
  }
  void ReportError(const std::string&) override { ++errors; }
  long long sent = 0, errors = 0;
};

// Six digits, so that every nickname and password has the same length whatever the row count.
std::string Text(const char* prefix, int n) {
  const std::string digits = std::to_string(n);
  return std::string(prefix).append(6 - std::min<std::size_t>(6, digits.size()), '0').append(digits);
}

// rows registered players "player000001" / "Senha000001" and so on; four online, spread over the table, the
// last row among them, all holding a slot so that no datagram joins.
void Fill(kv::TServer& server, int rows) {
  std::vector<kv::TRegistry::TRow> table{kv::RegistryHeader()};
  for (int i = 1; i <= rows; ++i)
    table.push_back({"", Text("player", i), Text("Senha", i), std::string("127.0.0.").append(std::to_string(1 + i % 250)), "0",
                     "300", "300", "15", "0"});
  const int online[4] = {1, rows / 3 + 1, 2 * rows / 3 + 1, rows};
  for (int k = 0; k < 4; ++k) {
    table[online[k]][kv::colMarker].assign(1, '>');
    table[online[k]][kv::colJg] = std::to_string(k + 1);
  }
  server.Cad.Assign(std::move(table));
  server.registryLoaded = true;
}

void BM_CheckLogin(benchmark::State& state) {
  CountingPort port;
  kv::TServer server(port, "/nonexistent/", 1);
  const int rows = static_cast<int>(state.range(0));
  Fill(server, rows);
  const std::string nick = Text("PLAYER", rows);  // the last row, other letter case
  const std::string password = Text("senha", rows);
  for (auto _ : state) benchmark::DoNotOptimize(server.CheckLogin(nick, password));
  if (server.CheckLogin(nick, password) != rows) state.SkipWithError("log-in found the wrong row");
}
BENCHMARK(BM_CheckLogin)->Arg(10)->Arg(100000);

// The whole datagram of a player in the game: envelope, log-in, Ip, "png" routing.
void BM_LoginDatagram(benchmark::State& state) {
  CountingPort port;
  kv::TServer server(port, "/nonexistent/", 1);
  const int rows = static_cast<int>(state.range(0));
  Fill(server, rows);
  const std::string datagram = Text("#-/player", rows) + Text("|Senha", rows).append("|png:");
  const std::string from = server.Cad.Cell(kv::colIp, rows);
  for (auto _ : state) server.UDP1DataReceived(datagram, from);
  if (port.errors != 0 || port.sent != 0) state.SkipWithError("the datagram did more than log in");
}
BENCHMARK(BM_LoginDatagram)->Arg(10)->Arg(100000);

void BM_SendToOnline(benchmark::State& state) {
  CountingPort port;
  kv::TServer server(port, "/nonexistent/", 1);
  Fill(server, static_cast<int>(state.range(0)));
  for (auto _ : state) server.SendToOnline("tnk:2|1|912|1040|0|32|48|12|...");
  if (server.onlineCount != 4 || port.sent != 4 * static_cast<long long>(state.iterations()))
    state.SkipWithError("the broadcast did not reach exactly the four online rows");
}
BENCHMARK(BM_SendToOnline)->Arg(10)->Arg(100000);

}  // namespace
