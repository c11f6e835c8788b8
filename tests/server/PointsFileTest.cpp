// Career points: into the registry row at once, into "cadastro.txt" soon after, and back at the
// next join after a restart.
#include <QFile>
#include <cstdio>

#include "protocol/wire/Wire.h"
#include "tests/server/BattleFixture.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

class PointsFile : public ServerTest {
 protected:
  TServerSetup MakeSetup() override {
    TServerSetup setup = ServerTest::MakeSetup();
    setup.clockMs = [this] { return nowMs; };
    return setup;
  }
  // ana (slot 1) hits bob (slot 2) once.
  void AnaHitsBob() {
    SetScene(rooms->battle, [](TField& f) {
      f.tanks[1].x = 600;
      f.tanks[1].y = 600;
      f.tanks[2].x = 1000;
      f.tanks[2].y = 1000;
      f.bullets[0] = TBullet{1000, 992, 0, 8, 30};
    });
    server->Timer1Timer();
  }
  // Both clients answer every ping: nobody is dropped for silence while the clock jumps.
  void Answering() {
    for (int row : rooms->cad.OnlineRows()) rooms->seating.Heard(row, nowMs);
  }
  std::int64_t nowMs = 5'000'000;
};

TEST_F(PointsFile, PointsReachTheFileWithinTheDelayAndComeBackAtTheNextJoin) {
  ASSERT_TRUE(server->FormCreate());
  const int ana = AddPlayer("ana", "pw", "127.0.0.2", "0", ">");
  const int bob = AddPlayer("bob", "pw", "127.0.0.3", "0", ">");
  rooms->cad.SetCell(colPontos, ana, "41");
  rooms->seating.JoinPlayer(ana, "ana", "127.0.0.2");
  rooms->seating.JoinPlayer(bob, "bob", "127.0.0.3");
  AnaHitsBob();
  EXPECT_EQ(server->Cad().Cell(colPontos, ana), "42");
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), kHeader);

  nowMs += kPointsSaveDelayMs - 1;
  Answering();
  server->Timer1Timer();
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), kHeader);
  nowMs += 1;
  Answering();
  server->Timer1Timer();
  const std::string saved = WithoutSenha(ReadAll(Path("cadastro.txt")));
  const std::string anaLine = ",ana,#,127.0.0.2,42," + server->Cad().Cell(colPx, ana) + "," +
                              server->Cad().Cell(colPy, ana) + ",15,1,\r\n";
  EXPECT_EQ(saved.substr(0, kHeader.size() + anaLine.size()), kHeader + anaLine);

  // Nothing changed since: no further save.
  std::remove(Path("cadastro.txt").c_str());
  nowMs += 2 * kPointsSaveDelayMs;
  Answering();
  server->Timer1Timer();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("cadastro.txt"))));

  // A second point, then shutdown: the point is in the file, and after a restart ana's next
  // join shows her points to everybody.
  AnaHitsBob();
  server->FormDestroy();
  EXPECT_NE(WithoutSenha(ReadAll(Path("cadastro.txt"))).find(",ana,#,127.0.0.2,43,"),
            std::string::npos);
  Make();
  ASSERT_TRUE(server->FormCreate());
  port.sent.clear();
  server->UDP1DataReceived(BuildEnvelope("ana", "pw", "srv:"), "127.0.0.2");
  const std::vector<std::string> toAna = port.To("127.0.0.2");
  ASSERT_GE(toAna.size(), 2u);
  EXPECT_EQ(toAna[toAna.size() - 2], "mtl:");
  EXPECT_EQ(toAna.back(), "pts:1|43|0|0|");
  EXPECT_TRUE(port.errors.empty()) << port.errors.front();
}

}  // namespace
}  // namespace kv::test
