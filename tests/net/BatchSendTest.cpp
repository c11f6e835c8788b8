// The tick's fan-out through real sockets: hundreds of players bound to their own loopback
// addresses, in a network namespace of this test's own (only its loopback), so that nothing
// meets another program's ports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/transport/Udp.h"
#include "protocol/wire/Wire.h"
#include "server/Server.h"
#include "server/host/ReceiveBuffer.h"
#include "tests/net/PrivateNetwork.h"

namespace kv {
namespace {

// Player i's address: 127.0.1.1, 127.0.1.2, ... 250 to a block.
std::string PlayerIp(int i) {
  return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

// A non-blocking UDP socket at ip:port; -1 when it cannot be had.
int Bound(const std::string& ip, int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_in a = Address(ip, port);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Everything waiting on fd, in arrival order.
std::vector<std::string> ReadAll(int fd) {
  std::vector<std::string> got;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) break;
    got.emplace_back(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// The drops the kernel counted on the UDP socket bound to local port (the last column).
long SocketDrops(int port) {
  std::ifstream in("/proc/thread-self/net/udp");
  std::string line;
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", static_cast<unsigned>(port));
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::string slot, local;
    cells >> slot >> local;
    if (local.size() < 5 || local.substr(local.size() - 5) != want) continue;
    std::string last, cell;
    while (cells >> cell) last = cell;
    return std::stol(last);
  }
  return -1;
}

// The window's way out, with a tally beside it: what the server handed over, per host in order,
// is what each player's socket must have received.
class TSocketPort : public TServerPort {
 public:
  void SendDatagram(const std::string& host, std::string_view bytes) override {
    handed[host].emplace_back(bytes);
    udp.SendTo(host, bytes);
  }
  void SendToEach(const std::vector<std::string_view>& hosts,
                  const std::vector<std::string>& messages) override {
    ++batches;
    for (const std::string& m : messages)
      for (std::string_view h : hosts) handed[std::string(h)].push_back(m);
    udp.SendEach(hosts, messages);
  }
  void ReportError(const std::string& text) override { errors.push_back(text); }
  void Note(const std::string&) override {}

  TUdp udp;
  std::map<std::string, std::vector<std::string>> handed;
  std::vector<std::string> errors;
  int batches = 0;
};

class BatchSend : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!net_.Error().empty()) GTEST_SKIP() << net_.Error();
    ASSERT_TRUE(tmp_.isValid());
    port_.udp.LocalPort = kServerPort;
    port_.udp.RemotePort = kClientPort;
    ASSERT_TRUE(port_.udp.Bind("127.0.0.1")) << port_.udp.ErrorText();
    TServerSetup setup;
    setup.exeDir = tmp_.path().toStdString() + "/";
    setup.seed = 77;
    setup.checker = &checker_;
    setup.pwCost = TPwCost{1, 8192};
    rooms_ = std::make_unique<TRooms>(std::move(setup));
    server_ = std::make_unique<TServer>(port_, *rooms_);
    ASSERT_TRUE(server_->FormCreate());
    port_.udp.OnDataReceived = [this](std::string_view b, const std::string& ip, int) {
      server_->UDP1DataReceived(b, ip);
    };
  }
  void TearDown() override {
    for (int fd : fds_) ::close(fd);
  }
  // count online players, each with its own socket at the client port; Jg puts them in the line.
  void AddPlayers(int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = Bound(PlayerIp(i), kClientPort);
      ASSERT_GE(fd, 0) << PlayerIp(i);
      const int big = 1 << 20;
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
      fds_.push_back(fd);
      TPlayerRow p;
      p.marker = TMarker::Online;
      p.nick = "p" + std::to_string(i);
      p.senha = "S" + std::to_string(i);
      p.ip = PlayerIp(i);
      p.jg = 5 + i;
      rooms_->cad.AppendRow(std::move(p));
    }
  }

  TPrivateNetwork net_;
  QTemporaryDir tmp_;
  TStepWorker checker_;  // plain passwords: the log-ins need no check; their upgrades wait here
  TSocketPort port_;
  std::unique_ptr<TRooms> rooms_;
  std::unique_ptr<TServer> server_;
  std::vector<int> fds_;
};

TEST_F(BatchSend, ATickToThreeHundredPlayersArrivesWholeAndInOrderAlsoAtANewAddress) {
  AddPlayers(300);
  TBattle& b = rooms_->battle;
  TField field = b.Field();
  field.tanks[2].present = 1;
  field.bullets[3] = {500, 600, 4, -4, 20};  // a bullet in flight adds a message of its own
  b = TBattle(field, b.Generator());
  server_->Timer1Timer();
  // Player 7 comes back from another address: the next tick goes there.
  const int moved = Bound("127.0.9.9", kClientPort);
  ASSERT_GE(moved, 0);
  fds_.push_back(moved);
  rooms_->cad.SetIp(8, "127.0.9.9");
  server_->Timer1Timer();
  EXPECT_EQ(port_.batches, 2);
  EXPECT_EQ(port_.udp.SendFailures(), 0u);

  ASSERT_EQ(port_.handed.size(), 301u);
  const std::vector<std::string>& first = port_.handed[PlayerIp(0)];
  ASSERT_EQ(first.size(), 14u);  // two ticks of tnk x4, tro, bls, mtl
  EXPECT_EQ(first.back(), "mtl");
  std::size_t total = 0;
  for (int i = 0; i < 300; ++i) {
    const std::vector<std::string>& want = port_.handed[PlayerIp(i)];
    EXPECT_EQ(ReadAll(fds_[static_cast<std::size_t>(i)]), want) << PlayerIp(i);
    EXPECT_EQ(want.size(), i == 7 ? first.size() / 2 : first.size()) << PlayerIp(i);
    total += want.size();
  }
  const std::vector<std::string>& atNew = port_.handed["127.0.9.9"];
  EXPECT_EQ(ReadAll(moved), atNew);
  ASSERT_EQ(atNew.size(), first.size() / 2);
  EXPECT_TRUE(std::equal(atNew.begin(), atNew.end(), first.begin() + atNew.size()));
  EXPECT_EQ(total + atNew.size(), 300 * first.size());
}

TEST_F(BatchSend, FiveHundredTwelveAnswersToOnePingAreAllCounted) {
  ASSERT_GE(port_.udp.SetReceiveBuffer(kReceiveBufferWanted), kReceiveBufferWanted)
      << "net.core.rmem_max is below " << kReceiveBufferWanted;
  port_.udp.MaxPerWakeup = 64;  // as the window has it
  AddPlayers(512);
  server_->Timer2Timer();  // the ping goes out; everybody is marked as pinged
  const sockaddr_in srv = Address("127.0.0.1", kServerPort);
  for (int i = 0; i < 512; ++i) {
    const int fd = fds_[static_cast<std::size_t>(i)];
    ASSERT_EQ(ReadAll(fd), std::vector<std::string>{"png:"}) << PlayerIp(i);
    ASSERT_EQ(server_->Cad().Marker(i + 1), TMarker::Pinged);
    // All answers go out before the server reads any: they wait in its socket together.
    const std::string answer =
        BuildEnvelope("p" + std::to_string(i), "s" + std::to_string(i), "png:");
    ASSERT_EQ(::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&srv),
                       sizeof srv),
              static_cast<ssize_t>(answer.size()));
  }
  EXPECT_EQ(SocketDrops(kServerPort), 0);
  QElapsedTimer t;
  t.start();
  auto answered = [&] {
    int n = 0;
    for (int row = 1; row <= 512; ++row) n += server_->Cad().Marker(row) == TMarker::Online;
    return n;
  };
  while (answered() < 512 && t.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(answered(), 512);
  EXPECT_EQ(SocketDrops(kServerPort), 0);
  server_->Timer2Timer();  // the drop phase: whoever answered stays
  EXPECT_EQ(server_->Cad().OnlineRows().size(), 512u);
  EXPECT_TRUE(port_.errors.empty());
}

}  // namespace
}  // namespace kv
