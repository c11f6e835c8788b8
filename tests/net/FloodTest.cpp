// The real srvKV under a flood: one honest player in a tank while other loopback addresses send
// 2,000 datagrams a second of garbage, wrong passwords, new registrations and oversize datagrams.
// Runs in a network namespace of its own (only its loopback), so that it neither meets another
// program's ports nor sends anything beyond this machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PasswordHash.h"
#include "Registry.h"
#include "Wire.h"

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int Seconds() {
  const char* s = std::getenv("KV_FLOOD_SECONDS");  // shorter runs while working on it
  return s ? std::max(1, std::atoi(s)) : 30;
}

// A UDP socket bound to ip:port (port 0: any).
int BoundSocket(const std::string& ip, int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int big = 4 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void SendToServer(int fd, const std::string& bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kServerPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// One datagram within timeoutMs, or nothing.
std::optional<std::string> Receive(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
  char buf[4096];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

std::vector<std::string> Fields(std::string_view payload) {
  std::vector<std::string> out;
  while (payload.find('|') != std::string_view::npos) out.emplace_back(TakeField(payload));
  return out;
}

std::vector<TRegistry::TRow> ParseRegistryStrictly(const std::string& text, std::string& why) {
  std::vector<TRegistry::TRow> rows;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      why = "a line without CR LF at byte " + std::to_string(pos);
      return {};
    }
    const std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    if (std::count(line.begin(), line.end(), ',') != 9 || line.front() != ',' || line.back() != ',' ||
        line.find_first_of("\r\n") != std::string::npos) {
      why = "a malformed line: " + line;
      return {};
    }
    TRegistry::TRow row;
    std::size_t start = 1;
    for (int col = 1; col <= 8; ++col) {
      const std::size_t comma = line.find(',', start);
      row[col] = line.substr(start, comma - start);
      start = comma + 1;
    }
    rows.push_back(row);
  }
  return rows;
}

std::string ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

struct FloodCounts {
  std::atomic<long> sent{0};
  std::vector<std::string> registrationNicks;  // written by the flood thread only
};

// 2,000 datagrams a second for `seconds`, paced on an absolute schedule.
void Flood(int seconds, FloodCounts& counts, const std::vector<std::string>& victims) {
  // The flood stands for other machines on the network: it must not take the server's CPU, only
  // send to it. Linux keeps a nice value per thread.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  ::setpriority(PRIO_PROCESS, tid, 10);
  std::vector<int> garbage, wrong, regs, oversize;
  for (int i = 1; i <= 4; ++i) garbage.push_back(BoundSocket("127.0.3." + std::to_string(i), 0));
  for (int i = 1; i <= 16; ++i) wrong.push_back(BoundSocket("127.0.4." + std::to_string(i), 0));
  for (int i = 1; i <= 16; ++i) regs.push_back(BoundSocket("127.0.5." + std::to_string(i), 0));
  for (int i = 1; i <= 4; ++i) oversize.push_back(BoundSocket("127.0.6." + std::to_string(i), 0));
  // Nothing here passes the envelope test.
  const std::vector<std::string> malformed = {
      "", "x", "#-/", "#-/ab", "#x|y|srv:", "!-/a|b|srv:", std::string(2048, '#'), "mtl",
      "tnk:1|1|400|200|0|0|0|15|", std::string(64, '\0'), "x-/jogador|segredo|kdr:1"};
  const std::string big(3000, 'Z');
  const auto start = Clock::now();
  const long total = 2000L * seconds;
  for (long k = 0; k < total; ++k) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(500 * k));
    const long kind = k % 20;  // 8 garbage, 6 wrong passwords, 2 registrations, 4 oversize
    if (kind < 8) {
      SendToServer(garbage[static_cast<std::size_t>(k) % garbage.size()],
                   malformed[static_cast<std::size_t>(k / 20) % malformed.size()]);
    } else if (kind < 14) {
      const std::string& nick = victims[static_cast<std::size_t>(k) % victims.size()];
      const char* code = (k / 20) % 3 == 0 ? "srv:" : "kdr:1";
      SendToServer(wrong[static_cast<std::size_t>(k) % wrong.size()],
                   BuildEnvelope(nick, "errada" + std::to_string(k), code));
    } else if (kind < 16) {
      const std::string nick = "f" + std::to_string(k);
      counts.registrationNicks.push_back(nick);
      SendToServer(regs[static_cast<std::size_t>(k / 20) % regs.size()],
                   BuildEnvelope(nick, "p" + std::to_string(k), "srv:"));
    } else {
      SendToServer(oversize[static_cast<std::size_t>(k) % oversize.size()], big);
    }
    ++counts.sent;
  }
  for (auto* v : {&garbage, &wrong, &regs, &oversize})
    for (int fd : *v) ::close(fd);
}

class FloodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Our own network namespace: only a loopback, gone when this process ends.
    if (::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0)
      GTEST_SKIP() << "needs root for a network namespace of its own";
  }
};

// The server under test is the release build that ./play runs (./test builds it first): the bound
// is the game's, and the sanitizers' own pauses on the instrumented build are not. The
// sanitizers still check this test's code and every other test of the server.
TEST_F(FloodTest, TickKeyCommandsAndRegistryHoldUnderFlood) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString exe = dir.filePath("srvKV");
  if (!QFile::exists(KV_RELEASE_BIN_DIR "/srvKV"))
    GTEST_SKIP() << "the release srvKV is not built (./test builds it): " KV_RELEASE_BIN_DIR "/srvKV";
  ASSERT_TRUE(QFile::copy(KV_RELEASE_BIN_DIR "/srvKV", exe));
  QProcess server;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  server.setProcessEnvironment(env);
  server.setStandardErrorFile(dir.filePath("stderr.txt"));
  server.setStandardOutputFile(QProcess::nullDevice());
  server.start(exe, {});
  ASSERT_TRUE(server.waitForStarted(5000));

  const int player = BoundSocket("127.0.0.2", kClientPort);
  ASSERT_GE(player, 0);
  const std::string nick = "jogador", pw = "segredo";
  // Log in (registering) until the server answers with our slot.
  int slot = 0;
  for (int attempt = 0; attempt < 50 && slot == 0; ++attempt) {
    SendToServer(player, BuildEnvelope(nick, pw, "srv:"));
    const auto until = Clock::now() + std::chrono::milliseconds(300);
    while (slot == 0 && Clock::now() < until)
      if (auto d = Receive(player, 50); d && d->rfind("jog:", 0) == 0) slot = StrToInt(d->substr(4));
  }
  ASSERT_EQ(slot, 1);
  // Three more nicknames to guess passwords for, registered from an address of their own.
  const std::vector<std::string> victims = {"jogador", "vitima1", "vitima2", "vitima3"};
  {
    const int other = BoundSocket("127.0.0.9", kClientPort);
    for (int i = 1; i <= 3; ++i) {
      SendToServer(other, BuildEnvelope("vitima" + std::to_string(i), "certa", "png:"));
      ASSERT_TRUE(Receive(other, 3000)) << "vitima" << i << " was not registered";
    }
    ::close(other);
  }
  while (Receive(player, 0)) {  // what has come so far; the ticks go on arriving
  }

  // The player watches the ticks; after every fifth it turns its turret one step and expects
  // the next tick to show it.
  FloodCounts counts;
  const int seconds = Seconds();
  std::thread flooder(Flood, seconds, std::ref(counts), std::cref(victims));
  const auto floodStart = Clock::now();
  const auto floodEnd = floodStart + std::chrono::seconds(seconds);
  std::vector<double> intervals;
  Clock::time_point lastMtl{};
  int turret = -1, expectTurret = -1, ticksSinceKey = 0, keysSent = 0, keysLate = 0;
  int waitedTicks = 0;
  std::map<int, int> lateness;  // ticks until the key showed -> how often
  while (Clock::now() < floodEnd) {
    const auto d = Receive(player, 100);
    if (!d) continue;
    const auto now = Clock::now();
    if (*d == "mtl") {
      if (lastMtl != Clock::time_point{}) intervals.push_back(Ms(now - lastMtl));
      lastMtl = now;
      if (expectTurret < 0 && turret >= 0 && ++ticksSinceKey >= 5) {
        ticksSinceKey = 0;
        expectTurret = (turret + 16) % 256;
        SendToServer(player, BuildEnvelope(nick, pw, "ktr:" + std::to_string(slot)));
        ++keysSent;
      }
    } else if (d->rfind("tnk:" + std::to_string(slot) + "|", 0) == 0) {
      const std::vector<std::string> f = Fields(std::string_view(*d).substr(4));
      ASSERT_GE(f.size(), 8u) << *d;
      turret = StrToInt(f[6]);
      if (expectTurret >= 0) {
        ++waitedTicks;
        if (turret == expectTurret || waitedTicks > 10) {
          ++lateness[turret == expectTurret ? waitedTicks : 99];
          if (waitedTicks > 1) ++keysLate;
          expectTurret = -1;
          waitedTicks = 0;
        }
      }
    }
  }
  flooder.join();
  // Let the slow work that was admitted finish and the last save land.
  const auto settle = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < settle) Receive(player, 100);

  std::sort(intervals.begin(), intervals.end());
  if (intervals.size() <= static_cast<std::size_t>(20 * seconds)) {
    server.terminate();
    server.waitForFinished(20000);
    std::printf("server's log:\n%s\n", ReadAll(dir.filePath("stderr.txt")).substr(0, 3000).c_str());
  }
  ASSERT_GT(intervals.size(), static_cast<std::size_t>(20 * seconds));
  const double mean = std::accumulate(intervals.begin(), intervals.end(), 0.0) / intervals.size();
  const double p99 = intervals[std::min(intervals.size() - 1, intervals.size() * 99 / 100)];
  std::printf("flood: %ld datagrams in %d s; %zu tick intervals: mean %.3f ms, p99 %.3f ms, max "
              "%.3f ms, min %.3f ms; key commands %d, late %d\n",
              counts.sent.load(), seconds, intervals.size(), mean, p99, intervals.back(),
              intervals.front(), keysSent, keysLate);
  for (const auto& [ticks, n] : lateness) std::printf("  key shown after %d tick(s): %d\n", ticks, n);
  EXPECT_NEAR(mean, 40.0, 1.0);
  EXPECT_LE(p99, 45.0);
  EXPECT_GT(keysSent, 4 * seconds);
  EXPECT_EQ(keysLate, 0);

  // The registry as the background saves left it while the server still runs...
  const std::string liveText = ReadAll(dir.filePath("cadastro.txt"));
  // ...and as the shutdown writes it from memory: every registration the server accepted.
  server.terminate();
  ASSERT_TRUE(server.waitForFinished(20000));
  EXPECT_EQ(server.exitCode(), 0);
  const std::string finalText = ReadAll(dir.filePath("cadastro.txt"));
  const std::string log = ReadAll(dir.filePath("stderr.txt"));

  std::string why;
  const auto live = ParseRegistryStrictly(liveText, why);
  ASSERT_FALSE(live.empty()) << "live file: " << why;
  const auto final = ParseRegistryStrictly(finalText, why);
  ASSERT_FALSE(final.empty()) << "final file: " << why;
  EXPECT_EQ(final[0], RegistryHeader());
  ASSERT_EQ(live.size(), final.size()) << "a registration the server accepted was not saved";
  std::set<std::string> attempted(counts.registrationNicks.begin(), counts.registrationNicks.end());
  attempted.insert(victims.begin(), victims.end());
  std::set<std::string> seen;
  for (std::size_t r = 1; r < final.size(); ++r) {
    SCOPED_TRACE(final[r][colNick]);
    EXPECT_EQ(live[r][colNick], final[r][colNick]);
    EXPECT_EQ(live[r][colSenha], final[r][colSenha]);
    EXPECT_TRUE(attempted.count(final[r][colNick]));
    EXPECT_TRUE(seen.insert(final[r][colNick]).second) << "registered twice";
    EXPECT_TRUE(IsPasswordHash(final[r][colSenha]));
  }
  const std::size_t registered = final.size() - 5;  // beyond the player and the three victims
  std::printf("flood: %zu of %zu registrations accepted and saved\n", registered,
              counts.registrationNicks.size());
  EXPECT_GT(registered, 0u);
  // A few of the stored hashes really are the passwords sent.
  for (std::size_t r = 5; r < final.size(); r += std::max<std::size_t>(1, (final.size() - 5) / 4)) {
    const std::string& n = final[r][colNick];
    EXPECT_TRUE(VerifyPasswordHash(final[r][colSenha], UpperAscii("p" + n.substr(1)))) << n;
  }
  const std::string lastSaved = "cadastro.txt saved: " + std::to_string(final.size() - 1) + " players";
  EXPECT_NE(log.find(lastSaved), std::string::npos) << log.substr(0, 2000);
  ::close(player);
}

}  // namespace
}  // namespace kv
