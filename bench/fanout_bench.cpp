// One full tick through real loopback sockets, beside a bare sender of the same datagrams to the
// same sockets, in the same run: the ratio of their CPU per datagram is the figure.
//   BM_TickSockets/online     the server's tick through the host's port (TUdp::SendEach)
//   BM_TickFrames/online      the same tick with every player on whole frames ("frm:"): one
//                             datagram per player per tick
//   BM_BareSendmmsg/online    the tick's datagrams, prebuilt, with sendmmsg in batches of 64
//   BM_BareSendto/online      the same, one sendto each
// Runs in a network namespace of its own (root), so the players can sit at the client port on
// 127.0.1.1, 127.0.1.2, ... without meeting another program. The players drain their sockets
// between iterations, outside the timing.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/transport/Udp.h"
#include "protocol/wire/Wire.h"
#include "server/Server.h"
#include "server/host/UdpPort.h"

namespace {

bool OwnNetwork() {
  static const bool ok = [] {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    if (fd >= 0) ::close(fd);
    return up;
  }();
  return ok;
}

void App() {
  static int argc = 1;
  static char name[] = "fanout_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

std::string PlayerIp(int i) {
  return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

sockaddr_in Address(const std::string& ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

struct TPlayers {
  std::vector<int> fds;
  long long received = 0;
  bool Open(int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      const sockaddr_in a = Address(PlayerIp(i), kv::kClientPort);
      const int big = 1 << 20;
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return false;
      fds.push_back(fd);
    }
    return true;
  }
  void Drain() {
    char buf[2048];
    for (int fd : fds)
      while (::recv(fd, buf, sizeof buf, 0) >= 0) ++received;
  }
  ~TPlayers() {
    for (int fd : fds) ::close(fd);
  }
};

// Four tanks on the move, forty bullets in flight: about 46 messages a tick.
void SetUpBattle(kv::TRooms& s, int online) {
  for (int i = 0; i < online; ++i) {
    kv::TPlayerRow p;
    p.marker = kv::TMarker::Online;
    p.nick = "p" + std::to_string(i);
    p.ip = PlayerIp(i);
    p.jg = i + 1;  // four in the tanks, the rest watching from the line
    s.cad.AppendRow(std::move(p));
  }
  kv::TField field = s.battle.Field();
  for (int n = 1; n <= kv::kSlots; ++n) {
    kv::TTank& t = field.tanks[n];
    t.present = 1;
    t.x = 500 + 300 * n;
    t.y = 400 + 300 * n;
    t.throttle = 1;
    t.ammo = 1000000;
  }
  s.battle = kv::TBattle(field, s.battle.Generator());
  for (int n = 1; n <= kv::kSlots; ++n) s.battle.SetStep(n);
  for (int b = 0; b < kv::kBullets; ++b) s.battle.SpawnBullet(b / kv::kBulletsPerTank + 1, b);
}

void KeepBattleGoing(kv::TRooms& s) {
  for (int b = 0; b < kv::kBullets; ++b)
    if (s.battle.Bullet(b).life <= 2) s.battle.SpawnBullet(b / kv::kBulletsPerTank + 1, b);
}

kv::TServerSetup Setup() {
  kv::TServerSetup setup;
  setup.exeDir = "/nonexistent/";
  setup.seed = 7;
  return setup;
}

void Report(benchmark::State& state, long long datagrams, long long received) {
  state.counters["datagrams/tick"] =
      benchmark::Counter(static_cast<double>(datagrams) / static_cast<double>(state.iterations()));
  state.counters["datagrams/player/tick"] =
      benchmark::Counter(static_cast<double>(datagrams) / (static_cast<double>(state.iterations()) *
                                                           static_cast<double>(state.range(0))));
  state.counters["received/sent"] =
      datagrams ? static_cast<double>(received) / static_cast<double>(datagrams) : 0;
  // CPU per datagram, in nanoseconds (the process's CPU time, kernel included).
  state.counters["ns/datagram"] = benchmark::Counter(
      static_cast<double>(datagrams), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <bool kFrames>
void BM_TickSockets(benchmark::State& state) {
  App();
  if (!OwnNetwork()) return state.SkipWithError("no network namespace of its own (root needed)");
  const int online = static_cast<int>(state.range(0));
  TPlayers players;
  if (!players.Open(online)) return state.SkipWithError("cannot bind the players");
  kv::TUdp udp;
  udp.LocalPort = kv::kServerPort;
  udp.RemotePort = kv::kClientPort;
  if (!udp.Bind("127.0.0.1")) return state.SkipWithError("cannot bind the server");
  kv::srv::TUdpPort port(udp);  // the host's own
  kv::TRooms rooms(Setup());
  kv::TServer s(port, rooms);
  SetUpBattle(rooms, online);
  if (kFrames)
    for (int row : rooms.cad.OnlineRows()) rooms.out.AskFrames(row, rooms.cad.Ip(row));
  for (auto _ : state) {
    s.Timer1Timer();
    state.PauseTiming();
    players.Drain();
    KeepBattleGoing(rooms);
    state.ResumeTiming();
  }
  Report(state, static_cast<long long>(port.Sent()), players.received);
}

template <bool kBatched>
void BM_Bare(benchmark::State& state) {
  App();
  if (!OwnNetwork()) return state.SkipWithError("no network namespace of its own (root needed)");
  const int online = static_cast<int>(state.range(0));
  TPlayers players;
  if (!players.Open(online)) return state.SkipWithError("cannot bind the players");
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_in self = Address("127.0.0.1", kv::kServerPort + 1);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self);
  // The tick's messages as the server makes them, built once outside the timing.
  kv::TRooms rooms(Setup());
  SetUpBattle(rooms, online);
  std::vector<std::string> frame;
  rooms.battle.Tick(frame);
  std::vector<sockaddr_in> to;
  for (int i = 0; i < online; ++i) to.push_back(Address(PlayerIp(i), kv::kClientPort));
  std::vector<iovec> iov;
  for (std::string& m : frame) iov.push_back({m.data(), m.size()});
  constexpr std::size_t kBatch = 64;
  mmsghdr msgs[kBatch];
  long long datagrams = 0;
  const std::size_t n = to.size(), total = n * frame.size();
  for (auto _ : state) {
    if (kBatched) {
      for (std::size_t k = 0; k < total; k += kBatch) {
        const std::size_t c = std::min(kBatch, total - k);
        for (std::size_t i = 0; i < c; ++i) {
          msgs[i].msg_hdr = {};
          msgs[i].msg_hdr.msg_name = &to[(k + i) % n];
          msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
          msgs[i].msg_hdr.msg_iov = &iov[(k + i) / n];
          msgs[i].msg_hdr.msg_iovlen = 1;
        }
        ::sendmmsg(fd, msgs, static_cast<unsigned>(c), 0);
      }
    } else {
      for (std::size_t k = 0; k < total; ++k) {
        const iovec& v = iov[k / n];
        ::sendto(fd, v.iov_base, v.iov_len, 0, reinterpret_cast<const sockaddr*>(&to[k % n]),
                 sizeof(sockaddr_in));
      }
    }
    datagrams += static_cast<long long>(total);
    state.PauseTiming();
    players.Drain();
    state.ResumeTiming();
  }
  ::close(fd);
  Report(state, datagrams, players.received);
}

BENCHMARK(BM_TickSockets<false>)
    ->Name("BM_TickSockets")
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_TickSockets<true>)
    ->Name("BM_TickFrames")
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_Bare<true>)
    ->Name("BM_BareSendmmsg")
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_Bare<false>)
    ->Name("BM_BareSendto")
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

}  // namespace
