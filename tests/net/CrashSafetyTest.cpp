// The real srvKV, killed with SIGKILL at random moments while registrations stream in, a hundred
// times over one folder, restarted each time. After every kill "cadastro.txt" must load with the
// server's own loader, keep every row it held before, in order, and hold at least as many players
// as the last save the server reported as complete ("cadastro.txt saved: N players" on stderr).
//
// The server binds its port on every address, so the test runs it in a network namespace of its
// own (only loopback, up): nothing reaches the machine's network, and no other server on this
// machine is in the way.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/wire/Wire.h"
#include "server/Server.h"
#include "tests/common/Files.h"
#include "tests/common/SrvKV.h"
#include "tests/net/PrivateNetwork.h"

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRuns = 100;
constexpr int kSenders = 32;
constexpr auto kSendEvery = milliseconds(3);

struct TNullPort : TServerPort {
  void SendDatagram(const std::string&, std::string_view) override {}
  void ReportError(const std::string& text) override { errors.push_back(text); }
  std::vector<std::string> errors;
};

// One player machine: a socket on 127.0.0.x at the client port, so the server's answers come back.
struct TSender {
  int fd = -1;
  explicit TSender(int k) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Address("127.0.0.1" + std::to_string(k + 10), kClientPort);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~TSender() {
    if (fd >= 0) ::close(fd);
  }
  void Send(const std::string& bytes) {
    const sockaddr_in to = Address("127.0.0.1", kServerPort);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (bytes.ends_with("srv:")) last = bytes;
  }
  // Whether anything came back. A "png:" is answered as a client does, with the last search's
  // nickname and password (that answer registers it); the rest is thrown away.
  bool Drain() {
    char buf[4096];
    bool any = false;
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) >= 0;) {
      any = true;
      if (std::string_view(buf, static_cast<std::size_t>(n)) == "png:" && !last.empty())
        Send(last.substr(0, last.size() - 4) + "png:");
    }
    return any;
  }
  std::string last;  // the last search sent
};

// Largest N of the "cadastro.txt saved: N players" lines of the console; -1 before the first.
int SavedPlayers(const std::string& console) {
  int saved = -1;
  for (std::size_t at = console.find("cadastro.txt saved: "); at != std::string::npos;
       at = console.find("cadastro.txt saved: ", at + 1)) {
    int players = 0;
    if (std::sscanf(console.c_str() + at, "cadastro.txt saved: %d players", &players) == 1)
      saved = std::max(saved, players);
  }
  return saved;
}

std::vector<std::string> LoadNicks(const std::string& dir, std::string& error) {
  TNullPort port;
  TServerSetup setup;
  setup.exeDir = dir;
  setup.seed = 1;
  TRooms rooms(setup);
  TServer server(port, rooms);
  try {
    rooms.store.Load();
  } catch (const KvError& e) {
    error = e.what();
    return {};
  }
  std::vector<std::string> nicks;
  for (int row = 1; row < server.Cad().RowCount(); ++row)
    nicks.push_back(server.Cad().Cell(colNick, row));
  return nicks;
}

class CrashSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(srv_.Ready()) << srv_.Dir();
    srv_.Put("mapa.tbl", std::string(65536, '\x01'));
  }
  test::TSrvKV srv_{"kvcrash"};
};

TEST_F(CrashSafety, RegistryOutlivesKillsAtRandomMoments) {
  TPrivateNetwork net;
  ASSERT_EQ(net.Error(), "");
  std::vector<std::unique_ptr<TSender>> senders;
  for (int k = 0; k < kSenders; ++k) {
    senders.push_back(std::make_unique<TSender>(k));
    ASSERT_GE(senders.back()->fd, 0) << "sender " << k;
  }

  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  const std::string dir = srv_.Dir() + "/";
  std::set<std::string> sent;
  std::vector<std::string> before;  // the rows after the previous kill
  int ready = 0, killedInStartUp = 0, savesSeen = 0, next = 0;

  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_TRUE(srv_.Start());
    const auto start = Clock::now();
    // One run in five is killed at any moment of its start-up, the others at any moment after
    // the server first answered: within 400 ms, or twice the time this run took to answer when
    // the machine is slower than that today (a busy machine stretches the window, so the kills
    // still land among the saves).
    const bool earlyKill = run % 5 == 0;
    const double fraction = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    std::optional<Clock::time_point> killAt;
    if (earlyKill) killAt = start + milliseconds(static_cast<int>(150 * fraction));
    auto nextSend = start;
    while (!killAt || Clock::now() < *killAt) {
      const auto now = Clock::now();
      if (now >= nextSend) {
        const std::string nick = "k" + std::to_string(run) + "n" + std::to_string(next);
        senders[static_cast<std::size_t>(next % kSenders)]->Send(BuildEnvelope(nick, "pw", "srv:"));
        sent.insert(nick);
        ++next;
        nextSend += kSendEvery;
      }
      bool answered = false;
      for (const auto& s : senders) answered = s->Drain() || answered;
      if (answered && !killAt) {
        ++ready;
        const auto window =
            std::max<Clock::duration>(milliseconds(400), 2 * (Clock::now() - start));
        killAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(window * fraction);
      }
      ASSERT_LT(now - start, std::chrono::seconds(10)) << "the server never answered\n"
                                                       << srv_.Stderr();
      std::this_thread::sleep_for(milliseconds(1));
    }
    srv_.Kill();
    // A line that made it out before the kill is a save that had completed.
    const int savedBeforeKill = SavedPlayers(srv_.Stderr());
    if (earlyKill && savedBeforeKill < 0) ++killedInStartUp;
    if (savedBeforeKill >= 0) ++savesSeen;

    std::string error;
    const std::vector<std::string> nicks = LoadNicks(dir, error);
    ASSERT_EQ(error, "") << test::ReadAll(dir + "cadastro.txt").substr(0, 400);
    ASSERT_GE(static_cast<int>(nicks.size()), savedBeforeKill)
        << "a save reported as complete is missing\n"
        << srv_.Stderr();
    ASSERT_GE(nicks.size(), before.size()) << "players were lost";
    for (std::size_t i = 0; i < before.size(); ++i)
      ASSERT_EQ(nicks[i], before[i]) << "row " << i + 1;
    std::set<std::string> unique;
    for (const std::string& nick : nicks) {
      ASSERT_EQ(sent.count(nick), 1U) << "a row nobody registered: " << nick;
      ASSERT_TRUE(unique.insert(nick).second) << "a player twice: " << nick;
    }
    before = nicks;
  }
  std::printf(
      "%d runs, %d answered before the kill, %d killed during start-up before any save, "
      "%d with a completed save, %zu players registered of %zu sent\n",
      kRuns, ready, killedInStartUp, savesSeen, before.size(), sent.size());
  // The kills must have hit a server that was registering players, or nothing was tested. Each
  // registration costs an Argon2id hash (tens of milliseconds, more on a busy machine), so a run
  // of at most 400 ms registers a player or two; the window grows with the run's own answer time,
  // so these counts do not shrink on a busy machine.
  EXPECT_GE(ready, kRuns / 2);
  EXPECT_GE(savesSeen, kRuns / 4);
  EXPECT_GT(before.size(), static_cast<std::size_t>(kRuns / 2));
}

}  // namespace
}  // namespace kv
