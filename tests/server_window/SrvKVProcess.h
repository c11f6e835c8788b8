#pragma once
// The real srvKV, started from a folder of its own (the program there), talked to over loopback:
// the fixture of the tests that run the program.
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>
#include <fstream>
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
  }
  // The first count datagrams to arrive, or fewer when waitMs passes first.
  static std::vector<std::string> Receive(QUdpSocket& s, std::size_t count, int waitMs) {
    std::vector<std::string> got;
    QElapsedTimer t;
    t.start();
    while (got.size() < count && t.elapsed() < waitMs) {
      if (!s.hasPendingDatagrams()) s.waitForReadyRead(10);
      while (s.hasPendingDatagrams() && got.size() < count) {
        const QNetworkDatagram d = s.receiveDatagram();
        got.emplace_back(d.data().constData(), static_cast<std::size_t>(d.data().size()));
      }
    }
    return got;
  }

  TSrvKV srv_{"kvsrv"};
};

}  // namespace kv::test
