// Computer-driven tanks: where they sit and how they give way (through the dispatcher, with the
// exact datagrams), what they do in a battle with a fixed seed, and the server's options.
#include <algorithm>
#include <cstdlib>

#include "protocol/wire/Wire.h"
#include "server/battle/Bots.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

const std::string kBot1 = "Rob\xF4 1", kBot2 = "Rob\xF4 2", kBot3 = "Rob\xF4 3",
                  kBot4 = "Rob\xF4 4";

class BotSeating : public ServerTest {
 protected:
  TServerSetup MakeSetup() override {
    TServerSetup setup = ServerTest::MakeSetup();
    setup.bots = bots;
    return setup;
  }
  // A server with n computer-driven tanks, started as the window starts it.
  void Start(int n) {
    bots = n;
    Make();
    ASSERT_TRUE(server->FormCreate());
    port.sent.clear();
  }
  // A person's discovery from ip under nick: registers, logs in and joins.
  void Arrive(const std::string& nick, const std::string& ip) {
    server->UDP1DataReceived("#-/" + nick + "|pw|srv:", ip);
  }
  void Leave(const std::string& nick, const std::string& ip) {
    server->UDP1DataReceived("#-/" + nick + "|pw|off:", ip);
  }
  std::vector<TSent> To(const std::string& host, std::initializer_list<std::string> msgs) {
    std::vector<TSent> out;
    for (const std::string& m : msgs) out.push_back({host, m});
    return out;
  }
  // What a join into slot n sends to the joiner, and "nik:"/"fot:" to online (in row order);
  // then the new slot's figures to the others and every held slot's to the joiner (no points
  // and no hits in these tests).
  std::vector<TSent> Seated(int n, const std::string& nick, const std::string& ip,
                            const std::vector<std::string>& online) {
    const TTank& t = server->Battle().Tank(n);
    std::vector<TSent> out = {{ip, MsgTnk(n, 1, t.x, t.y, 0, 0, 0, 15)},
                              {ip, "jog:" + std::to_string(n)}};
    for (const char* code : {"nik:", "fot:"})
      for (const std::string& o : online) out.push_back({o, code + std::to_string(n) + "|" + nick});
    out.push_back({ip, "mtl:"});
    for (const std::string& o : online)
      if (o != ip) out.push_back({o, "pts:" + std::to_string(n) + "|0|0|0|"});
    for (int k = 1; k <= kSlots; ++k)
      if (server->Battle().Present(k)) out.push_back({ip, "pts:" + std::to_string(k) + "|0|0|0|"});
    return out;
  }
  int BotsInPlay() { return server->Seating().BotsInPlay(); }
  bool IsBot(int n) { return server->Seating().Seat(n).bot && server->Battle().Present(n); }
  std::string Jg(const std::string& nick) {
    return server->Cad().Cell(colJg, server->Cad().FindNick(UpperAscii(nick)));
  }

  int bots = 0;
};

TEST_F(BotSeating, WithNoOptionNothingChanges) {
  Start(0);
  for (int n = 1; n <= kSlots; ++n) EXPECT_FALSE(server->Battle().Present(n));
  Arrive("ana", "127.0.0.2");
  EXPECT_EQ(port.sent[0], (TSent{"127.0.0.2", "srv:192.168.0.10"}));
  EXPECT_EQ(Jg("ana"), "1");
  EXPECT_EQ(BotsInPlay(), 0);
}

TEST_F(BotSeating, ThreeBotsAndOnePersonMakeAFullBattle) {
  Start(3);
  EXPECT_TRUE(IsBot(1) && IsBot(2) && IsBot(3));
  EXPECT_FALSE(server->Battle().Present(4));
  EXPECT_EQ(server->Seating().Seat(2).nick, kBot2);
  EXPECT_EQ(server->Seating().Seat(2).row, 0);

  // The discovery answer names them in their slots; the person takes the free slot.
  Arrive("ana", "127.0.0.2");
  std::vector<TSent> expected =
      To("127.0.0.2", {"srv:192.168.0.10", "nik:1|" + kBot1, "fot:1|" + kBot1, "nik:2|" + kBot2,
                       "fot:2|" + kBot2, "nik:3|" + kBot3, "fot:3|" + kBot3});
  for (const TSent& s : Seated(4, "ana", "127.0.0.2", {"127.0.0.2"})) expected.push_back(s);
  EXPECT_EQ(port.sent, expected);
  EXPECT_EQ(Jg("ana"), "4");

  // A tick goes to the person only, with all four tanks present; the registry holds the person.
  port.sent.clear();
  server->Timer1Timer();
  ASSERT_FALSE(port.sent.empty());
  for (const TSent& s : port.sent) EXPECT_EQ(s.host, "127.0.0.2");
  for (int n = 1; n <= kSlots; ++n)
    EXPECT_EQ(port.sent[n - 1].bytes.substr(0, 8), "tnk:" + std::to_string(n) + "|1|") << n;
  EXPECT_EQ(server->Cad().RowCount(), 2);
  ASSERT_FALSE(port.notes.empty());
  const std::string said = " computer-driven tanks in play: 3";  // after the date and time
  ASSERT_GT(port.notes.back().size(), said.size());
  EXPECT_EQ(port.notes.back().substr(port.notes.back().size() - said.size()), said);
}

TEST_F(BotSeating, PeopleTakeBotsSlotsAtOnceAndNeverWaitWhileOnePlays) {
  Start(4);
  const std::vector<std::string> nicks = {"ana", "bia", "caio", "davi", "eva"};
  std::vector<std::string> online;
  for (int i = 0; i < 4; ++i) {
    const std::string ip = "127.0.0." + std::to_string(i + 2);
    online.push_back(ip);
    port.sent.clear();
    // The discovery answer names the four holders as they are before the join.
    std::vector<TSent> expected = {{ip, "srv:192.168.0.10"}};
    for (int k = 1; k <= kSlots; ++k)
      for (const char* code : {"nik:", "fot:"})
        expected.push_back({ip, code + std::to_string(k) + "|" + server->Seating().Seat(k).nick});
    Arrive(nicks[i], ip);
    // The bot with the highest slot gives way: 4, 3, 2, 1.
    const int n = 4 - i;
    for (const TSent& s : Seated(n, nicks[i], ip, online)) expected.push_back(s);
    EXPECT_EQ(port.sent, expected) << nicks[i];
    EXPECT_EQ(Jg(nicks[i]), std::to_string(n));
    EXPECT_EQ(BotsInPlay(), 3 - i);
    for (const TSent& s : port.sent) EXPECT_NE(s.bytes.substr(0, 4), "fla:");
  }
  // Only with four people does the fifth wait.
  port.sent.clear();
  Arrive("eva", "127.0.0.9");
  EXPECT_EQ(Jg("eva"), "5");
  // Her place, then the four seats' figures, which the line watches too.
  ASSERT_GE(port.sent.size(), 5u);
  EXPECT_EQ(port.sent[port.sent.size() - 5], (TSent{"127.0.0.9", "fla:1"}));
  for (int k = 1; k <= 4; ++k)
    EXPECT_EQ(port.sent[port.sent.size() - 5 + k].bytes.substr(0, 6),
              "pts:" + std::to_string(k) + "|");

  // A person leaves with someone waiting: the waiter gets the slot, no bot comes back.
  Leave("bia", "127.0.0.3");
  EXPECT_EQ(Jg("eva"), "3");
  EXPECT_EQ(BotsInPlay(), 0);
}

TEST_F(BotSeating, ALeavingPersonsSlotComesBackToABotUpToTheCount) {
  Start(3);
  Arrive("ana", "127.0.0.2");  // slot 4
  Arrive("bia", "127.0.0.3");  // takes bot 3's slot
  ASSERT_EQ(Jg("bia"), "3");
  ASSERT_EQ(BotsInPlay(), 2);

  port.sent.clear();
  Leave("bia", "127.0.0.3");
  EXPECT_EQ(port.sent, To("127.0.0.2", {"nik:3|" + kBot3, "fot:3|" + kBot3, "pts:3|0|0|0|"}));
  EXPECT_TRUE(IsBot(3));
  const TTank& t = server->Battle().Tank(3);
  EXPECT_EQ(t.ammo, 15);  // a fresh tank
  EXPECT_EQ(t.hitCounter, 5);

  // Three bots play already: the next slot left stays free.
  port.sent.clear();
  Leave("ana", "127.0.0.2");
  EXPECT_TRUE(port.sent.empty());
  EXPECT_FALSE(server->Battle().Present(4));
  EXPECT_EQ(BotsInPlay(), 3);
}

TEST_F(BotSeating, BotsAreNeverPingedNorDroppedNorSentAnything) {
  Start(2);
  Arrive("ana", "127.0.0.2");
  port.sent.clear();
  server->Timer2Timer();  // ping
  EXPECT_EQ(port.sent, To("127.0.0.2", {"png:"}));
  server->Timer2Timer();  // drop: ana did not answer
  for (int k = 0; k < 3; ++k) server->Timer1Timer();
  EXPECT_TRUE(IsBot(1) && IsBot(2));
  for (const TSent& s : port.sent) EXPECT_EQ(s.host, "127.0.0.2");
}

TEST_F(BotSeating, BotNicknamesAreRefused) {
  Start(1);
  // An older file's row under such a name logs in no more either.
  AddPlayer("Rob\xF4 2", "pw", "", "0");
  struct {
    std::string nick;
    bool refused;
  } const cases[] = {
      {"Rob\xF4 1", true},  {"rob\xF4 4", true},   {"ROB\xF4 3", true}, {"Rob\xF4 2", true},
      {"Rob\xF4 5", false}, {"Rob\xF4 1x", false}, {"Robo 1", true},
  };
  int ip = 2;
  for (const auto& c : cases) {
    const int rows = server->Cad().RowCount();
    port.sent.clear();
    const std::string from = "127.0.0." + std::to_string(ip++);
    server->UDP1DataReceived("#-/" + c.nick + "|pw|kup:0", from);
    if (c.refused) {
      EXPECT_EQ(port.sent, To(from, {std::string(kSysNickTaken), "off:"})) << c.nick;
      EXPECT_EQ(server->Cad().RowCount(), rows) << c.nick;
    } else {
      EXPECT_EQ(server->Cad().RowCount(), rows + 1) << c.nick;
    }
  }
}

TEST_F(BotSeating, TheFileHoldsOnlyPeople) {
  Start(3);
  Arrive("ana", "127.0.0.2");
  Arrive("bia", "127.0.0.3");
  ASSERT_EQ(Jg("bia"), "3");
  // Where each person was seated: the file keeps it.
  const std::string at4 =
      std::to_string(server->Battle().Tank(4).x) + "," + std::to_string(server->Battle().Tank(4).y);
  const std::string at3 =
      std::to_string(server->Battle().Tank(3).x) + "," + std::to_string(server->Battle().Tank(3).y);
  for (int k = 0; k < 200; ++k) server->Timer1Timer();
  Leave("bia", "127.0.0.3");
  for (int k = 0; k < 200; ++k) server->Timer1Timer();
  ASSERT_EQ(BotsInPlay(), 3);
  server->FormDestroy();
  EXPECT_EQ(
      WithoutSenha(ReadAll(Path("cadastro.txt"))),
      kHeader + ",ana,#,127.0.0.2,0," + at4 + ",15,4,\r\n" + ",bia,#,,0," + at3 + ",15,0,\r\n");
}

// ---- the decisions, on a battle alone ----

class BotBattle : public ::testing::Test {
 protected:
  void Place(int n, int x, int y, int hull = 0, int throttle = 0) {
    battle.Seat(n);
    battle.Occupy(n);
    SetScene(battle, [&](TField& f) {
      TTank& t = f.tanks[n];
      t.x = x;
      t.y = y;
      t.hullAngle = static_cast<std::uint8_t>(hull);
      t.turretAngle = static_cast<std::uint8_t>(hull);
      t.throttle = throttle;
    });
    battle.SetStep(n);
  }
  // Crates out of the way: in the far corner.
  void CratesAway() {
    SetScene(battle, [](TField& f) {
      for (TCrate& c : f.crates) c = {kMaxX - 8, kMaxY - 8};
    });
  }
  void Tick(TBots& bots, unsigned driven) {
    bots.Drive(battle, driven);
    battle.Tick(frame);
  }

  TBattle battle{2024};
  std::vector<std::string> frame;
};

// Out to 300 pixels, as far as the view reaches in each direction (a tank outside the view is
// never shot at: BotFairnessTest).
TEST_F(BotBattle, HitsAStillTankInItsViewAtEveryLevel) {
  struct {
    int dx, dy;
  } const where[] = {{300, 0}, {0, -190}, {-212, 150}, {-300, 40}};
  for (int level = 1; level <= 3; ++level) {
    for (const auto& w : where) {
      battle.Start();
      CratesAway();
      Place(1, 1000, 1000);
      Place(2, 1000 + w.dx, 1000 + w.dy);
      TBots bots(level, 99);
      int ticks = 0;
      while (battle.Tank(2).hitCounter == 5 && ticks < 250) {
        Tick(bots, 1u << 1);
        ++ticks;
      }
      EXPECT_LT(battle.Tank(2).hitCounter, 5)
          << "level " << level << " target at " << w.dx << "," << w.dy;
    }
  }
}

TEST_F(BotBattle, WithTwoRoundsItFetchesACrate) {
  for (int level = 1; level <= 3; ++level) {
    battle.Start();
    CratesAway();
    SetScene(battle, [](TField& f) { f.crates[2] = {1200, 760}; });
    Place(1, 1000, 1000, 128);  // facing away from the crate
    SetScene(battle, [](TField& f) { f.tanks[1].ammo = 2; });
    Place(2, 700, 1200);  // something to shoot at, too
    TBots bots(level, 7);
    int ticks = 0;
    while (battle.Tank(1).ammo < 15 && ticks < 400) {
      Tick(bots, 1u << 1);
      ++ticks;
    }
    EXPECT_GE(battle.Tank(1).ammo, 15) << "level " << level;
  }
}

TEST_F(BotBattle, NearTheEdgeItTurnsAway) {
  struct {
    int x, y, hull;
  } const cases[] = {
      {kMinX + 6, 1000, 192}, {kMaxX - 6, 1000, 64},       {1000, kMinY + 6, 0},
      {1000, kMaxY - 6, 128}, {kMinX + 6, kMinY + 6, 224},
  };
  for (int level = 1; level <= 3; ++level) {
    for (const auto& c : cases) {
      battle.Start();
      CratesAway();
      Place(1, c.x, c.y, c.hull, 1);
      TBots bots(level, 5);
      int atEdge = 0;
      for (int k = 0; k < 300; ++k) {
        Tick(bots, 1u << 1);
        const TTank& t = battle.Tank(1);
        atEdge += t.x == kMinX || t.x == kMaxX || t.y == kMinY || t.y == kMaxY;
      }
      // The ticks it takes to turn (level 1 acts every fourth to seventh tick), never stuck there.
      EXPECT_LE(atEdge, 48) << "level " << level << " at " << c.x << "," << c.y;
      const TTank& t = battle.Tank(1);
      EXPECT_TRUE(t.x > kMinX + 20 && t.x < kMaxX - 20 && t.y > kMinY + 20 && t.y < kMaxY - 20)
          << t.x << "," << t.y;
    }
  }
}

// Two level-1 tanks against two level-3 tanks, ten times over: the level-1 pair is hit at least
// half as often again as the level-3 pair (about twice as often with these seeds).
TEST_F(BotBattle, TheHigherLevelWins) {
  int hitsOnLevel1 = 0, hitsOnLevel3 = 0;
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    battle = TBattle(seed);
    battle.Start();
    for (int n = 1; n <= kSlots; ++n) {
      battle.Seat(n);
      battle.Occupy(n);
    }
    TBots weak(1, seed), strong(3, seed + 100);
    for (int k = 0; k < 1500; ++k) {
      weak.Drive(battle, 0b00110);
      strong.Drive(battle, 0b11000);
      battle.Tick(frame);
      for (const std::string& m : frame) {
        hitsOnLevel1 += m == "sng:1" || m == "sng:2";
        hitsOnLevel3 += m == "sng:3" || m == "sng:4";
      }
    }
  }
  EXPECT_GT(2 * hitsOnLevel1, 3 * hitsOnLevel3) << hitsOnLevel1 << " vs " << hitsOnLevel3;
}

// Each tank's change between two ticks is what at most one key command makes of it.
TEST_F(BotBattle, AtMostOneKeyCommandPerTankAndTick) {
  for (int level = 1; level <= 3; ++level) {
    battle.Start();
    for (int n = 1; n <= kSlots; ++n) Place(n, 700 + 150 * n, 700 + 90 * n);
    TBots bots(level, 11);
    const unsigned all = 0b11110;
    int commands = 0;
    for (int k = 0; k < 1500; ++k) {
      const TBattle before = battle;
      bots.Drive(battle, all);
      for (int n = 1; n <= kSlots; ++n) {
        int matches = 0;
        bool none = false;
        for (const char* key : {"", "kdr", "ktr", "kes", "kte", "kup", "kdw", "ksp"}) {
          TBattle one = before;
          one.ApplyKey(key, n);
          const TTank &a = one.Tank(n), &b = battle.Tank(n);
          const bool same = a.x == b.x && a.y == b.y && a.throttle == b.throttle &&
                            a.hullAngle == b.hullAngle && a.turretAngle == b.turretAngle &&
                            a.ammo == b.ammo && a.dx == b.dx && a.dy == b.dy;
          bool bulletsSame = true;
          for (int i = kBulletsPerTank * (n - 1); i < kBulletsPerTank * n; ++i)
            bulletsSame = bulletsSame && one.Bullet(i).life == battle.Bullet(i).life &&
                          one.Bullet(i).x == battle.Bullet(i).x;
          if (same && bulletsSame) {
            ++matches;
            none = none || *key == '\0';
          }
        }
        ASSERT_GE(matches, 1) << "level " << level << " tick " << k << " tank " << n;
        commands += !none;
      }
      battle.Tick(frame);
    }
    // They do act: most ticks at level 3, fewer at level 1.
    EXPECT_GT(commands, 1500 * 4 / (level == 1 ? 10 : 4)) << "level " << level;
  }
}

TEST(BotNames, ReservedNicknames) {
  EXPECT_EQ(BotNick(1), "Rob\xF4 1");
  EXPECT_EQ(BotNick(4), "Rob\xF4 4");
  for (int n = 1; n <= kSlots; ++n) EXPECT_TRUE(IsBotNick(UpperAscii(BotNick(n))));
  // Look-alikes read as the same name on a screen: without the accent, in other case, with a
  // space more.
  for (const char* nick : {"ROBO 1", "ROB\xD4 1", "ROB\xF4 1 "})
    EXPECT_TRUE(IsBotNick(nick)) << nick;
  for (const char* nick : {"ROB\xF4 0", "ROB\xF4 5", ""}) EXPECT_FALSE(IsBotNick(nick)) << nick;
}

}  // namespace
}  // namespace kv::test
