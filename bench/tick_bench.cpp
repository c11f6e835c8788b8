// The cost of one 40 ms tick: four tanks on the move, forty bullets in flight, crates being
// picked up, reported to every online player.
//   BM_TickCounted/online/rows   into a sink that only counts datagrams
//   BM_TickLoopback/64           through the host's port (a real UDP socket) to 64 receivers on
//                                127.0.0.x
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QUdpSocket>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "protocol/transport/Udp.h"
#include "server/Server.h"
#include "server/host/UdpPort.h"

namespace {

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

class TCountingPort : public kv::TServerPort {
 public:
  void SendDatagram(const std::string&, std::string_view bytes) override {
    ++datagrams;
    totalBytes += bytes.size();
  }
  void ReportError(const std::string&) override { ++errors; }
  long long datagrams = 0, totalBytes = 0, errors = 0;
};

kv::TServerSetup BenchSetup() {
  kv::TServerSetup setup;
  setup.exeDir = "/nonexistent/";
  setup.seed = 7;
  return setup;
}

// A registry of `rows` players of which `online` (spread evenly over the rows) are online, the
// online ones at the addresses addressOf(i); four tanks held and moving, forty bullets flying.
void SetUpBattle(kv::TRooms& s, int online, int rows,
                 const std::function<std::string(int)>& addressOf) {
  const int stride = rows / online;
  int given = 0;
  for (int r = 1; r <= rows; ++r) {
    const int row = s.cad.AppendRow();
    const bool isOnline = (r - 1) % stride == 0 && given < online;
    const std::string ip =
        isOnline ? addressOf(given++) : Cat({"10.9.", std::to_string(r % 250), ".1"});
    const std::string cells[] = {
        isOnline ? ">" : "", Cat({"p", std::to_string(r)}), "pw", ip, "0", "300", "300", "15", "0"};
    for (int c = 0; c < kv::TRegistry::kColumns; ++c) s.cad.SetCell(c, row, cells[c]);
  }
  kv::TBattle& battle = s.battle;
  kv::TField field = battle.Field();
  for (int n = 1; n <= kv::kSlots; ++n) {
    kv::TTank& t = field.tanks[n];
    t.present = 1;
    t.x = 500 + 300 * n;
    t.y = 400 + 300 * n;
    t.throttle = 1;
    t.hullAngle = static_cast<std::uint8_t>(48 * n);
    t.turretAngle = static_cast<std::uint8_t>(80 * n);
    t.ammo = 1000000;
    t.hitCounter = 5;
  }
  for (int c = 0; c < kv::kCrates; ++c)
    battle.RandomGridPosition(field.crates[c].x, field.crates[c].y);
  battle = kv::TBattle(field, battle.Generator());
  for (int n = 1; n <= kv::kSlots; ++n) battle.SetStep(n);
  for (int b = 0; b < kv::kBullets; ++b) battle.SpawnBullet(b / kv::kBulletsPerTank + 1, b);
  field = battle.Field();
  for (int b = 0; b < kv::kBullets; ++b)
    field.bullets[b].life = 1 + b % 50;  // staggered, so that some end every tick
  battle = kv::TBattle(field, battle.Generator());
}

// Between ticks: every free record fires again and the tanks turn now and then, as players do.
void KeepBattleGoing(kv::TRooms& s, long tick) {
  for (int b = 0; b < kv::kBullets; ++b)
    if (s.battle.Bullet(b).life <= 0) s.battle.SpawnBullet(b / kv::kBulletsPerTank + 1, b);
  if (tick % 64 == 0)
    for (int n = 1; n <= kv::kSlots; ++n) s.battle.ApplyKey(tick % 128 == 0 ? "kdr" : "kes", n);
}

void BM_TickCounted(benchmark::State& state) {
  const int online = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  TCountingPort port;
  kv::TRooms rooms(BenchSetup());
  kv::TServer s(port, rooms);
  SetUpBattle(rooms, online, rows, [](int i) {
    return Cat({"10.0.", std::to_string(i / 250), ".", std::to_string(i % 250 + 1)});
  });
  long tick = 0;
  for (auto _ : state) {
    s.Timer1Timer();
    KeepBattleGoing(rooms, ++tick);
  }
  state.counters["datagrams/tick"] =
      benchmark::Counter(static_cast<double>(port.datagrams) / static_cast<double>(tick));
  state.counters["online"] = online;
  state.counters["rows"] = rows;
}
// rows: the larger of 10 and the online count, and 100,000.
BENCHMARK(BM_TickCounted)
    ->Args({4, 10})
    ->Args({4, 100000})
    ->Args({64, 64})
    ->Args({64, 100000})
    ->Args({512, 512})
    ->Args({512, 100000})
    ->Unit(benchmark::kMicrosecond);

// Receivers on 127.0.0.2.. that never read; one free port shared by all of them so that the
// server's own component (one RemotePort for everybody) can be used as it is. The fixed game
// ports are left alone: other programs on this machine may be using them.
struct TReceivers {
  std::vector<std::unique_ptr<QUdpSocket>> sockets;
  quint16 port = 0;
  bool Open(int count) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      sockets.clear();
      auto first = std::make_unique<QUdpSocket>();
      if (!first->bind(QHostAddress("127.0.0.2"), 0)) continue;
      port = first->localPort();
      sockets.push_back(std::move(first));
      bool ok = true;
      for (int i = 1; i < count && ok; ++i) {
        auto sock = std::make_unique<QUdpSocket>();
        ok = sock->bind(QHostAddress(QString("127.0.0.%1").arg(i + 2)), port);
        sockets.push_back(std::move(sock));
      }
      if (ok) return true;
    }
    return false;
  }
};

void BM_TickLoopback(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "tick_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);

  const int online = static_cast<int>(state.range(0));
  TReceivers receivers;
  if (!receivers.Open(online)) {
    state.SkipWithError("could not bind the receivers on 127.0.0.x");
    return;
  }
  kv::TUdp udp;
  udp.LocalPort = 0;
  udp.RemotePort = receivers.port;
  if (!udp.Bind("127.0.0.1")) {
    state.SkipWithError("could not bind the sender on 127.0.0.1");
    return;
  }
  kv::srv::TUdpPort port(udp);  // the host's own: a tick's fan-out in batches
  kv::TRooms rooms(BenchSetup());
  kv::TServer s(port, rooms);
  SetUpBattle(rooms, online, online, [](int i) {
    return Cat({"127.0.0.", std::to_string(i + 2)});
  });
  long tick = 0;
  for (auto _ : state) {
    s.Timer1Timer();
    KeepBattleGoing(rooms, ++tick);
  }
  state.counters["datagrams/tick"] =
      benchmark::Counter(static_cast<double>(port.Sent()) / static_cast<double>(tick));
}
BENCHMARK(BM_TickLoopback)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
