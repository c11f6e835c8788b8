// Points for hits, their "pts:" messages, and the rounds of a match, on a server with no files.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "protocol/wire/Wire.h"
#include "tests/server/BattleFixture.h"
#include "tests/server/SeatingFixture.h"

namespace kv {
namespace {

using Msgs = std::vector<std::string>;

// Keeps only the operator's lines about rounds.
class TNotingPort : public TRecordingPort {
 public:
  void Note(const std::string& line) override {
    if (line.find(" round ") != std::string::npos) notes.push_back(line);
  }
};

// ana in slot 1 (42 career points), bob in slot 2, a computer-driven tank in slot 3, slot 4 free;
// every tank stopped far from the others. The clock is the test's.
class Score : public ::testing::Test {
 protected:
  void SetUp() override { Make(0); }
  void Make(int matchHits) {
    port.sent.clear();
    port.notes.clear();
    TServerSetup setup = SeatingSetup();
    setup.clockMs = [this] { return nowMs; };
    setup.matchHits = matchHits;
    srv.reset();
    rooms = std::make_unique<TRooms>(setup);
    srv = std::make_unique<TServer>(port, *rooms);
    srv->FormCreate();  // the registry is not there: nothing is ever saved
    TRegistry& cad = rooms->cad;
    ana = AddPlayer("ana", "10.0.0.1", "42");
    bob = AddPlayer("bob", "10.0.0.2", "0");
    rooms->seating.JoinPlayer(ana, "ana", "10.0.0.1");
    rooms->seating.JoinPlayer(bob, "bob", "10.0.0.2");
    rooms->seating.SetBotTarget(1);
    rooms->seating.FillBots();
    ASSERT_EQ(cad.Jg(ana), 1);
    ASSERT_EQ(cad.Jg(bob), 2);
    ASSERT_TRUE(rooms->seating.Seat(3).bot);
    ASSERT_FALSE(rooms->battle.Present(4));
    const int places[5][2] = {{0, 0}, {600, 600}, {1000, 1000}, {1400, 1400}, {1600, 400}};
    for (int n = 1; n <= kSlots; ++n) Place(n, places[n][0], places[n][1]);
    port.sent.clear();
  }
  int AddPlayer(const std::string& nick, const std::string& ip, const std::string& points) {
    TRegistry& cad = rooms->cad;
    const int row = cad.AppendRow();
    const TRegistry::TRow cells{">", nick, "pw", ip, points, "300", "300", "15", "0"};
    for (int c = 0; c < TRegistry::kColumns; ++c) cad.SetCell(c, row, cells[c]);
    return row;
  }
  void Place(int n, int x, int y) {
    SetScene(rooms->battle, [&](TField& f) {
      f.tanks[n].x = x;
      f.tanks[n].y = y;
      f.tanks[n].throttle = 0;
    });
  }
  // Bullet record b, one step (straight down) short of slot n's centre.
  void AimAt(int b, int n) {
    SetScene(rooms->battle, [&](TField& f) {
      f.bullets[b] = TBullet{f.tanks[n].x, f.tanks[n].y - 8, 0, 8, 30};
    });
  }
  // The computer-driven tank has nothing to fire.
  void BotUnarmed() {
    SetScene(rooms->battle, [](TField& f) { f.tanks[3].ammo = 0; });
  }
  // One tick's messages to ana from the first bullet message on; the computer-driven tank is
  // kept from acting.
  Msgs Tick() {
    port.sent.clear();
    BotUnarmed();
    srv->Timer1Timer();
    Msgs out = port.To("10.0.0.1");
    EXPECT_EQ(out, port.To("10.0.0.2"));  // everybody gets the same tick
    return Msgs(out.begin() + kSlots, out.end());
  }
  std::string Tro(int b) const {
    const TBullet& bl = rooms->battle.Bullet(b);
    return MsgTro(b * 5, bl.x, bl.y, bl.life);
  }
  std::string Bls() const {
    std::array<int, 2 * kCrates> xy{};
    for (int c = 0; c < kCrates; ++c) {
      xy[2 * c] = rooms->battle.Crate(c).x;
      xy[2 * c + 1] = rooms->battle.Crate(c).y;
    }
    return MsgBls(xy);
  }
  std::string Pontos(int row) const { return rooms->cad.Cell(colPontos, row); }

  std::int64_t nowMs = 1'000'000;
  TNotingPort port;
  std::unique_ptr<TRooms> rooms;
  std::unique_ptr<TServer> srv;
  int ana = 0, bob = 0;
};

TEST_F(Score, HitsGivePointsToTheBulletsOwnerAndTheTickTellsThemBeforeItsEnd) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> shots;  // (bullet record, slot aimed at)
    std::vector<int> onTop;                  // slots moved onto slot 2's place first
    std::vector<std::string> sng;            // the "sng" before the first bullet's "tro"
    Msgs pts;
    std::string anaPontos;
  };
  const Case cases[] = {
      {"ana hits bob", {{0, 2}}, {}, {"sng:2"}, {"pts:1|43|1|0|", "pts:2|0|0|1|"}, "43"},
      {"ana hits her own tank", {{9, 1}}, {}, {"sng:1"}, {}, "42"},
      {"one bullet of ana's on bob and the computer-driven tank",
       {{0, 2}},
       {3},
       {"sng:2", "sng:3"},
       {"pts:1|44|2|0|", "pts:2|0|0|1|", "pts:3|0|0|1|"},
       "44"},
      {"one bullet of ana's on bob and on ana",
       {{0, 2}},
       {1},
       {"sng:1", "sng:2"},
       {"pts:1|43|1|0|", "pts:2|0|0|1|"},
       "43"},
      {"the computer-driven tank hits ana",
       {{20, 1}},
       {},
       {"sng:1"},
       {"pts:1|42|0|1|", "pts:3|1|1|0|"},
       "42"},
      {"a bullet of the free slot 4 hits bob", {{30, 2}}, {}, {"sng:2"}, {}, "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make(0);
    for (int n : c.onTop) Place(n, 1000, 1000);
    for (const auto& [b, n] : c.shots) AimAt(b, n);
    Msgs expected = c.sng;
    const Msgs got = Tick();
    expected.push_back(Tro(c.shots[0].first));
    expected.push_back(Bls());
    expected.insert(expected.end(), c.pts.begin(), c.pts.end());
    expected.push_back("mtl");
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Pontos(ana), c.anaPontos);
    EXPECT_EQ(Pontos(bob), "0");
  }
}

TEST_F(Score, HitsAddUpOverTicksAndOnlyChangedSlotsAreTold) {
  AimAt(0, 2);
  AimAt(10, 1);
  Msgs got = Tick();
  EXPECT_EQ(Msgs(got.end() - 3, got.end()), (Msgs{"pts:1|43|1|1|", "pts:2|1|1|1|", "mtl"}));
  AimAt(1, 2);
  got = Tick();
  EXPECT_EQ(Msgs(got.end() - 3, got.end()), (Msgs{"pts:1|44|2|1|", "pts:2|1|1|2|", "mtl"}));
  got = Tick();  // the bullets' last reports: nothing new
  EXPECT_EQ(got.back(), "mtl");
  EXPECT_EQ(got[got.size() - 2], Bls());
  EXPECT_EQ(Pontos(ana), "44");
  EXPECT_EQ(Pontos(bob), "1");
}

TEST_F(Score, ACareerAtTheLargestPontosStaysThere) {
  // Pontos "2147483647" reads as a number; a hit must not carry it over.
  rooms->score.TakeSlot(1, std::numeric_limits<int>::max());
  AimAt(0, 2);
  const Msgs got = Tick();
  EXPECT_EQ(Msgs(got.end() - 3, got.end()), (Msgs{"pts:1|2147483647|1|0|", "pts:2|0|0|1|", "mtl"}));
  EXPECT_EQ(Pontos(ana), "2147483647");
}

TEST_F(Score, AJoinTellsTheNewcomerEverySlotAndTheOthersTheNewSlot) {
  AimAt(0, 2);
  Tick();  // ana 43 points, 1 given; bob 1 taken
  const int cid = AddPlayer("cid", "10.0.0.3", "7");
  port.sent.clear();
  rooms->seating.JoinPlayer(cid, "cid", "10.0.0.3");
  ASSERT_EQ(rooms->cad.Jg(cid), 4);
  const Msgs toCid = port.To("10.0.0.3");
  ASSERT_GE(toCid.size(), 5u);
  EXPECT_EQ(toCid[4], "mtl:");
  EXPECT_EQ(Msgs(toCid.begin() + 5, toCid.end()),
            (Msgs{"pts:1|43|1|0|", "pts:2|0|0|1|", "pts:3|0|0|0|", "pts:4|7|0|0|"}));
  EXPECT_EQ(port.To("10.0.0.1"), (Msgs{"nik:4|cid", "fot:4|cid", "pts:4|7|0|0|"}));

  // A holder who leaves and comes back starts the slot's hits from 0, with the points kept.
  port.sent.clear();
  rooms->seating.LeavePlayer(ana);
  rooms->cad.SetCell(colMarker, ana, ">");
  rooms->cad.SetIp(ana, "10.0.0.1");
  rooms->seating.JoinPlayer(ana, "ana", "10.0.0.1");
  const Msgs toAna = port.To("10.0.0.1");
  ASSERT_GE(toAna.size(), 4u);
  EXPECT_EQ(Msgs(toAna.end() - 4, toAna.end()),
            (Msgs{"pts:1|43|0|0|", "pts:2|0|0|1|", "pts:3|0|0|0|", "pts:4|7|0|0|"}));
}

TEST_F(Score, AMatchRoundIsWonPausedAndStartedAgainOnNewPlaces) {
  Make(2);
  AimAt(0, 2);
  Tick();
  EXPECT_TRUE(port.notes.empty());
  nowMs += 40;
  AimAt(1, 2);
  Msgs got = Tick();
  EXPECT_EQ(Msgs(got.end() - 4, got.end()),
            (Msgs{"pts:1|44|2|0|", "pts:2|0|0|2|", "rnd:1|ana", "mtl"}));
  ASSERT_EQ(port.notes.size(), 1u);
  EXPECT_NE(port.notes[0].find(" round 1 won by \"ana\" in tank 1 with 2 hits"), std::string::npos)
      << port.notes[0];

  // For three seconds the round is over: hits count nothing and the tanks stay where they are.
  nowMs += 2999;
  AimAt(10, 1);
  got = Tick();
  EXPECT_EQ(got.back(), "mtl");
  EXPECT_EQ(got[got.size() - 2], Bls());
  EXPECT_EQ(rooms->battle.Tank(1).x, 600);

  // Then a new round: every tank in play on a new grid place with 15 rounds, the tick's "tnk:"
  // showing it, and every held slot's figures from 0 (career points kept).
  nowMs += 1;
  SetScene(rooms->battle, [](TField& f) { f.tanks[1].ammo = 3; });
  port.sent.clear();
  BotUnarmed();
  srv->Timer1Timer();
  const Msgs all = port.To("10.0.0.1");
  for (int n = 1; n <= 2; ++n) {  // (the computer-driven tank may have acted already)
    const TTank& t = rooms->battle.Tank(n);
    EXPECT_EQ(all[static_cast<std::size_t>(n - 1)], MsgTnk(n, 1, t.x, t.y, 0, 0, 0, 15));
    EXPECT_TRUE(t.x % 8 == 0 && t.y % 8 == 0 && t.x >= 400 && t.x <= 1640 && t.y >= 200 &&
                t.y <= 1840)
        << t.x << "," << t.y;
  }
  EXPECT_EQ(Msgs(all.end() - 4, all.end()),
            (Msgs{"pts:1|44|0|0|", "pts:2|0|0|0|", "pts:3|0|0|0|", "mtl"}));

  // The next round is won afresh.
  nowMs += 40;
  AimAt(2, 2);
  Tick();
  AimAt(3, 2);
  got = Tick();
  EXPECT_EQ(got[got.size() - 2], "rnd:1|ana");
  ASSERT_EQ(port.notes.size(), 2u);
  EXPECT_NE(port.notes[1].find(" round 2 won by \"ana\""), std::string::npos) << port.notes[1];
}

}  // namespace
}  // namespace kv
