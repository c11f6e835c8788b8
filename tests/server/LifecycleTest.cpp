/*
 * Checks the server's start and shutdown through FormCreate and FormDestroy on the fixture's
 * server, with errors read from the recording port. The map table in mapa.tbl comes back at
 * exactly 65536 bytes. A start clears every slot, tank and bullet and puts crates on the grid. A
 * restart keeps the registry rows but forgets who was online and in the game. An unreadable table
 * is reported and left as it is, while the registry is still saved.
 */
#include <sys/stat.h>

#include "protocol/wire/Wire.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

// Byte i is (i*7+3)%256, so a cut or padded copy shows: byte 0 is 3, byte 1 is 10, byte 37 is
// 262%256 = 6.
std::string Pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + 3) % 256);
  return out;
}

struct MapCase {
  const char* name;
  std::optional<std::size_t> fileSize;  // none: no file at start
};
// Lets gtest name a case by its name rather than print its fields.
void PrintTo(const MapCase& c, std::ostream* os) {
  *os << c.name;
}

class MapTableTest : public ServerTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(MapTableTest, LoadedAndWrittenBackAsExactly65536Bytes) {
  const MapCase& c = GetParam();
  const std::string file = c.fileSize ? Pattern(*c.fileSize) : std::string();
  if (c.fileSize) WriteAll(Path("mapa.tbl"), file);

  EXPECT_TRUE(server->FormCreate());
  // The file is cut to 65536 bytes, then padded with zeros. Long70000 loses its last 4464 bytes,
  // Short100 gains 65436 zeros, and Missing and Empty become all zeros.
  std::string expected = file.substr(0, 65536);
  expected.resize(65536, '\0');
  EXPECT_EQ(std::string(rooms->map.Bytes().begin(), rooms->map.Bytes().end()), expected);

  server->FormDestroy();
  EXPECT_EQ(ReadAll(Path("mapa.tbl")), expected);
  EXPECT_TRUE(port.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, MapTableTest,
                         ::testing::Values(MapCase{"Missing", std::nullopt}, MapCase{"Empty", 0},
                                           MapCase{"Short100", 100}, MapCase{"Long70000", 70000}),
                         [](const auto& p) { return std::string(p.param.name); });

using LifecycleTest = ServerTest;

// True when x is in 400..1640 and y in 200..1840, each on a step of 8 from its low bound. For
// example (408, 216) passes and (404, 200) fails.
bool OnGrid(int x, int y) {
  return x >= 400 && x <= 1640 && (x - 400) % 8 == 0 && y >= 200 && y <= 1840 && (y - 200) % 8 == 0;
}

TEST_F(LifecycleTest, StartsWithEmptySlotsFreeBulletsAndCratesOnTheGrid) {
  // Leftovers of an earlier game must not survive a start: players with points in every slot,
  // tanks on the move, bullets in flight.
  for (int n = 1; n <= kSlots; ++n) {
    const int row = AddPlayer("x" + std::to_string(n), "pw", "10.0.0.9", "0", ">");
    rooms->cad.SetCell(colPontos, row, "9");
    rooms->seating.PutInSlot(row, n, "x");
  }
  SetScene(rooms->battle, [](TField& f) {
    // Every field is nonzero, so any field the start fails to clear is caught.
    for (TTank& t : f.tanks) t = TTank{1, 5, 5, 1, 3, 0, 9, 5, 16, 32};
    for (TBullet& b : f.bullets) b = TBullet{1, 2, 3, 4, 50};
  });
  ASSERT_TRUE(server->FormCreate());
  for (int n = 1; n <= kSlots; ++n) {
    const TTank& t = server->Battle().Tank(n);
    const TSeat& seat = server->Seating().Seat(n);
    EXPECT_EQ(t.present, 0) << n;
    EXPECT_TRUE(OnGrid(t.x, t.y)) << n << ": " << t.x << ',' << t.y;
    EXPECT_EQ(t.throttle, 0);
    EXPECT_EQ(t.hullAngle, 0);
    EXPECT_EQ(t.turretAngle, 0);
    EXPECT_EQ(seat.row, 0);
    EXPECT_EQ(seat.points, 0);
    EXPECT_EQ(t.ammo, 0);
  }
  for (const TBullet& b : server->Battle().Field().bullets) EXPECT_EQ(b.life, 0);
  for (const TCrate& c : server->Battle().Field().crates)
    EXPECT_TRUE(OnGrid(c.x, c.y)) << c.x << ',' << c.y;
  // The registry file holds only the header after the start, with none of the rows added before
  // it.
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), kHeader);
  EXPECT_TRUE(server->Cad().OnlineRows().empty());
}

TEST_F(LifecycleTest, RestartForgetsWhoWasOnlineAndInTheGame) {
  ASSERT_TRUE(server->FormCreate());
  AddPlayer("ana", "pw", "127.0.0.2", "3", ">");
  AddPlayer("bob", "pw", "127.0.0.3", "6", "*");
  rooms->map.Bytes()[0] = 0x5A;
  server->FormDestroy();
  std::vector<std::string> senhas;
  // The saved file keeps the game numbers 3 and 6 but not the online markers. WithoutSenha swaps
  // each password for "#" and collects it into senhas.
  EXPECT_EQ(WithoutSenha(ReadAll(Path("cadastro.txt")), &senhas),
            kHeader +
                ",ana,#,127.0.0.2,0,300,300,15,3,\r\n"
                ",bob,#,127.0.0.3,0,300,300,15,6,\r\n");
  ASSERT_EQ(senhas.size(), 2u);
  EXPECT_EQ(senhas, (std::vector<std::string>{"pw", "pw"}));  // shutdown hashes nothing

  TRecordingPort port2;
  TServerSetup setup = MakeSetup();
  // A second server with its own port and rooms reads what the first one wrote.
  setup.seed = 99u;
  TRooms rooms2(setup);
  TServer again(port2, rooms2);
  ASSERT_TRUE(again.FormCreate());
  // The last column comes back as "0" on load, though the file held 3 and 6.
  EXPECT_EQ(again.Cad().Row(1),
            (TRegistry::TRow{"", "ana", senhas[0], "127.0.0.2", "0", "300", "300", "15", "0"}));
  EXPECT_EQ(again.Cad().Row(2),
            (TRegistry::TRow{"", "bob", senhas[1], "127.0.0.3", "0", "300", "300", "15", "0"}));
  EXPECT_TRUE(again.Cad().OnlineRows().empty());
  EXPECT_EQ(rooms2.map.Bytes()[0], 0x5A);
}

TEST_F(LifecycleTest, UnreadableTableIsReportedAndNeverWrittenOverWhileTheRegistryIsSaved) {
  // A directory at the table's path exists but cannot be read as a file.
  ASSERT_EQ(::mkdir(Path("mapa.tbl").c_str(), 0755), 0);  // exists, but cannot be read
  EXPECT_TRUE(server->FormCreate());
  ASSERT_EQ(port.errors.size(), 1u);
  EXPECT_NE(port.errors[0].find("mapa.tbl"), std::string::npos) << port.errors[0];
  AddPlayer("ana", "pw", "", "0");
  server->FormDestroy();
  struct stat st {};
  ASSERT_EQ(::stat(Path("mapa.tbl").c_str(), &st), 0);
  // Still a directory after shutdown, so the table was not written over.
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(WithoutSenha(ReadAll(Path("cadastro.txt"))), kHeader + ",ana,#,,0,300,300,15,0,\r\n");
}

}  // namespace
}  // namespace kv::test
