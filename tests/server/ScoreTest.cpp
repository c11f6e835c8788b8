// Points for hits, their "pts:" messages, and the rounds of a match, on a server with no files.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "protocol/wire/Wire.h"
#include "tests/server/BattleFixture.h"
#include "tests/server/SeatingFixture.h"

namespace kv {
namespace {

using Msgs = std::vector<std::string>;

// The last count messages of got (all of them when there are fewer).
Msgs Last(const Msgs& got, std::size_t count) {
  return Msgs(got.end() - static_cast<std::ptrdiff_t>(std::min(count, got.size())), got.end());
}

// Keeps only the operator's lines about rounds.
class TNotingPort : public TRecordingPort {
 public:
  void Note(const std::string& line) override {
    if (line.find(" round ") != std::string::npos || line.find(" match") != std::string::npos)
      notes.push_back(line);
  }
};

// ana in slot 1 (42 career points), bob in slot 2, a computer-driven tank in slot 3, slot 4 free;
// every tank stopped far from the others. The clock is the test's.
class Score : public ::testing::Test {
 protected:
  void SetUp() override { Make(0); }
  void Make(int matchHits, int matchRounds = kDefaultMatchRounds) {
    port.sent.clear();
    port.notes.clear();
    TServerSetup setup = SeatingSetup();
    setup.clockMs = [this] { return nowMs; };
    setup.matchHits = matchHits;
    setup.matchRounds = matchRounds;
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
    // Their clients answer, however far the clock moves.
    rooms->seating.Heard(ana, nowMs);
    rooms->seating.Heard(bob, nowMs);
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
  // The round's winner, then every held slot's rounds won in the match (of three rounds).
  EXPECT_EQ(Msgs(got.end() - 7, got.end()),
            (Msgs{"pts:1|44|2|0|", "pts:2|0|0|2|", "rnd:1|ana", "msc:1|1|2|0|2|", "msc:2|0|0|2|0|",
                  "msc:3|0|0|0|0|", "mtl"}));
  ASSERT_EQ(port.notes.size(), 1u);
  EXPECT_NE(port.notes[0].find(" round 1 won by \"ana\" in tank 1 with 2 hits; match to 3 rounds: "
                               "\"ana\" 1, \"bob\" 0, \"Rob\xC3\xB4 3\" 0"),
            std::string::npos)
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
  EXPECT_EQ(Msgs(all.end() - 8, all.end()),
            (Msgs{"pts:1|44|0|0|", "pts:2|0|0|0|", "pts:3|0|0|0|", "mst:2|2|3|", "msc:1|1|2|0|2|",
                  "msc:2|0|0|2|0|", "msc:3|0|0|0|0|", "mtl"}));

  // The next round is won afresh.
  nowMs += 40;
  AimAt(2, 2);
  Tick();
  AimAt(3, 2);
  got = Tick();
  EXPECT_EQ(got[got.size() - 5], "rnd:1|ana");
  ASSERT_EQ(port.notes.size(), 2u);
  EXPECT_NE(port.notes[1].find(" round 2 won by \"ana\""), std::string::npos) << port.notes[1];
}

// A match of two rounds at one hit each: ana, then bob, then ana again wins it. The winning tick
// tells the round, every held slot's match figures, then "mch:"; for ten seconds nothing counts and
// nothing moves (a round's three seconds are not enough); then a new match from round 1 with
// every slot's match figures at 0, the career points kept.
TEST_F(Score, TheFirstToWinKRoundsWinsTheMatchAndANewOneBegins) {
  Make(1, 2);
  const auto round = [&](int bullet, int target) {
    AimAt(bullet, target);
    return Tick();
  };
  Msgs got = round(0, 2);  // ana hits bob: round 1 is ana's
  EXPECT_EQ(Last(got, 5),
            (Msgs{"rnd:1|ana", "msc:1|1|1|0|1|", "msc:2|0|0|1|0|", "msc:3|0|0|0|0|", "mtl"}));
  nowMs += kRoundPauseMs;
  Tick();  // round 2
  EXPECT_EQ(rooms->score.Round(), 2);
  got = round(10, 1);  // bob hits ana: round 2 is bob's
  EXPECT_EQ(Last(got, 5),
            (Msgs{"rnd:2|bob", "msc:1|1|1|1|1|", "msc:2|1|1|1|1|", "msc:3|0|0|0|0|", "mtl"}));
  nowMs += kRoundPauseMs;
  Tick();
  got = round(1, 2);  // ana again: her second round wins the match
  EXPECT_EQ(Last(got, 8), (Msgs{"pts:1|44|1|0|", "pts:2|1|0|1|", "rnd:1|ana", "msc:1|2|2|1|2|",
                                "msc:2|1|1|2|1|", "msc:3|0|0|0|0|", "mch:1|ana", "mtl"}));
  EXPECT_TRUE(rooms->score.MatchOver());
  ASSERT_EQ(port.notes.size(), 4u);  // three rounds and the match
  EXPECT_NE(port.notes[3].find(" match 1 won by \"ana\" in tank 1 with 2 rounds; a new match in "
                               "10 s"),
            std::string::npos)
      << port.notes[3];

  // The match's pause: a round's is over, but the places stay and hits count nothing.
  const int x = rooms->battle.Tank(1).x;
  for (const std::int64_t later : {kRoundPauseMs, kMatchPauseMs - 1 - kRoundPauseMs}) {
    nowMs += later;
    got = round(2, 2);
    EXPECT_EQ(got[got.size() - 2], Bls()) << later;
    EXPECT_EQ(rooms->battle.Tank(1).x, x) << later;
  }
  EXPECT_EQ(rooms->score.Figures(1).points, 44);

  // Ten seconds after the match: round 1 of a new one, from new places, every figure at 0 but
  // the careers.
  nowMs += 1;
  const Msgs all = Tick();
  for (int n = 1; n <= 2; ++n) {
    const TTank& t = rooms->battle.Tank(n);
    EXPECT_EQ(port.To("10.0.0.1")[static_cast<std::size_t>(n - 1)],
              MsgTnk(n, 1, t.x, t.y, 0, 0, 0, 15));
  }
  EXPECT_EQ(Last(all, 8), (Msgs{"pts:1|44|0|0|", "pts:2|1|0|0|", "pts:3|0|0|0|", "mst:1|1|2|",
                                "msc:1|0|0|0|0|", "msc:2|0|0|0|0|", "msc:3|0|0|0|0|", "mtl"}));
  EXPECT_FALSE(rooms->score.MatchOver());
  EXPECT_EQ(rooms->score.Round(), 1);
  EXPECT_EQ(rooms->score.Matches(), 1);
  ASSERT_EQ(port.notes.size(), 5u);
  EXPECT_NE(port.notes[4].find(" a new match: rounds to 1 hit, 2 rounds to win it"),
            std::string::npos)
      << port.notes[4];
  // And it is played afresh: one hit wins its first round, no match yet.
  got = round(3, 2);
  EXPECT_EQ(Last(got, 5),
            (Msgs{"rnd:1|ana", "msc:1|1|1|0|1|", "msc:2|0|0|1|0|", "msc:3|0|0|0|0|", "mtl"}));
  EXPECT_EQ(Pontos(ana), "45");
}

// A join in a match: the newcomer hears the round and every held slot's match figures after the
// points; everybody else the new slot's figures, both kinds. A player who joins the line hears
// them too, since she watches the battle.
TEST_F(Score, AJoinInAMatchTellsTheMatch) {
  Make(2);
  AimAt(0, 2);
  AimAt(1, 2);
  Tick();  // ana wins round 1
  const int cid = AddPlayer("cid", "10.0.0.3", "7");
  port.sent.clear();
  rooms->seating.JoinPlayer(cid, "cid", "10.0.0.3");
  const Msgs toCid = port.To("10.0.0.3");
  ASSERT_GE(toCid.size(), 5u);
  EXPECT_EQ(toCid[4], "mtl:") << ::testing::PrintToString(toCid);
  EXPECT_EQ(Msgs(toCid.begin() + 5, toCid.end()),
            (Msgs{"pts:1|44|2|0|", "pts:2|0|0|2|", "pts:3|0|0|0|", "pts:4|7|0|0|", "mst:1|2|3|",
                  "msc:1|1|2|0|2|", "msc:2|0|0|2|0|", "msc:3|0|0|0|0|", "msc:4|0|0|0|0|"}));
  EXPECT_EQ(port.To("10.0.0.1"),
            (Msgs{"nik:4|cid", "fot:4|cid", "pts:4|7|0|0|", "msc:4|0|0|0|0|"}));

  // A player who joins the line hears the same after the points (TellPlace, on the wire: the
  // process tests' and the LAN's).
}

// Endless play never speaks of matches.
TEST_F(Score, EndlessPlaySendsNoMatchMessages) {
  AimAt(0, 2);
  AimAt(10, 1);
  const Msgs got = Tick();
  for (const std::string& m : got)
    EXPECT_FALSE(m.starts_with("mst:") || m.starts_with("msc:") || m.starts_with("mch:")) << m;
  const int cid = AddPlayer("cid", "10.0.0.3", "7");
  port.sent.clear();
  rooms->seating.JoinPlayer(cid, "cid", "10.0.0.3");
  for (const TSent& d : port.sent) EXPECT_FALSE(d.bytes.starts_with("ms")) << d.bytes;
}

// Computer-driven tanks among themselves play for nobody: while no person holds a tank their
// hits give no point, win no round and tell nothing; once a person holds one, every hit counts,
// theirs among themselves too.
TEST(ScoreCounting, NothingCountsWhileNoPersonHoldsATank) {
  TBattle battle(7u);
  const struct {
    const char* what;
    std::vector<int> people, bots;  // the slots held
    std::vector<THit> hits;
    unsigned changed;
    int roundWonBy;
  } cases[] = {
      {"two computer-driven tanks", {}, {1, 3}, {{1, 3}}, 0u, 0},
      {"four of them, hitting all round", {}, {1, 2, 3, 4}, {{1, 2}, {2, 3}, {3, 4}}, 0u, 0},
      {"a person alone with them: theirs among themselves count",
       {2},
       {1, 3},
       {{1, 3}},
       1u << 1 | 1u << 3,
       1},
      {"a person alone with them, hit by one", {4}, {1}, {{1, 4}}, 1u << 1 | 1u << 4, 1},
      {"people only", {1, 2}, {}, {{2, 1}}, 1u << 1 | 1u << 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScore score(1);
    SetScene(battle, [&](TField& f) {
      for (int n = 1; n <= kSlots; ++n) f.tanks[n].present = 0;
      for (int n : c.people) f.tanks[n].present = 1;
      for (int n : c.bots) f.tanks[n].present = 1;
    });
    for (int n : c.people) score.TakeSlot(n, 10);
    for (int n : c.bots) score.TakeSlot(n, 0, true);
    EXPECT_EQ(score.Counting(battle), !c.people.empty());
    EXPECT_EQ(score.Count(c.hits, battle, 0), c.changed);
    EXPECT_EQ(score.JustWon(), c.roundWonBy);
    EXPECT_EQ(score.RoundOver(), c.roundWonBy != 0);
    int given = 0, gained = 0;
    for (int n = 1; n <= kSlots; ++n) {
      given += score.Figures(n).given + score.MatchFigures(n).given;
      gained += score.MatchFigures(n).gained;
    }
    EXPECT_EQ(given == 0, c.changed == 0u);
    EXPECT_EQ(gained == 0, c.changed == 0u);
  }
}

// On the server: computer-driven tanks alone tell no figures and no round; the round text says
// why.
TEST_F(Score, ARoundOfComputerDrivenTanksAloneCountsNothing) {
  Make(1);
  rooms->seating.LeavePlayer(ana);
  rooms->seating.LeavePlayer(bob);
  rooms->seating.SetBotTarget(2);
  rooms->seating.FillBots();
  ASSERT_TRUE(rooms->seating.Seat(1).bot && rooms->seating.Seat(3).bot);
  ASSERT_FALSE(rooms->score.Counting(rooms->battle));
  Place(1, 600, 600);
  Place(3, 1400, 1400);
  SetScene(rooms->battle, [](TField& f) { f.bullets[0] = TBullet{1400, 1392, 0, 8, 30}; });
  port.sent.clear();
  srv->Timer1Timer();
  for (const TSent& d : port.sent)
    EXPECT_FALSE(d.bytes.starts_with("pts:") || d.bytes.starts_with("rnd:")) << d.bytes;
  EXPECT_EQ(rooms->battle.Hits(), (std::vector<THit>{{1, 3}}));  // it did land
  EXPECT_FALSE(rooms->score.RoundOver());
  EXPECT_EQ(rooms->score.Figures(1), (TFigures{0, 0, 0}));
  EXPECT_EQ(RoundText(rooms->score, rooms->battle, kRoundWordsForOperator,
                      [](int n) { return "tank " + std::to_string(n); }),
            "round 1 (to 1 hit): nothing counts while no person holds a tank; match to 3 rounds: "
            "tank 1 0, tank 3 0");
}

// What a restart keeps of the match: in a round's pause the round after it; in a won match's
// pause a new match from round 1, nobody's rounds kept.
TEST(ScoreMatchState, APauseCountsAsOverAndAWonMatchAsANewOne) {
  TBattle battle(7u);
  SetScene(battle, [](TField& f) { f.tanks[1].present = f.tanks[2].present = 1; });
  TScore score(1, 2);
  score.TakeSlot(1, 0);
  score.TakeSlot(2, 0);
  EXPECT_EQ(score.Match(), (TMatchState{1, 1, {}}));
  score.Count({{1, 2}}, battle, 0);
  EXPECT_EQ(score.Match(), (TMatchState{2, 1, {0, 1, 0, 0, 0}}));
  EXPECT_EQ(score.Rounds(), 1);
  score.NewRound();
  EXPECT_EQ(score.Match(), (TMatchState{2, 1, {0, 1, 0, 0, 0}}));
  score.Count({{1, 2}}, battle, 0);
  ASSERT_TRUE(score.MatchOver());
  EXPECT_EQ(score.Match(), (TMatchState{1, 1, {}}));
  // Taken back, the match goes on where it stood, and its next round can win it.
  score.RestoreMatch(TMatchState{2, 1, {0, 0, 1, 0, 0}});
  EXPECT_FALSE(score.RoundOver());
  EXPECT_EQ(score.RoundsWon(2), 1);
  score.Count({{2, 1}}, battle, 0);
  EXPECT_EQ(score.JustWonMatch(), 2);
}

}  // namespace
}  // namespace kv
