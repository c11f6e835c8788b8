/*
 * Checks how the registry file cadastro.txt is created, read, written back and guarded, and how
 * log-ins look rows up in it. Each test loads the file through rooms->store, drives the server
 * with datagrams, then compares the bytes on disk with the rows in memory. Rows on disk lose their
 * marker and keep Jg as 0, while in memory a joined player has a marker and a slot. Loading is
 * also fed in arbitrary pieces to show the reader keeps no state tied to where a chunk ends.
 */
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <functional>

#include "protocol/wire/Wire.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

using Rows = std::vector<TRegistry::TRow>;

// Copies every row, the header at row 0 included, so a comparison also covers the header.
Rows CadRows(const TRegistry& cad) {
  Rows rows;
  for (int r = 0; r < cad.RowCount(); ++r) rows.push_back(cad.Row(r));
  return rows;
}

using RegistryFileTest = ServerTest;

TEST_F(RegistryFileTest, FirstStartCreatesHeaderThenRegistrationRewritesFile) {
  rooms->store.Load();
  EXPECT_TRUE(rooms->store.Loaded());
  // The first line, byte for byte; every other test takes it from the file code's constant.
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), ",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n");
  // With no file on disk, the load leaves the header as the only row.
  EXPECT_EQ(CadRows(server->Cad()), Rows{RegistryHeader()});

  // A new nickname: registered (the file is written), then joined into slot 1.
  server->UDP1DataReceived("#-/Ana|p\xE1ss|png:", "127.0.0.2");
  ASSERT_EQ(server->Cad().RowCount(), 2);
  std::vector<std::string> senhas;
  // WithoutSenha takes the password cells out into senhas, so the file can be compared without the
  // hash's unpredictable bytes.
  EXPECT_EQ(WithoutSenha(ReadAll(Path("cadastro.txt")), &senhas),
            kHeader + ",Ana,#,127.0.0.2,0,300,300,15,0,\r\n");
  ASSERT_EQ(senhas.size(), 1u);
  // The hash is checked against the upper-cased password: only ASCII letters change case, so \xE1
  // stays as it was.
  EXPECT_TRUE(VerifyPasswordHash(senhas[0], "P\xE1SS"));
  const TTank& t = server->Battle().Tank(1);
  // In memory the row carries the ">" marker, slot 1 and the tank's position, while the file keeps
  // Jg at 0 and no marker.
  EXPECT_EQ(server->Cad().Row(1),
            (TRegistry::TRow{">", "Ana", senhas[0], "127.0.0.2", "0", std::to_string(t.x),
                             std::to_string(t.y), "15", "1"}));
  EXPECT_EQ(server->Cad().OnlineRows(), std::vector<int>{1});
}

struct LoadCase {
  const char* name;
  std::string file;
  // Rows expected after loading: the marker is always empty and Jg always "0", whatever the file
  // held.
  Rows rows;  // what the load gives
};
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class RegistryLoadTest : public ServerTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(RegistryLoadTest, LoadsCellsResetsJgAndMarkers) {
  const LoadCase& c = GetParam();
  WriteAll(Path("cadastro.txt"), c.file);
  rooms->store.Load();
  EXPECT_EQ(CadRows(server->Cad()), c.rows);
  EXPECT_TRUE(server->Cad().OnlineRows().empty());
}

// The file comes from the disk in pieces; a line, or its CR LF, may be cut anywhere.
TEST_P(RegistryLoadTest, ReadsTheSameInPiecesCutAnywhere) {
  const LoadCase& c = GetParam();
  // The rows a reader fed by feed gives a registry.
  auto rowsOf = [](const std::function<void(TRegistryReader&)>& feed) {
    TRegistryLoad load;
    TRegistryReader reader(load);
    feed(reader);
    reader.Finish();
    TRegistry cad;
    cad.Assign(std::move(load));
    return CadRows(cad);
  };
  // The load gives an empty file its header before reading it.
  const std::string_view text = c.file.empty() ? std::string_view(kHeader) : c.file;
  const Rows whole = rowsOf([&](TRegistryReader& r) { r.Feed(text); });
  EXPECT_EQ(whole, c.rows);
  // Cut runs up to text.size() inclusive, so both an empty first piece and an empty last piece are
  // fed.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const Rows got = rowsOf([&](TRegistryReader& r) {
      r.Feed(text.substr(0, cut));
      r.Feed(text.substr(cut));
    });
    EXPECT_EQ(got, whole) << "cut at " << cut;
  }
  // Feeding one byte at a time splits every CR LF pair and every cell.
  EXPECT_EQ(rowsOf([&](TRegistryReader& r) {
              for (const char ch : text) r.Feed(std::string_view(&ch, 1));
            }),
            whole);
}

const TRegistry::TRow kHead = RegistryHeader();

INSTANTIATE_TEST_SUITE_P(
    Files, RegistryLoadTest,
    ::testing::Values(
        LoadCase{"CrLf",
                 kHeader + ",ana,pw,192.168.0.37,0,912,1040,15,2,\r\n",
                 {kHead, {"", "ana", "pw", "192.168.0.37", "0", "912", "1040", "15", "0"}}},
        LoadCase{"LoneLfLoneCrAndNoLastEnd",
                 ",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\n,a,1,,0,300,300,15,7,\r,b,2,,0,8,9,15,0,",
                 {kHead,
                  {"", "a", "1", "", "0", "300", "300", "15", "0"},
                  {"", "b", "2", "", "0", "8", "9", "15", "0"}}},
        LoadCase{"LfCrIsTwoEndsAndBlankLineIsNoRow",
                 kHeader + ",a,1,\n\r,b,2,\r\n",
                 {kHead,
                  {"", "a", "1", "", "", "", "", "", "0"},
                  {"", "b", "2", "", "", "", "", "", "0"}}},
        LoadCase{"ShortLinesAndTextAfterLastComma",
                 kHeader + ",jos\xE9,s\xE1,tail\r\n,x\r\n",
                 {kHead,
                  {"", "jos\xE9", "s\xE1", "", "", "", "", "", "0"},
                  {"", "", "", "", "", "", "", "", "0"}}},
        LoadCase{"NoLeadingCommaLeavesNoMarker",
                 kHeader + ">,ana,pw,10.0.0.9,0,8,8,15,1,\r\nana,pw,10.0.0.9,0,8,8,15,1,\r\n",
                 {kHead,
                  {"", "ana", "pw", "10.0.0.9", "0", "8", "8", "15", "0"},
                  {"", "pw", "10.0.0.9", "0", "8", "8", "15", "1", "0"}}},
        LoadCase{"CellsPastTheNinthAreDropped",
                 kHeader + ",a,b,c,d,e,f,g,h,i,j,\r\n",
                 {kHead, {"", "a", "b", "c", "d", "e", "f", "g", "0"}}},
        LoadCase{"EmptyFileIsTheHeaderAlone", "", {kHead}}),
    [](const auto& p) { return std::string(p.param.name); });

// The rows include an empty nickname and a password with a space, and both must round-trip byte
// for byte.
TEST_F(RegistryFileTest, SaveLoadRoundTripKeepsBytesButJg) {
  const std::string before = kHeader +
                             ",ana,S\xE9nha,192.168.0.37,0,912,1040,15,2,\r\n"
                             ",,,,0,300,300,15,0,\r\n"
                             ",bob,x y,,12,8,16,30,6,\r\n";
  WriteAll(Path("cadastro.txt"), before);
  rooms->store.Load();
  rooms->store.SaveNow();
  // The plain passwords of the older file stay as they were: only a log-in hashes one.
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), kHeader +
                                               ",ana,S\xE9nha,192.168.0.37,0,912,1040,15,0,\r\n"
                                               ",,,,0,300,300,15,0,\r\n"
                                               ",bob,x y,,12,8,16,30,0,\r\n");
}

TEST_F(RegistryFileTest, RefusesCommaAndLineBreaksAndStoresNothing) {
  rooms->store.Load();
  // What each refusal says, not how many a second one address gets.
  rooms->logIn.Admission().budgets.refusalsPerSecond = 100;
  const std::pair<std::string, std::string> refused[] = {
      {"a,b", "pw"}, {"ab", "p,w"}, {"a\rb", "pw"}, {"ab", "p\nw"}, {",", ""}, {"", "\r\n"}};
  for (const auto& [nick, pw] : refused) {
    port.sent.clear();
    server->UDP1DataReceived(BuildEnvelope(nick, pw, "png:"), "127.0.0.2");
    EXPECT_EQ(port.sent,
              (std::vector<TSent>{{"127.0.0.2", std::string(kSysBadChars)}, {"127.0.0.2", "off:"}}))
        << nick << '/' << pw;
  }
  EXPECT_EQ(server->Cad().RowCount(), 1);
  // The file holds only the header: a refused log-in writes nothing.
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), kHeader);
}

TEST_F(RegistryFileTest, FailedSaveLeavesOldFileAndReports) {
  WriteAll(Path("cadastro.txt"), kHeader + ",ana,pw,,0,300,300,15,0,\r\n");
  rooms->store.Load();
  {
    // Only while limit is in scope does the size limit hold, so only bob's registration save
    // fails.
    TFileSizeLimit limit;  // the new file cannot be written whole
    server->UDP1DataReceived("#-/bob|x|png:", "127.0.0.3");
  }
  ASSERT_EQ(port.errors.size(), 1u);
  // The error names the temporary file, and the older cadastro.txt is left whole.
  EXPECT_NE(port.errors[0].find("cadastro.txt.tmp"), std::string::npos) << port.errors[0];
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), kHeader + ",ana,pw,,0,300,300,15,0,\r\n");
}

TEST_F(RegistryFileTest, RegistryThatFailedToLoadIsNeverSaved) {
  // cadastro.txt is a folder, so the load fails.
  ASSERT_EQ(::mkdir(Path("cadastro.txt").c_str(), 0755), 0);
  EXPECT_FALSE(server->FormCreate());
  ASSERT_EQ(port.errors.size(), 1u);
  EXPECT_NE(port.errors[0].find("cadastro.txt"), std::string::npos) << port.errors[0];

  // Once a load has failed, saving throws instead of overwriting the folder.
  EXPECT_THROW(rooms->store.SaveNow(), KvError);
  server->FormDestroy();
  EXPECT_TRUE(QFileInfo(QString::fromStdString(Path("cadastro.txt"))).isDir());
  // Shutdown still writes the map table even though the registry is never saved.
  EXPECT_EQ(ReadAll(Path("mapa.tbl")).size(), 65536u);  // the table is still written
}

TEST_F(RegistryFileTest, LogInIgnoresCaseOfAsciiLettersOnlyAndFirstRowDecides) {
  rooms->store.Load();
  AddPlayer("ana", "Segredo", "", "1");
  AddPlayer("ANA", "other", "", "2");
  AddPlayer("Jos\xE9", "p\xE1", "", "3");
  // row: the row that logs in; -1 refused; 0 not found, so registered as a new row.
  struct Case {
    std::string nick, pw;
    int row;
  } cases[] = {
      {"ana", "Segredo", 1},   {"aNA", "sEGREDO", 1},   {"ana", "other", -1},
      {"ana", "Segred", -1},   {"JOS\xE9", "P\xE1", 3}, {"jos\xE9", "p\xC1", -1},
      {"JOS\xC9", "p\xE1", 0}, {"bob", "", 0},          {"", "", 0},
      {"Nick", "Senha", 0},
  };
  int sender = 10;
  for (const Case& c : cases) {
    // Clears every marker so that OnlineRows reflects only the current case.
    for (int r = 1; r < server->Cad().RowCount(); ++r) rooms->cad.SetCell(colMarker, r, "");
    const int rowsBefore = server->Cad().RowCount();
    const std::string ip = "127.0.0." + std::to_string(sender++);
    port.sent.clear();
    server->UDP1DataReceived(BuildEnvelope(c.nick, c.pw, "png:"), ip);
    // For a new registration the expected row is the next index, rowsBefore.
    const int row = c.row == 0 ? rowsBefore : c.row;
    const std::vector<int> online = c.row != -1 ? std::vector<int>{row} : std::vector<int>{};
    EXPECT_EQ(server->Cad().OnlineRows(), online) << c.nick << '/' << c.pw;
    EXPECT_EQ(server->Cad().RowCount(), rowsBefore + (c.row == 0 ? 1 : 0)) << c.nick;
    if (c.row == -1)
      EXPECT_EQ(port.sent, (std::vector<TSent>{{ip, std::string(kSysNickTaken)}, {ip, "off:"}}));
    else
      EXPECT_EQ(server->Cad().Ip(row), ip) << c.nick << '/' << c.pw;
  }
}

TEST_F(RegistryFileTest, SendToOnlineReachesMarkedRowsInOrderAndCountsThem) {
  rooms->store.Load();
  AddPlayer("a", "", "127.0.0.5", "1");
  rooms->out.SendToOnline("mtl");
  // Player a has no marker, so nothing is sent and nobody counts as online.
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(server->Cad().OnlineRows().size(), 0u);

  AddPlayer("b", "", "127.0.0.6", "2", "*");
  AddPlayer("c", "", "", "5", ">");  // counted, but there is nowhere to send
  rooms->cad.SetCell(colMarker, 1, ">");
  rooms->out.SendToOnline("mtl");
  // Sends go in row order, and the "*" and ">" markers both count as online. Row c has no address,
  // so it gets nothing but is still counted in the three.
  EXPECT_EQ(port.sent, (std::vector<TSent>{{"127.0.0.5", "mtl"}, {"127.0.0.6", "mtl"}}));
  EXPECT_EQ(server->Cad().OnlineRows().size(), 3u);
}

}  // namespace
}  // namespace kv::test
