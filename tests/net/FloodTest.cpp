// The real srvKV under a flood: one honest player in a tank while thousands of other loopback
// addresses (127.x.y.z) send 2,000 datagrams a second of garbage, discoveries, wrong passwords for
// known nicknames, new registrations and oversize datagrams; meanwhile a newcomer and a known
// player log in. The tick is judged against a quiet run measured first in the same test, so a
// busy machine moves both and cannot fail it, while a stall under the flood still does.
// Runs in a network namespace of its own (only its loopback), so that it neither meets another
// program's ports nor sends anything beyond this machine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/wire/Wire.h"
#include "server/door/PasswordHash.h"
#include "server/registry/Registry.h"
#include "tests/common/Files.h"

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

int Seconds() {
  const char* s = std::getenv("KV_FLOOD_SECONDS");  // shorter runs while working on it
  return s ? std::max(12, std::atoi(s)) : 20;
}
constexpr int kQuietSeconds = 8;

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

// One datagram to the server with the source address `from` (any 127.x.y.z is this machine):
// one socket speaks for thousands of senders.
void SendFrom(int fd, const std::string& from, const std::string& bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kServerPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr msg{};
  msg.msg_name = &to;
  msg.msg_namelen = sizeof to;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  ::inet_pton(AF_INET, from.c_str(), &info.ipi_spec_dst);
  std::memcpy(CMSG_DATA(c), &info, sizeof info);
  ::sendmsg(fd, &msg, 0);
}

// The k-th of many flood addresses: 127.10.0.1 and up, about 40,000 of them.
std::string FloodAddress(long k) {
  return "127." + std::to_string(10 + (k / 62500) % 100) + "." + std::to_string((k / 250) % 250) +
         "." + std::to_string(1 + k % 250);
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
    if (std::count(line.begin(), line.end(), ',') != 9 || line.front() != ',' ||
        line.back() != ',' || line.find_first_of("\r\n") != std::string::npos) {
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
  return test::ReadAll(path.toStdString());
}

struct FloodCounts {
  std::atomic<long> sent{0};
  std::vector<std::string> registrationNicks;  // written by the flood thread only
};

// 2,000 datagrams a second for `seconds`, paced on an absolute schedule, each from a source
// address of its own but for the registrations (two a second) which come from 16 addresses.
void Flood(int seconds, FloodCounts& counts, const std::vector<std::string>& victims) {
  // The flood stands for other machines on the network: it must not take the server's CPU, only
  // send to it. Linux keeps a nice value per thread.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  ::setpriority(PRIO_PROCESS, tid, 10);
  const int fd = BoundSocket("0.0.0.0", 0);
  // Nothing here passes the envelope test.
  const std::vector<std::string> malformed = {"",
                                              "x",
                                              "#-/",
                                              "#-/ab",
                                              "#x|y|srv:",
                                              "!-/a|b|srv:",
                                              std::string(2048, '#'),
                                              "mtl",
                                              "tnk:1|1|400|200|0|0|0|15|",
                                              std::string(64, '\0'),
                                              "x-/jogador|segredo|kdr:1"};
  const std::string big(3000, 'Z');
  // The registrations' 16 addresses receive, as players' machines do, and answer each "png:"
  // with the last registration sent from there.
  std::vector<int> registrants;
  std::vector<std::string> lastRegistration(16);
  for (int a = 1; a <= 16; ++a)
    registrants.push_back(BoundSocket("127.0.5." + std::to_string(a), kClientPort));
  auto answer = [&] {
    for (std::size_t a = 0; a < registrants.size(); ++a)
      while (registrants[a] >= 0 && !lastRegistration[a].empty())
        if (auto d = Receive(registrants[a], 0)) {
          if (*d == "png:")
            SendFrom(fd, "127.0.5." + std::to_string(a + 1),
                     lastRegistration[a].substr(0, lastRegistration[a].size() - 4) + "png:");
        } else {
          break;
        }
  };
  const auto start = Clock::now();
  const long total = 2000L * seconds;
  for (long k = 0; k < total; ++k) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(500 * k));
    if (k % 20 == 0) answer();
    const std::string from = FloodAddress(k);
    const long kind = k % 20;  // 7 garbage, 9 wrong passwords (a third discoveries), 4 oversize
    if (k % 1000 == 999) {
      const std::string nick = "f" + std::to_string(k);
      counts.registrationNicks.push_back(nick);
      const std::size_t a = static_cast<std::size_t>((k / 1000) % 16);
      lastRegistration[a] = BuildEnvelope(nick, "p" + std::to_string(k), "srv:");
      SendFrom(fd, "127.0.5." + std::to_string(a + 1), lastRegistration[a]);
    } else if (kind < 7) {
      SendFrom(fd, from, malformed[static_cast<std::size_t>(k / 20) % malformed.size()]);
    } else if (kind < 16) {
      const std::string& nick = victims[static_cast<std::size_t>(k) % victims.size()];
      const char* code = (k / 20) % 3 == 0 ? "srv:" : (k / 20) % 3 == 1 ? "kdr:1" : "png:";
      SendFrom(fd, from, BuildEnvelope(nick, "errada" + std::to_string(k), code));
    } else {
      SendFrom(fd, from, big);
    }
    ++counts.sent;
  }
  const auto last = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < last) {
    answer();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int r : registrants)
    if (r >= 0) ::close(r);
  ::close(fd);
}

// Logs in from its own address until it is in the game ("jog:" a slot, or "fla:" a place in
// the line); how long that took, or nothing.
std::optional<double> LogInWithin(const std::string& ip, const std::string& nick,
                                  const std::string& pw, int withinMs) {
  const int fd = BoundSocket(ip, kClientPort);
  if (fd < 0) return std::nullopt;
  const auto start = Clock::now();
  const auto until = start + std::chrono::milliseconds(withinMs);
  std::optional<double> took;
  while (!took && Clock::now() < until) {
    SendToServer(fd, BuildEnvelope(nick, pw, "srv:"));
    const auto retry = Clock::now() + std::chrono::milliseconds(300);
    while (!took && Clock::now() < retry)
      if (auto d = Receive(fd, 50); d && (d->rfind("jog:", 0) == 0 || d->rfind("fla:", 0) == 0))
        took = Ms(Clock::now() - start);
      else if (d && *d == "png:")  // a new address shows that it receives: the answer joins
        SendToServer(fd, BuildEnvelope(nick, pw, "png:"));
  }
  ::close(fd);
  return took;
}

// Tick intervals as the player sees them, while it steers now and then.
struct TickWatch {
  std::vector<double> intervals;
  int keysSent = 0, keysLate = 0;
  std::map<int, int> lateness;  // ticks until the key showed -> how often
  double mean = 0, p99 = 0, max = 0;

  void Finish() {
    std::sort(intervals.begin(), intervals.end());
    if (intervals.empty()) return;
    mean = std::accumulate(intervals.begin(), intervals.end(), 0.0) /
           static_cast<double>(intervals.size());
    p99 = intervals[std::min(intervals.size() - 1, intervals.size() * 99 / 100)];
    max = intervals.back();
  }
};

// The player watches the ticks until `end`; after every fifth it turns its turret one step and
// expects the next tick to show it.
void WatchTicks(int player, int slot, const std::string& nick, const std::string& pw,
                Clock::time_point end, TickWatch& w) {
  Clock::time_point lastMtl{};
  int turret = -1, expectTurret = -1, ticksSinceKey = 0, waitedTicks = 0;
  while (Clock::now() < end) {
    const auto d = Receive(player, 100);
    if (!d) continue;
    const auto now = Clock::now();
    if (*d == "mtl") {
      if (lastMtl != Clock::time_point{}) w.intervals.push_back(Ms(now - lastMtl));
      lastMtl = now;
      if (expectTurret < 0 && turret >= 0 && ++ticksSinceKey >= 5) {
        ticksSinceKey = 0;
        expectTurret = (turret + 16) % 256;
        SendToServer(player, BuildEnvelope(nick, pw, "ktr:" + std::to_string(slot)));
        ++w.keysSent;
      }
    } else if (d->rfind("tnk:" + std::to_string(slot) + "|", 0) == 0) {
      const std::vector<std::string> f = Fields(std::string_view(*d).substr(4));
      if (f.size() < 8) continue;
      turret = StrToInt(f[6]);
      if (expectTurret >= 0) {
        ++waitedTicks;
        if (turret == expectTurret || waitedTicks > 10) {
          ++w.lateness[turret == expectTurret ? waitedTicks : 99];
          if (waitedTicks > 1) ++w.keysLate;
          expectTurret = -1;
          waitedTicks = 0;
        }
      }
    }
  }
  w.Finish();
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
    GTEST_SKIP() << "the release srvKV is not built (./test builds it): " KV_RELEASE_BIN_DIR
                    "/srvKV";
  ASSERT_TRUE(QFile::copy(KV_RELEASE_BIN_DIR "/srvKV", exe));
  // Known nicknames, stored as the server stores them and never checked by it yet.
  {
    std::string text = test::kHeader;
    for (const char* n : {"vitima1", "vitima2", "vitima3"})
      text += std::string(",") + n + "," + HashPassword("CERTA") + ",127.0.0.9,0,300,300,15,0,\r\n";
    text += ",conhecido," + HashPassword("CERTA") + ",127.0.0.7,0,300,300,15,0,\r\n";
    QFile f(dir.filePath("cadastro.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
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
      if (auto d = Receive(player, 50); d && d->rfind("jog:", 0) == 0)
        slot = StrToInt(d->substr(4));
      else if (d && *d == "png:")
        SendToServer(player, BuildEnvelope(nick, pw, "png:"));
  }
  ASSERT_EQ(slot, 1);
  // The nicknames whose passwords the flood guesses; "conhecido" logs in during the flood from
  // the address its row holds, with a password this server has not checked yet.
  const std::vector<std::string> victims = {"jogador", "vitima1", "vitima2", "vitima3",
                                            "conhecido"};
  while (Receive(player, 0)) {  // what has come so far; the ticks go on arriving
  }

  // The quiet baseline, on this machine, now.
  TickWatch quiet;
  WatchTicks(player, slot, nick, pw, Clock::now() + std::chrono::seconds(kQuietSeconds), quiet);
  ASSERT_GT(quiet.intervals.size(), static_cast<std::size_t>(20 * kQuietSeconds));

  FloodCounts counts;
  const int seconds = Seconds();
  std::thread flooder(Flood, seconds, std::ref(counts), std::cref(victims));
  const auto floodStart = Clock::now();
  const auto floodEnd = floodStart + std::chrono::seconds(seconds);
  // Ten seconds into the flood (its first registrations have spent the burst), a newcomer and a
  // known player log in; each must be in the game within 5 s.
  std::optional<double> newcomer, known;
  std::thread visitors([&] {
    std::this_thread::sleep_until(floodStart + std::chrono::seconds(10));
    std::thread k([&] { known = LogInWithin("127.0.0.7", "conhecido", "certa", 5000); });
    newcomer = LogInWithin("127.0.0.3", "novato", "nova", 5000);
    k.join();
  });
  TickWatch flood;
  WatchTicks(player, slot, nick, pw, floodEnd, flood);
  flooder.join();
  visitors.join();
  // Let the slow work that was admitted finish and the last save land.
  const auto settle = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < settle) Receive(player, 100);
  // A second quiet baseline after the flood: the bound takes the worse of the two, so that a
  // machine that got busier or quieter during the run does not decide it.
  TickWatch quietAfter;
  WatchTicks(player, slot, nick, pw, Clock::now() + std::chrono::seconds(kQuietSeconds),
             quietAfter);

  if (flood.intervals.size() <= static_cast<std::size_t>(20 * seconds)) {
    server.terminate();
    server.waitForFinished(20000);
    std::printf("server's log:\n%s\n", ReadAll(dir.filePath("stderr.txt")).substr(0, 3000).c_str());
  }
  ASSERT_GT(flood.intervals.size(), static_cast<std::size_t>(20 * seconds));
  for (const auto& [name, w] :
       {std::pair<const char*, const TickWatch&>{"quiet before", quiet},
        std::pair<const char*, const TickWatch&>{"flood", flood},
        std::pair<const char*, const TickWatch&>{"quiet after", quietAfter}}) {
    std::printf(
        "%s: %zu tick intervals: mean %.3f ms, p99 %.3f ms, max %.3f ms; key commands %d, "
        "late %d\n",
        name, w.intervals.size(), w.mean, w.p99, w.max, w.keysSent, w.keysLate);
    for (const auto& [ticks, n] : w.lateness)
      std::printf("  key shown after %d tick(s): %d\n", ticks, n);
  }
  std::printf("flood: %ld datagrams in %d s; newcomer in after %s ms, known player after %s ms\n",
              counts.sent.load(), seconds, newcomer ? std::to_string(*newcomer).c_str() : "(never)",
              known ? std::to_string(*known).c_str() : "(never)");
  // Judged against the same run's quiet ticks: only what the flood adds counts (a flood run that
  // came out smoother than the quiet ones is no fault).
  ASSERT_GT(quietAfter.intervals.size(), static_cast<std::size_t>(20 * kQuietSeconds));
  const double baseP99 = std::max(quiet.p99, quietAfter.p99);
  const double baseMean = std::max(quiet.mean, quietAfter.mean);
  // A tick held up by the flood's work (a check or a save on the tick's thread) costs a whole
  // period, 40 ms; sharing two cores with the flooder itself costs a few. The bound tells the two
  // apart with room for the second.
  EXPECT_LE(flood.p99, baseP99 + 5.0);
  EXPECT_LE(flood.mean, baseMean + 0.5);
  EXPECT_GT(flood.keysSent, 4 * seconds);
  EXPECT_LE(flood.keysLate, quiet.keysLate + flood.keysSent / 50);
  EXPECT_TRUE(newcomer.has_value()) << "the newcomer did not get in within 5 s";
  EXPECT_TRUE(known.has_value()) << "the known player did not get in within 5 s";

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
  attempted.insert("novato");
  std::set<std::string> seen;
  for (std::size_t r = 1; r < final.size(); ++r) {
    SCOPED_TRACE(final[r][colNick]);
    EXPECT_EQ(live[r][colNick], final[r][colNick]);
    EXPECT_EQ(live[r][colSenha], final[r][colSenha]);
    EXPECT_TRUE(attempted.count(final[r][colNick]));
    EXPECT_TRUE(seen.insert(final[r][colNick]).second) << "registered twice";
    EXPECT_TRUE(IsPasswordHash(final[r][colSenha]));
  }
  // Beyond the four known rows, the player and the newcomer.
  const std::size_t registered = final.size() - 1 - 4 - 1 - (newcomer ? 1 : 0);
  std::printf("flood: %zu of %zu registrations accepted and saved\n", registered,
              counts.registrationNicks.size());
  EXPECT_GT(registered, 0u);
  // A few of the stored hashes really are the passwords sent.
  int verified = 0;
  for (std::size_t r = 6; r < final.size() && verified < 4; ++r) {
    const std::string& n = final[r][colNick];
    if (n.rfind('f', 0) != 0) continue;
    EXPECT_TRUE(VerifyPasswordHash(final[r][colSenha], UpperAscii("p" + n.substr(1)))) << n;
    ++verified;
  }
  const std::string lastSaved =
      "cadastro.txt saved: " + std::to_string(final.size() - 1) + " players";
  EXPECT_NE(log.find(lastSaved), std::string::npos) << log.substr(0, 2000);
  ::close(player);
}

}  // namespace
}  // namespace kv
