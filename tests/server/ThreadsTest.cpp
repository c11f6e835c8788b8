// The server's work on threads of its own: saves read a snapshot on the saver's thread while the
// tick changes the rows, and the checker hashes passwords while the battle, with computer-driven
// tanks in it, goes on. These are the tests the thread-sanitizer build runs.
#include <QCoreApplication>
#include <QFile>
#include <thread>

#include "protocol/wire/Wire.h"
#include "server/host/ThreadWorker.h"
#include "server/registry/RegistryFile.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

TPlayerRow Player(int i) {
  TPlayerRow p;
  p.nick = "p" + std::to_string(i);
  p.senha = "S" + std::to_string(i);
  p.ip = "10.0.0.1";
  p.pontos = "0";
  p.px = p.py = "300";
  p.mc = "15";
  return p;
}

std::string TextOf(const TRegistry& cad) {
  std::string text;
  for (int row = 0; row < cad.RowCount(); ++row) {
    const TRegistry::TRow r = cad.Row(row);
    for (int col = colNick; col <= colJg; ++col) text += "," + r[col];
    text += ",\r\n";
  }
  return text;
}

TEST(RegistryThreads, ASaveOnAnotherThreadSeesItsSnapshotWhileEveryBlockChanges) {
  TRegistry cad;
  for (int i = 1; i <= 3 * TRegistry::kBlockRows + 100; ++i) cad.AppendRow(Player(i));
  for (int round = 0; round < 12; ++round) {
    const std::string want = TextOf(cad);
    TRegistry::TSnapshot snapshot = cad.Snapshot();
    std::string got;
    // The save lets go of its snapshot on its own thread, perhaps while the tick writes: a block
    // that is no longer shared is then written in place.
    std::thread save([&got, s = std::move(snapshot)]() mutable {
      got = RegistryFileText(s);
      s = {};
    });
    for (int k = 0; k < 200; ++k) {
      const int row = 1 + (k * 97 + round * 31) % (cad.RowCount() - 1);
      cad.SetIp(row, "10.1." + std::to_string(round) + "." + std::to_string(k % 250));
      cad.SetJg(row, k % 7);
      if (k % 50 == 0) cad.AppendRow(Player(10000 + round * 10 + k / 50));
    }
    save.join();
    EXPECT_EQ(got, want) << "round " << round;
  }
}

class ServerThreads : public ServerTest {
 protected:
  TServerSetup MakeSetup() override {
    TServerSetup setup = ServerTest::MakeSetup();
    setup.checker = &checker;
    setup.saver = &saver;
    setup.journal = &journal;
    setup.bots = 2;
    return setup;
  }
  TThreadWorker checker, saver, journal;
};

TEST_F(ServerThreads, LogInsAndSavesOnTheirThreadsWhileTheBattleGoesOn) {
  ASSERT_TRUE(server->FormCreate());
  // Registrations (hashed on the checker, each asking for a save), then the same players again
  // with the right and a wrong password, while the tick moves every tank.
  for (int round = 0; round < 3; ++round) {
    for (int i = 1; i <= 8; ++i) {
      const std::string pw = round == 2 && i % 2 ? "wrong" : "pw" + std::to_string(i);
      server->UDP1DataReceived(BuildEnvelope("jog" + std::to_string(i), pw, "png:"),
                               "127.0.0." + std::to_string(10 + i));
      server->Timer1Timer();
      QCoreApplication::processEvents();
    }
    for (int tick = 0; tick < 25; ++tick) {
      server->Timer1Timer();
      QCoreApplication::processEvents();
    }
  }
  // A hash's answer sends its line to the journal, whose answer adds the row and asks for a save.
  checker.WaitIdle();
  journal.WaitIdle();
  saver.WaitIdle();
  for (int i = 1; i <= 8; ++i) EXPECT_NE(server->Cad().FindNick("JOG" + std::to_string(i)), 0) << i;
  EXPECT_EQ(server->Cad().RowCount(), 9);
  server->FormDestroy();
  // The last save holds every row as the registry has it, and the journal has gone with it.
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), TextOf(server->Cad()));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("cadastro.txt.journal"))));
}

}  // namespace
}  // namespace kv::test
