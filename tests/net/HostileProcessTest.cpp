// The real srvKV in a network namespace of its own, met the way players and the operator meet
// it: killed right after it confirmed a registration, a client that vanishes from its tank, a
// key argument full of control bytes, a final save that cannot be written.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "protocol/wire/Wire.h"
#include "server/Server.h"
#include "tests/common/Files.h"
#include "tests/common/SrvKV.h"
#include "tests/net/PrivateNetwork.h"

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;

struct TNullPort : TServerPort {
  void SendDatagram(const std::string&, std::string_view) override {}
  void ReportError(const std::string& text) override { errors.push_back(text); }
  void Note(const std::string&) override {}
  std::vector<std::string> errors;
};

// A player machine: a socket at the client port of its own loopback address.
class TClient {
 public:
  TClient(std::string ip, std::string nick, std::string pw)
      : ip_(std::move(ip)), nick_(std::move(nick)), pw_(std::move(pw)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Address(ip_, kClientPort);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~TClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  void Send(const std::string& command) const {
    const std::string bytes = BuildEnvelope(nick_, pw_, command);
    const sockaddr_in to = Address("127.0.0.1", kServerPort);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  // One datagram within ms, or nothing.
  std::optional<std::string> Receive(int ms) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return std::nullopt;
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
  }
  // Logs in until the server answers with "jog:" or "fla:"; that answer, or nothing.
  std::optional<std::string> Join(int withinMs) const {
    const auto until = Clock::now() + std::chrono::milliseconds(withinMs);
    while (Clock::now() < until) {
      Send("srv:");
      const auto retry = Clock::now() + std::chrono::milliseconds(500);
      while (Clock::now() < retry) {
        auto d = Receive(50);
        if (d && (d->rfind("jog:", 0) == 0 || d->rfind("fla:", 0) == 0)) return d;
        // A new address shows that it receives: the answer to "png:" joins.
        if (d && *d == "png:") Send("png:");
      }
    }
    return std::nullopt;
  }
  // Answers every "png:" that has come; whether "jog:" came among what was read.
  bool Answer() const {
    bool jog = false;
    while (auto d = Receive(0)) {
      if (*d == "png:") Send("png:");
      jog = jog || d->rfind("jog:", 0) == 0;
    }
    return jog;
  }

 private:
  std::string ip_, nick_, pw_;
  int fd_ = -1;
};

std::string Registry(int rows) {
  std::string file = test::kHeader;
  for (int i = 0; i < rows; ++i)
    file += ",jogador" + std::to_string(i) + ",senha,,0,300,300,15,0,\r\n";
  return file;
}

std::vector<std::string> LoadNicks(const std::string& dir, std::string& error) {
  TNullPort port;
  TServerSetup setup;
  setup.exeDir = dir + "/";
  TRooms rooms(setup);
  TServer server(port, rooms);
  try {
    rooms.store.Load();
  } catch (const KvError& e) {
    error = e.what();
  }
  std::vector<std::string> nicks;
  for (int row = 1; row < rooms.cad.RowCount(); ++row)
    nicks.push_back(rooms.cad.Cell(colNick, row));
  return nicks;
}

class HostileProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(net_.Error(), ""); }
  TPrivateNetwork net_;
};

TEST_F(HostileProcessTest, ARegistrationConfirmedBeforeAKillIsThereAfterTheRestart) {
  // A registry large enough that its background save takes a while: the kill lands before it.
  test::TSrvKV srv("kvjournal");
  srv.Put("mapa.tbl", std::string(65536, '\x01'));
  constexpr int kRows = 200'000;
  std::ofstream(srv.Path("cadastro.txt"), std::ios::binary) << Registry(kRows);
  ASSERT_TRUE(srv.Start());
  ASSERT_TRUE(srv.WaitFor("srvKV listening", 60000)) << srv.Stderr();
  std::vector<std::string> confirmed;
  for (int k = 0; k < 3; ++k) {
    TClient c("127.0.0." + std::to_string(20 + k), "novo" + std::to_string(k), "segredo");
    ASSERT_TRUE(c.Ok());
    ASSERT_TRUE(c.Join(10000)) << srv.Stderr();
    confirmed.push_back("novo" + std::to_string(k));
  }
  srv.Kill();
  // What the kill left behind is read back by the loader a restart runs.
  std::string error;
  const std::vector<std::string> nicks = LoadNicks(srv.Dir(), error);
  ASSERT_EQ(error, "");
  ASSERT_GE(nicks.size(), static_cast<std::size_t>(kRows));
  std::vector<std::string> added(nicks.begin() + kRows, nicks.end());
  EXPECT_EQ(added, confirmed);
  // And the restarted server knows them.
  ASSERT_TRUE(srv.Start());
  ASSERT_TRUE(srv.WaitFor("srvKV listening", 60000)) << srv.Stderr();
  TClient again("127.0.0.20", "novo0", "segredo");
  const std::optional<std::string> joined = again.Join(10000);
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, "jog:1");
}

TEST_F(HostileProcessTest, AVanishedClientsTankGoesToTheNextInLineWithinFifteenSeconds) {
  test::TSrvKV srv("kvsilent");
  srv.Put("mapa.tbl", std::string(65536, '\x01'));
  ASSERT_TRUE(srv.Start());
  ASSERT_TRUE(srv.WaitFor("srvKV listening", 60000)) << srv.Stderr();
  std::vector<std::unique_ptr<TClient>> players;
  for (int k = 0; k < 5; ++k) {
    players.push_back(std::make_unique<TClient>("127.0.0." + std::to_string(30 + k),
                                                "p" + std::to_string(k), "pw"));
    ASSERT_TRUE(players.back()->Ok());
    const std::optional<std::string> joined = players.back()->Join(10000);
    ASSERT_TRUE(joined) << k;
    for (const auto& p : players) p->Answer();
    EXPECT_EQ(*joined, k < 4 ? "jog:" + std::to_string(k + 1) : "fla:1");
  }
  // Player 0's client is killed: it answers nothing from now on. The others answer as clients
  // do, and the one in line waits for a tank.
  const auto vanished = Clock::now();
  std::optional<double> tookMs;
  while (!tookMs && Clock::now() - vanished < std::chrono::seconds(30)) {
    for (int k = 1; k < 4; ++k) players[static_cast<std::size_t>(k)]->Answer();
    if (players[4]->Answer())
      tookMs = std::chrono::duration<double, std::milli>(Clock::now() - vanished).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(tookMs) << srv.Stderr();
  std::printf("the tank went to the next in line after %.0f ms\n", *tookMs);
  EXPECT_LE(*tookMs, 15000.0);
  EXPECT_NE(srv.Stderr().find("\"p0\" dropped: no answer to the ping at 127.0.0.30"),
            std::string::npos)
      << srv.Stderr();
}

TEST_F(HostileProcessTest, ErrorLinesAreStampedAndCarryNoControlBytes) {
  test::TSrvKV srv("kvconsole");
  srv.Put("mapa.tbl", std::string(65536, '\x01'));
  ASSERT_TRUE(srv.Start());
  ASSERT_TRUE(srv.WaitFor("srvKV listening", 60000)) << srv.Stderr();
  TClient ana("127.0.0.40", "ana", "pw");
  ASSERT_TRUE(ana.Join(10000));
  const std::size_t from = srv.Stderr().size();
  // Every C0 and C1 control byte, and the five bytes cp1252 leaves unused, in a key argument.
  std::string argument;
  for (int b = 1; b < 0x20; ++b) argument += static_cast<char>(b);
  argument += "\x7F\x81\x8D\x8F\x90\x9D\x1B[2J";
  ana.Send("kdr:" + argument);
  ASSERT_TRUE(srv.WaitFor("is not a valid integer value", 10000, from)) << srv.Stderr();
  const std::string text = srv.Stderr().substr(from);
  const std::size_t at = text.find("srvKV: '");
  ASSERT_NE(at, std::string::npos) << text;
  const std::size_t lineStart =
      text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  const std::string line = text.substr(lineStart, text.find('\n', at) - lineStart);
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d srvKV: '.*)")))
      << line;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << i << ": " << int(c);
    // In UTF-8 a C1 control is C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < line.size()) {
      EXPECT_GE(static_cast<unsigned char>(line[i + 1]), 0xA0) << "byte " << i;
    }
  }
}

TEST_F(HostileProcessTest, AFinalSaveThatFailsEndsWithANonZeroStatus) {
  test::TSrvKV srv("kvfinal");
  srv.Put("mapa.tbl", std::string(65536, '\x01'));
  ASSERT_TRUE(srv.Start());
  ASSERT_TRUE(srv.WaitFor("srvKV listening", 60000)) << srv.Stderr();
  // The registry's place is taken by a folder: the save can never replace it.
  std::filesystem::remove(srv.Path("cadastro.txt"));
  std::filesystem::create_directory(srv.Path("cadastro.txt"));
  ASSERT_EQ(::kill(srv.Pid(), SIGTERM), 0);
  ASSERT_TRUE(srv.WaitExit(30000));
  EXPECT_TRUE(WIFEXITED(srv.Status())) << srv.Status();
  EXPECT_EQ(WEXITSTATUS(srv.Status()), 1) << srv.Stderr();
  EXPECT_NE(srv.Stderr().find("is not a regular file"), std::string::npos) << srv.Stderr();
}

}  // namespace
}  // namespace kv
