#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUdpSocket>
#include <string>
#include <vector>

#include "Udp.h"
#include "Wire.h"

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

}  // namespace
}  // namespace kv
