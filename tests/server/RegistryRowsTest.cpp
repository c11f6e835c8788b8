// The registry's rows under change: the nickname index against a plain scan, rows rewritten many
// times, cells that could never be read back, and a save large enough to be written in pieces.
#include <random>

#include "protocol/wire/Wire.h"
#include "server/registry/RegistryFile.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

TPlayerRow Player(std::string nick, std::string ip = "10.0.0.1") {
  TPlayerRow p;
  p.nick = std::move(nick);
  p.senha = "S";
  p.ip = std::move(ip);
  p.pontos = "0";
  p.px = p.py = "300";
  p.mc = "15";
  return p;
}

// The first row whose nickname, upper-cased, is upperNick: what FindNick must answer.
int Scan(const TRegistry& cad, const std::string& upperNick) {
  for (int row = 1; row < cad.RowCount(); ++row)
    if (UpperAscii(cad.Nick(row)) == upperNick) return row;
  return 0;
}

TEST(RegistryRows, NicknameIndexAgreesWithAScanThroughRenamesAndGrowth) {
  // Few distinct nicknames in mixed case: long runs of equal keys, renames that hand a nickname
  // on to a later row, and a table that grows several times from empty.
  TRegistry cad;
  std::mt19937 gen(7);
  auto nick = [&] {
    std::string n = "n" + std::to_string(gen() % 300);
    if (gen() % 2) n[0] = 'N';
    return n;
  };
  for (int step = 0; step < 6000; ++step) {
    if (cad.RowCount() < 50 || gen() % 3 != 0) {
      cad.AppendRow(Player(nick()));
    } else {
      cad.SetCell(colNick, 1 + static_cast<int>(gen() % static_cast<unsigned>(cad.RowCount() - 1)),
                  nick());
    }
    if (step % 500 == 0 || step == 5999)
      for (int k = 0; k < 300; ++k) {
        const std::string key = "N" + std::to_string(k);
        ASSERT_EQ(cad.FindNick(key), Scan(cad, key)) << key << " at step " << step;
      }
  }
  EXPECT_EQ(cad.FindNick("NOBODY"), 0);
}

TEST(RegistryRows, RewritingOneRowOverAndOverKeepsItsNeighboursAndBoundsItsBlock) {
  TRegistry cad;
  for (int i = 1; i <= 100; ++i) cad.AppendRow(Player("p" + std::to_string(i)));
  const TRegistry::TRow before50 = cad.Row(50);
  for (int k = 0; k < 20000; ++k) {
    cad.SetIp(7, "10.1." + std::to_string(k % 256) + "." + std::to_string(k % 200));
    cad.SetCell(colPontos, 7, std::to_string(k));
  }
  EXPECT_EQ(cad.Row(7),
            (TRegistry::TRow{"", "p7", "S", "10.1.31.199", "19999", "300", "300", "15", "0"}));
  EXPECT_EQ(cad.Row(50), before50);
  EXPECT_EQ(cad.FindNick("P7"), 7);
  // Old texts of the row are dropped as it goes: the text held stays near the size of the rows.
  const TRegistry::TSnapshot s = cad.Snapshot();
  std::size_t live = 0;
  for (int row = 1; row <= s.players; ++row) live += s.Cells(row).size() + 1;
  EXPECT_LE(cad.TextBytes(), 2 * live + 8192);
}

TEST(RegistryRows, ACellThatCouldNotBeReadBackIsRefusedAndChangesNothing) {
  TRegistry cad;
  cad.AppendRow(Player("ana"));
  const TRegistry::TRow ana = cad.Row(1);
  for (const char* bad : {"a,b", "a\rb", "a\nb"}) {
    EXPECT_THROW(cad.SetCell(colPontos, 1, bad), KvError) << bad;
    EXPECT_THROW(cad.SetIp(1, bad), KvError) << bad;
    EXPECT_THROW(cad.AppendRow(Player(bad)), KvError) << bad;
    EXPECT_EQ(cad.RowCount(), 2);
    EXPECT_EQ(cad.Row(1), ana);
  }
}

TEST(RegistryRows, RowsReadIntoSmallMappingsAreTheSameAsInOne) {
  // Mappings of 2 MiB fill up within a block, so open blocks move to the next mapping, and one
  // line longer than a mapping gets a mapping of its own size.
  std::string text = std::string(kHeader);
  for (int i = 1; i <= 40000; ++i) {
    text += ",p" + std::to_string(i) + "," + std::string(80, 'h') + ",10.0.0." +
            std::to_string(i % 250) + ",0,300,300,15,0,\r\n";
    if (i == 20000) text += ",longo," + std::string(5 << 20, 'L') + ",,0,,,,0,\r\n";
  }
  auto rowsOf = [](TRegistryLoad& load) {
    TRegistry cad;
    cad.Assign(std::move(load));
    std::vector<TRegistry::TRow> rows;
    for (int r = 0; r < cad.RowCount(); ++r) rows.push_back(cad.Row(r));
    return rows;
  };
  TRegistryLoad small(1);
  TRegistryReader reader(small);
  for (std::size_t at = 0; at < text.size(); at += 65536)
    reader.Feed(std::string_view(text).substr(at, 65536));
  reader.Finish();
  const auto got = rowsOf(small);
  TRegistryLoad whole;
  ReadRegistryText(text, whole);
  ASSERT_EQ(got.size(), 40002u);
  EXPECT_EQ(got, rowsOf(whole));
  EXPECT_EQ(got[20001][colNick], "longo");
  EXPECT_EQ(got[20001][colSenha].size(), std::size_t{5} << 20);
  EXPECT_EQ(got[40001][colNick], "p40000");
}

class RegistryRowsFile : public ServerTest {};

TEST_F(RegistryRowsFile, ASaveOfSeveralMegabytesIsWrittenWholeAndReadsBack) {
  // More than a write's worth of rows (about 1 MiB each): the file is the same bytes as in one.
  std::string text = kHeader;
  for (int i = 1; i <= 30000; ++i) {
    text += ",jogador" + std::to_string(i) + ",$argon2id$v=19$m=19456;t=2;p=1$" +
            std::string(22, 'Q') + "$" + std::string(43, 'h') + ",192.168.1." +
            std::to_string(i % 250) + "," + std::to_string(i % 1000) + ",912,1040,15,0,\r\n";
  }
  ASSERT_GT(text.size(), std::size_t{3} << 20);
  WriteAll(Path("cadastro.txt"), text);
  rooms->store.Load();
  ASSERT_EQ(server->Cad().RowCount(), 30001);
  EXPECT_EQ(RegistryFileText(server->Cad().Snapshot()), text);
  rooms->cad.SetIp(30000, "10.9.9.9");
  rooms->store.SaveNow();
  const std::string changed = "192.168.1." + std::to_string(30000 % 250) + ",";
  std::string want = text;
  want.replace(want.rfind(changed), changed.size(), "10.9.9.9,");
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), want);
}

}  // namespace
}  // namespace kv::test
