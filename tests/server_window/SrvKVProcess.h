#pragma once
// The real srvKV, started from a folder of its own (the program there), talked to over loopback:
// the fixture of the tests that run the program.
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "protocol/wire/Wire.h"
#include "tests/common/Files.h"
#include "tests/common/SrvKV.h"
#include "tests/server_window/AppEnvironment.h"

namespace kv::test {

inline std::string ReadAll(const QString& path) {
  return ReadAll(path.toStdString());
}

// Whether some socket of this namespace is bound to UDP port 9770.
inline bool ServerPortBound() {
  std::ifstream in("/proc/net/udp");
  std::string line;
  while (std::getline(in, line))
    if (line.find(":262A ") != std::string::npos && line.find(":262A ") < 30) return true;
  return false;
}

class SrvKVProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(srv_.Ready()) << srv_.Dir(); }
  void TearDown() override { srv_.Kill(); }
  QString Path(const char* name) const { return QString::fromStdString(srv_.Path(name)); }

  void StartServer(const std::vector<std::string>& args = {}) {
    ASSERT_TRUE(srv_.Start(args));
    QElapsedTimer t;
    t.start();
    while (!ServerPortBound() && t.elapsed() < 15000 && !srv_.Exited()) QTest::qWait(20);
    ASSERT_TRUE(ServerPortBound()) << srv_.Stderr();
  }

  void Bind(QUdpSocket& s, const char* address) {
    ASSERT_TRUE(s.bind(QHostAddress(address), kClientPort)) << s.errorString().toStdString();
  }
  static void Send(QUdpSocket& from, const std::string& bytes) {
    from.writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), QHostAddress("127.0.0.1"),
                       kServerPort);
    const std::size_t bar = bytes.rfind('|');
    if (bytes.starts_with("#") && bar != std::string::npos) {
      lastEnvelope_[&from] = bytes.substr(0, bar + 1);
      signedOff_.erase(&from);
    }
  }
  // Answers a "png:" that reached s as a client does, with the nickname and password s sent last,
  // unless the server has signed s off since ("off:"): then the player is gone, and an answer
  // would log her in again. Whether bytes was such a "png:".
  static bool AnswerPing(QUdpSocket& s, const std::string& bytes) {
    if (bytes == "off:") signedOff_.insert(&s);
    if (bytes != "png:" || !lastEnvelope_.count(&s)) return false;
    if (!signedOff_.count(&s)) Send(s, lastEnvelope_[&s] + "png:");
    return true;
  }
  // The first count datagrams to arrive, or fewer when waitMs passes first. A "png:" is
  // answered at once, as a client does, with the nickname and password s sent last (a new
  // address joins by that answer), and is not among them.
  static std::vector<std::string> Receive(QUdpSocket& s, std::size_t count, int waitMs) {
    std::vector<std::string> got;
    QElapsedTimer t;
    t.start();
    while (got.size() < count && t.elapsed() < waitMs) {
      if (!s.hasPendingDatagrams()) s.waitForReadyRead(10);
      while (s.hasPendingDatagrams() && got.size() < count) {
        const QNetworkDatagram d = s.receiveDatagram();
        std::string bytes(d.data().constData(), static_cast<std::size_t>(d.data().size()));
        if (AnswerPing(s, bytes)) continue;
        got.push_back(std::move(bytes));
      }
    }
    return got;
  }

  TSrvKV srv_{"kvsrv"};
  // Per socket, the envelope's nickname and password it sent last (through its last bar).
  static inline std::map<const QUdpSocket*, std::string> lastEnvelope_;
  static inline std::set<const QUdpSocket*> signedOff_;
};

}  // namespace kv::test
