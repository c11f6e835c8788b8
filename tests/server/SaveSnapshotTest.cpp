// A background save writes the registry as it was when the save was asked for, whatever changes
// afterwards; the rows it holds are shared with the registry until one of them changes.
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

class SaveSnapshot : public ServerTest {
 protected:
  TServerSetup MakeSetup() override {
    TServerSetup setup = ServerTest::MakeSetup();
    setup.saver = &saver;
    return setup;
  }
  TStepWorker saver;
};

std::string Line(int i, const std::string& ip, const std::string& pontos, int jg) {
  return ",p" + std::to_string(i) + ",S" + std::to_string(i) + "," + ip + "," + pontos +
         ",300,300,15," + std::to_string(jg) + ",\r\n";
}

TEST_F(SaveSnapshot, RowsChangedOrAddedAfterTheSnapshotAreNotInThatSave) {
  // Three blocks, the last one partly filled: a change lands in each, and a row is appended to
  // the shared last one.
  constexpr int kRows = 2 * TRegistry::kBlockRows + 500;
  std::string before = kHeader;
  for (int i = 1; i <= kRows; ++i) before += Line(i, "10.0.0.1", "0", 0);
  WriteAll(Path("cadastro.txt"), before);
  rooms->store.Load();
  TRegistry& cad = rooms->cad;
  rooms->store.RequestSave();
  ASSERT_EQ(saver.Outstanding(), 1u);

  cad.SetCell(colPontos, 1, "77");
  cad.SetIp(TRegistry::kBlockRows + 1, "10.0.0.9");
  cad.SetJg(kRows, 3);
  cad.SetCell(colNick, kRows - 1, "renomeado");
  TPlayerRow p;
  p.nick = "novo";
  p.senha = "N";
  p.pontos = "0";
  const int added = cad.AppendRow(std::move(p));
  ASSERT_EQ(added, kRows + 1);

  ASSERT_TRUE(saver.RunNext());
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), before);
  ASSERT_EQ(port.notes.size(), 1u);
  EXPECT_NE(port.notes[0].find(" cadastro.txt saved: " + std::to_string(kRows) + " players, "),
            std::string::npos)
      << port.notes[0];

  // The registry kept every change, and the next save writes them.
  EXPECT_EQ(cad.Cell(colPontos, 1), "77");
  EXPECT_EQ(cad.Cell(colIp, TRegistry::kBlockRows + 1), "10.0.0.9");
  EXPECT_EQ(cad.Jg(kRows), 3);
  EXPECT_EQ(cad.FindNick("RENOMEADO"), kRows - 1);
  EXPECT_EQ(cad.FindNick("NOVO"), added);
  rooms->store.SaveNow();
  std::string after = kHeader;
  for (int i = 1; i <= kRows; ++i) {
    std::string line = Line(i, i == TRegistry::kBlockRows + 1 ? "10.0.0.9" : "10.0.0.1",
                            i == 1 ? "77" : "0", i == kRows ? 3 : 0);
    if (i == kRows - 1) line.replace(1, std::to_string(i).size() + 1, "renomeado");
    after += line;
  }
  after += ",novo,N,,0,,,,0,\r\n";
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), after);
}

TEST_F(SaveSnapshot, ASnapshotSharesTheRowsUntilOneChanges) {
  AddPlayer("ana", "pw", "10.0.0.1", "0");
  AddPlayer("bob", "pw", "10.0.0.2", "0");
  const TRegistry::TSnapshot s = server->Cad().Snapshot();
  EXPECT_EQ(s.players, 2);
  // The same bytes, not a copy of them.
  EXPECT_EQ(s.Cells(2).data(), server->Cad().Player(2).nick.data());
  rooms->cad.SetIp(2, "10.0.0.3");
  EXPECT_NE(s.Cells(2).data(), server->Cad().Player(2).nick.data());
  EXPECT_EQ(s.Cells(2), "bob,pw,10.0.0.2,0,300,300,15");
  EXPECT_EQ(server->Cad().Ip(2), "10.0.0.3");
  EXPECT_EQ(s.header, RegistryHeader());
}

}  // namespace
}  // namespace kv::test
