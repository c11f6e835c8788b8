// The log-in that every datagram of a player goes through, as srvKV runs it: the password was
// verified once (on the checker) and is recognised from then on. With few and with many hashed
// registered players (4 of them online), neither the log-in nor a broadcast should cost more
// with 100,000 rows than with 10.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/Server.h"
#include "server/door/PasswordHash.h"

namespace {

class CountingPort : public kv::TServerPort {
 public:
  void SendDatagram(const std::string&, std::string_view bytes) override {
    ++sent;
    benchmark::DoNotOptimize(bytes.data());
  }
  void ReportError(const std::string&) override { ++errors; }
  void Note(const std::string&) override {}
  long long sent = 0, errors = 0;
};

// Six digits, so that every nickname and password has the same length whatever the row count.
std::string Text(const char* prefix, int n) {
  const std::string digits = std::to_string(n);
  return std::string(prefix)
      .append(6 - std::min<std::size_t>(6, digits.size()), '0')
      .append(digits);
}

kv::TServerSetup Setup() {
  kv::TServerSetup setup;
  setup.exeDir = "/nonexistent/";
  setup.seed = 1;
  setup.pwCost = kv::TPwCost{1, 8192};  // the one slow check of the set-up, made cheap
  return setup;
}

// rows registered players "player000001" and so on, every Senha the hash of "SENHA"; four online,
// spread over the table, the last row among them, all holding a slot so that no datagram joins.
// The last row's password is verified once, as the checker would have done at its first log-in.
void Fill(kv::TRooms& rooms, kv::TServer& server, int rows) {
  const std::string field = kv::HashPassword("SENHA", kv::TPwCost{1, 8192});
  std::vector<kv::TPlayerRow> players(static_cast<std::size_t>(rows));
  for (int i = 1; i <= rows; ++i) {
    kv::TPlayerRow& p = players[static_cast<std::size_t>(i - 1)];
    p.nick = Text("player", i);
    p.senha = field;
    p.ip = std::string("127.0.0.").append(std::to_string(1 + i % 250));
    p.pontos = "0";
    p.px = p.py = "300";
    p.mc = "15";
  }
  const int online[4] = {1, rows / 3 + 1, 2 * rows / 3 + 1, rows};
  for (int k = 0; k < 4; ++k) {
    kv::TPlayerRow& p = players[static_cast<std::size_t>(online[k] - 1)];
    p.marker = kv::TMarker::Online;
    p.jg = k + 1;
  }
  for (const kv::TPlayerRow& p : players) rooms.cad.AppendRow(p);
  server.UDP1DataReceived(Text("#-/player", rows) + "|senha|png:",
                          std::string(server.Cad().Ip(rows)));
}

// The whole datagram of a player in the game: envelope, log-in with a known verdict, Ip, "png".
void BM_LoginDatagram(benchmark::State& state) {
  CountingPort port;
  kv::TRooms rooms(Setup());
  kv::TServer server(port, rooms);
  const int rows = static_cast<int>(state.range(0));
  Fill(rooms, server, rows);
  const std::string datagram = Text("#-/PLAYER", rows) + "|Senha|png:";  // other letter case
  const std::string from(server.Cad().Ip(rows));
  const std::uint64_t droppedBefore = server.DroppedDatagrams();
  for (auto _ : state) server.UDP1DataReceived(datagram, from);
  if (port.errors != 0 || port.sent != 0 || server.DroppedDatagrams() != droppedBefore ||
      !server.Cad().Online(rows))
    state.SkipWithError("the datagram did more or less than log in");
}
BENCHMARK(BM_LoginDatagram)->Arg(10)->Arg(100000);

void BM_SendToOnline(benchmark::State& state) {
  CountingPort port;
  kv::TRooms rooms(Setup());
  kv::TServer server(port, rooms);
  Fill(rooms, server, static_cast<int>(state.range(0)));
  for (auto _ : state) rooms.out.SendToOnline("tnk:2|1|912|1040|0|32|48|12|...");
  if (server.Cad().OnlineRows().size() != 4 ||
      port.sent != 4 * static_cast<long long>(state.iterations()))
    state.SkipWithError("the broadcast did not reach exactly the four online rows");
}
BENCHMARK(BM_SendToOnline)->Arg(10)->Arg(100000);

}  // namespace
