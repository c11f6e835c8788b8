#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/ip.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUdpSocket>
#include <string>
#include <vector>

#include "protocol/transport/Udp.h"
#include "protocol/wire/Wire.h"
#include "tests/net/PrivateNetwork.h"

namespace kv {
namespace {

struct Received {
  std::string bytes, fromIp;
  int port;
};

class UdpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    udp_.LocalPort = 0;
    ASSERT_TRUE(udp_.Bind("127.0.0.1"));
    udp_.OnDataReceived = [this](std::string_view b, const std::string& ip, int port) {
      got_.push_back({std::string(b), ip, port});
    };
    ASSERT_TRUE(peer_.bind(QHostAddress("127.0.0.2"), 0));
  }
  void SendFromPeer(const std::string& bytes) {
    peer_.writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), QHostAddress("127.0.0.1"),
                        static_cast<quint16>(udp_.BoundPort()));
  }
  void WaitFor(std::size_t count) {
    QElapsedTimer t;
    t.start();
    while (got_.size() < count && t.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
  }
  TUdp udp_;
  QUdpSocket peer_;
  std::vector<Received> got_;
};

TEST_F(UdpTest, WholeDatagramsWithSenderAndOversizeDroppedWhole) {
  int oversize = 0;
  udp_.OnOversize = [&](const std::string& ip) {
    ++oversize;
    EXPECT_EQ(ip, "127.0.0.2");
  };
  const std::string full(kMaxDatagram, 'x');
  const std::string over(kMaxDatagram + 1, 'y');
  SendFromPeer("a");
  SendFromPeer(over);
  SendFromPeer(full);
  SendFromPeer(std::string("\0\xE1|", 3));
  WaitFor(3);
  ASSERT_EQ(got_.size(), 3u);
  EXPECT_EQ(got_[0].bytes, "a");
  EXPECT_EQ(got_[0].fromIp, "127.0.0.2");
  EXPECT_EQ(got_[0].port, peer_.localPort());
  EXPECT_EQ(got_[1].bytes, full);  // 2048 bytes arrive whole
  EXPECT_EQ(got_[2].bytes, std::string("\0\xE1|", 3));
  EXPECT_EQ(oversize, 1);
}

TEST_F(UdpTest, BoundedWakeupStillDeliversEverythingInOrder) {
  udp_.MaxPerWakeup = 2;
  for (int i = 0; i < 9; ++i) SendFromPeer(std::to_string(i));
  WaitFor(9);
  ASSERT_EQ(got_.size(), 9u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(got_[static_cast<std::size_t>(i)].bytes, std::to_string(i));
}

TEST_F(UdpTest, SendGoesToRemoteHostAndEmptyHostSendsNothing) {
  QUdpSocket listener;
  ASSERT_TRUE(listener.bind(QHostAddress("127.0.0.3"), 0));
  udp_.RemotePort = listener.localPort();
  udp_.RemoteHost = "";
  udp_.Send("nothing");
  udp_.RemoteHost = "127.0.0.3";
  udp_.Send("mtl");
  QElapsedTimer t;
  t.start();
  while (!listener.hasPendingDatagrams() && t.elapsed() < 2000) listener.waitForReadyRead(50);
  ASSERT_TRUE(listener.hasPendingDatagrams());
  char buf[64];
  const qint64 n = listener.readDatagram(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "mtl");
  EXPECT_FALSE(listener.hasPendingDatagrams());
}

TEST(UdpBind, TakenPortFailsPlainly) {
  QUdpSocket holder;
  ASSERT_TRUE(holder.bind(QHostAddress("127.0.0.1"), 0));
  TUdp udp;
  udp.LocalPort = holder.localPort();
  EXPECT_FALSE(udp.Bind("127.0.0.1"));
  EXPECT_FALSE(udp.ErrorText().empty());
}

// The fan-out reads each player's address text on the spot: it must read exactly what the
// system's reader does, and refuse what it cannot read alike (such text goes the slow way).
TEST(UdpAddressText, DottedQuadReadsAsTheSystemDoes) {
  const std::vector<std::string> texts{
      "127.0.0.1", "0.0.0.0",   "255.255.255.255", "10.213.77.5", "127.0.16.65", "192.168.1.250",
      "1.2.3",     "1.2.3.4.5", "256.1.1.1",       "1.2.3.256",   "01.2.3.4",    "1.2.3.00",
      "1..2.3",    ".1.2.3",    "1.2.3.",          "1.2.3.4 ",    " 1.2.3.4",    "",
      "a.b.c.d",   "1.2.3.-4",  "1.2.3.+4",        "999.1.1.1",   "4294967295",  "0x7f.0.0.1",
      "1.2.3.4/8", "::1",       "localhost",       "1.2.3.4\n",   "0.0.0.0000"};
  for (const std::string& text : texts) {
    in_addr system{};
    const bool systemReads = ::inet_pton(AF_INET, text.c_str(), &system) == 1;
    std::uint32_t ours = 0;
    EXPECT_EQ(ParseDottedQuad(text, ours), systemReads) << '"' << text << '"';
    if (systemReads) {
      EXPECT_EQ(ours, system.s_addr) << '"' << text << '"';
    }
  }
  // A NUL byte ends the system's reading, not ours: such text takes the slow way.
  std::uint32_t ours = 0;
  EXPECT_FALSE(ParseDottedQuad(std::string_view("127.0.0.1\0x", 11), ours));
}

// Datagrams leave whole, with don't-fragment set and no identification number drawn for them;
// one larger than the path goes in fragments all the same, by either way of sending.
TEST(UdpPath, WholeDatagramsCarryNoIdentityAndLargerOnesStillArriveInFragments) {
  TPrivateNetwork net;
  if (!net.Error().empty()) GTEST_SKIP() << net.Error();
  {  // a path of 1280 bytes
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    ifr.ifr_mtu = 1280;
    ASSERT_EQ(::ioctl(fd, SIOCSIFMTU, &ifr), 0) << std::strerror(errno);
    ::close(fd);
  }
  // Every IPv4 packet of UDP on this namespace's loopback, headers included.
  const int raw = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
  ASSERT_GE(raw, 0) << std::strerror(errno);
  QUdpSocket a, b;
  ASSERT_TRUE(a.bind(QHostAddress("127.0.0.5"), 0));
  ASSERT_TRUE(b.bind(QHostAddress("127.0.0.6"), a.localPort()));
  TUdp udp;
  ASSERT_TRUE(udp.Bind("127.0.0.1"));
  udp.RemotePort = a.localPort();

  const std::string small(1000, 's'), big(2048, 'B');
  udp.SendTo("127.0.0.5", big);
  udp.SendTo("127.0.0.5", small);
  udp.SendEach({"127.0.0.5", "127.0.0.6"}, {small, big, small});
  EXPECT_EQ(udp.SendFailures(), 0u);
  for (QUdpSocket* s : {&a, &b}) {
    std::vector<std::string> got;
    QElapsedTimer t;
    t.start();
    const std::size_t want = s == &a ? 5 : 3;
    while (got.size() < want && t.elapsed() < 2000) {
      if (!s->hasPendingDatagrams()) {
        s->waitForReadyRead(50);
        continue;
      }
      std::string buf(4096, '\0');
      const qint64 n = s->readDatagram(buf.data(), static_cast<qint64>(buf.size()));
      got.push_back(buf.substr(0, static_cast<std::size_t>(std::max<qint64>(0, n))));
    }
    const std::vector<std::string> expected =
        s == &a ? std::vector<std::string>{big, small, small, big, small}
                : std::vector<std::string>{small, big, small};
    EXPECT_EQ(got, expected) << (s == &a ? "127.0.0.5" : "127.0.0.6");
  }

  // On the wire (as delivered, fragments put together again): each small datagram came with
  // don't-fragment and identification 0, also those after a large one (fragments were allowed
  // for that one only); each large one without don't-fragment, as a path of 1,280 bytes passes
  // it only in fragments.
  int smalls = 0, bigs = 0;
  char packet[4096];
  for (ssize_t n; (n = ::recv(raw, packet, sizeof packet, 0)) > 0;) {
    if (static_cast<std::size_t>(n) < sizeof(iphdr)) continue;
    iphdr ip{};
    std::memcpy(&ip, packet, sizeof ip);
    const std::size_t payload = ntohs(ip.tot_len) - ip.ihl * 4u - 8u;
    const bool df = ntohs(ip.frag_off) & IP_DF;
    if (payload == small.size()) {
      ++smalls;
      EXPECT_TRUE(df);
      EXPECT_EQ(ip.id, 0);
    } else if (payload == big.size()) {
      ++bigs;
      EXPECT_FALSE(df);
    }
  }
  ::close(raw);
  EXPECT_EQ(smalls, 5);
  EXPECT_EQ(bigs, 3);
}

// One datagram to hundreds of hosts goes out from two threads at once. Each host still receives
// every tick once, in order, from the server's own port, and a datagram sent to it after a tick
// never overtakes that tick.
TEST(SharedFanOut, EveryHostGetsEachTickOnceInOrderFromTheBoundPort) {
  TPrivateNetwork net;
  if (!net.Error().empty()) GTEST_SKIP() << net.Error();
  constexpr int kHosts = 600, kTicks = 20, kPort = 9769;
  std::vector<int> fds;
  std::vector<std::string> ips;
  std::vector<std::string_view> hosts;
  ips.reserve(kHosts);
  for (int i = 0; i < kHosts; ++i) {
    ips.push_back("127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250));
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_in a = Address(ips.back(), kPort);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0) << ips.back();
    fds.push_back(fd);
    hosts.push_back(ips.back());
  }
  std::vector<std::vector<std::string>> expected(kHosts);
  {
    TUdp udp;
    udp.LocalPort = 9770;
    ASSERT_TRUE(udp.Bind("127.0.0.1"));
    udp.RemotePort = kPort;
    for (int t = 0; t < kTicks; ++t) {
      const std::string tick = "frm:tick " + std::to_string(t) + std::string(200, '.');
      udp.SendEach(hosts, {tick});
      for (int i = 0; i < kHosts; ++i) expected[static_cast<std::size_t>(i)].push_back(tick);
      const int k = (t * 37) % kHosts;  // right behind it, to one host
      udp.SendTo(ips[static_cast<std::size_t>(k)], "png:");
      expected[static_cast<std::size_t>(k)].push_back("png:");
    }
    EXPECT_EQ(udp.SendFailures(), 0u);
  }  // gone, with whatever it still had in hand sent
  for (int i = 0; i < kHosts; ++i) {
    std::vector<std::string> got;
    char buf[512];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    for (ssize_t n; (n = ::recvfrom(fds[static_cast<std::size_t>(i)], buf, sizeof buf, 0,
                                    reinterpret_cast<sockaddr*>(&from), &len)) >= 0;
         len = sizeof from) {
      got.emplace_back(buf, static_cast<std::size_t>(n));
      EXPECT_EQ(ntohs(from.sin_port), 9770);
    }
    EXPECT_EQ(got, expected[static_cast<std::size_t>(i)]) << ips[static_cast<std::size_t>(i)];
    ::close(fds[static_cast<std::size_t>(i)]);
  }
}

}  // namespace
}  // namespace kv
