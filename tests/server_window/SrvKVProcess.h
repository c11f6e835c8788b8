#pragma once
// The real srvKV, started from a folder of its own (a copy of the program there), talked to over
// loopback: the fixture of the tests that run the program.
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "protocol/wire/Wire.h"
#include "tests/server_window/AppEnvironment.h"

namespace kv::test {

inline const std::string kHeader = ",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n";

inline std::string ReadAll(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QFile::copy(KV_BIN_DIR "/srvKV", Path("srvKV")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    proc_.setProcessEnvironment(env);
    proc_.setWorkingDirectory(dir_.path());
  }
  void TearDown() override {
    if (proc_.state() != QProcess::NotRunning) {
      proc_.kill();
      proc_.waitForFinished(5000);
    }
  }
  QString Path(const char* name) const { return dir_.path() + "/" + name; }

  void StartServer(const QStringList& args = {}) {
    proc_.start(Path("srvKV"), args);
    ASSERT_TRUE(proc_.waitForStarted(5000));
    QElapsedTimer t;
    t.start();
    while (!ServerPortBound() && t.elapsed() < 15000 && proc_.state() == QProcess::Running)
      QTest::qWait(20);
    ASSERT_TRUE(ServerPortBound()) << proc_.readAllStandardError().toStdString();
  }

  void Bind(QUdpSocket& s, const char* address) {
    ASSERT_TRUE(s.bind(QHostAddress(address), kClientPort)) << s.errorString().toStdString();
  }
  static void Send(QUdpSocket& from, const std::string& bytes) {
    from.writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), QHostAddress("127.0.0.1"),
                       kServerPort);
    const std::size_t bar = bytes.rfind('|');
    if (bytes.starts_with("#") && bar != std::string::npos)
      lastEnvelope_[&from] = bytes.substr(0, bar + 1);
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
        if (bytes == "png:" && lastEnvelope_.count(&s)) {
          Send(s, lastEnvelope_[&s] + "png:");
          continue;
        }
        got.push_back(std::move(bytes));
      }
    }
    return got;
  }

  QTemporaryDir dir_;
  QProcess proc_;
  // Per socket, the envelope's nickname and password it sent last (through its last bar).
  static inline std::map<const QUdpSocket*, std::string> lastEnvelope_;
};

}  // namespace kv::test
