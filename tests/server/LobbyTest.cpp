// The lobby on the server: the probe's answer, the chat's relay, the names a log-in that waited
// for the checker would have missed, and a seat taken over from a second address.
#include <algorithm>

#include "protocol/wire/Wire.h"
#include "server/Lobby.h"
#include "server/battle/Bots.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

using Msgs = std::vector<std::string>;

class LobbyTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    Ready();
  }
  TServerSetup MakeSetup() override {
    TServerSetup setup = ServerTest::MakeSetup();
    setup.checker = &checker;
    setup.clockMs = [this] { return now; };
    setup.name = name;
    setup.maxOnline = maxOnline;
    return setup;
  }
  // Rooms made anew after a change of name or maxOnline.
  void Remake() {
    Make();
    Ready();
  }
  void Ready() {
    rooms->store.Load();
    rooms->events.clockMs = [this] { return now; };
  }
  void Datagram(const std::string& bytes, const std::string& from) {
    server->UDP1DataReceived(bytes, from);
  }
  // A player online at ip, with a plain password (logs in at once), in game number jg.
  int Online(const std::string& nick, const std::string& ip, const std::string& jg) {
    return AddPlayer(nick, "pw", ip, jg, ">");
  }
  // A player with a stored hash; verified: this process has checked it already.
  int Hashed(const std::string& nick, const std::string& pw, const std::string& ip,
             const std::string& jg, bool verified) {
    const std::string field = HashPassword(UpperAscii(pw), rooms->logIn.Cost());
    const int row = AddPlayer(nick, field, ip, jg);
    if (verified) rooms->logIn.Credentials().Remember(row, field, UpperAscii(pw), true);
    return row;
  }
  // What a join into slot n (or a take-over of it) tells the player, up to its "mtl:".
  Msgs JoinPart(int n, const std::string& nick) const {
    const TTank& t = rooms->battle.Tank(n);
    return {MsgTnk(n, t.present, t.x, t.y, t.throttle, t.hullAngle, t.turretAngle, t.ammo),
            MsgJog(n), MsgNik(n, nick), MsgFot(n, nick), MsgMtlJoin()};
  }
  std::vector<std::string> ConsoleEndings(const std::string& marker) const {
    std::vector<std::string> out;
    for (const std::string& n : port.notes)
      if (const std::size_t at = n.find(marker); at != std::string::npos)
        out.push_back(n.substr(at));
    return out;
  }
  // Every cell of every row, to compare before and after.
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (int row = 1; row < rooms->cad.RowCount(); ++row)
      for (int c = 0; c < TRegistry::kColumns; ++c) out.push_back(rooms->cad.Cell(c, row));
    return out;
  }

  TStepWorker checker;
  std::int64_t now = 50'000;
  std::string name = "arena";
  std::size_t maxOnline = 512;
};

// ---- the probe ----

TEST_F(LobbyTest, AProbeIsAnsweredWithTheServersStateAndChangesNothing) {
  struct TCase {
    const char* what;
    int persons;  // seated in slots 1.. in turn
    int bots;     // computer-driven tanks in the free slots
    int waiting;  // online players in the line
    int offline;  // registered players not online
    std::size_t maxOnline;
    std::string name;
    std::string answer;
  };
  const std::string longName(40, 'k');
  const std::vector<TCase> cases = {
      {"empty", 0, 0, 0, 0, 512, "arena", "inf:arena|0|0|0|0|512|"},
      {"bots alone", 0, 3, 0, 2, 512, "arena", "inf:arena|0|3|0|0|512|"},
      {"people and bots", 2, 2, 0, 0, 8, "arena", "inf:arena|2|2|0|2|8|"},
      {"a full field and a line", 4, 0, 3, 1, 20, "Sala da Ana", "inf:Sala da Ana|4|0|3|7|20|"},
      {"a long name is cut to 32", 1, 0, 0, 0, 512, longName,
       "inf:" + std::string(32, 'k') + "|1|0|0|1|512|"},
      {"bars and control characters go, cp1252 letters stay", 0, 0, 0, 0, 512,
       "|Jo\xE3o\x01|\x7F\x80\x9F\xA0s\tala\x85|", "inf:Jo\xE3o\xA0sala|0|0|0|0|512|"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    name = c.name;
    maxOnline = c.maxOnline;
    port.sent.clear();
    Remake();
    for (int i = 0; i < c.persons; ++i) {
      const std::string nick = "p" + std::to_string(i + 1);
      const int row = Online(nick, "10.0.1." + std::to_string(i + 1), std::to_string(i + 1));
      rooms->seating.PutInSlot(row, i + 1, nick);
    }
    rooms->seating.SetBotTarget(c.bots);
    rooms->seating.FillBots();
    for (int i = 0; i < c.waiting; ++i)
      Online("w" + std::to_string(i + 1), "10.0.2." + std::to_string(i + 1),
             std::to_string(kSlots + 1 + i));
    for (int i = 0; i < c.offline; ++i) AddPlayer("o" + std::to_string(i + 1), "pw", "", "0");
    const std::vector<std::string> before = Rows();
    const int rowCount = rooms->cad.RowCount();
    port.sent.clear();

    Datagram("inf:", "127.0.0.9");
    EXPECT_EQ(port.sent, (std::vector<TSent>{{"127.0.0.9", c.answer}}));
    EXPECT_EQ(rooms->cad.RowCount(), rowCount);
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(rooms->logIn.Admission().Dropped(), 0u);
    // Nobody was marked online or seated: the next tick goes to the same players as before.
    for (int n = 1; n <= kSlots; ++n)
      EXPECT_EQ(rooms->battle.Present(n), n <= c.persons + c.bots) << n;
  }
}

TEST_F(LobbyTest, OnlyTheExactProbeIsAnsweredAndWithinTheSendersBudget) {
  for (const char* other : {"inf", "inf:x", "inf:\n", "INF:", " inf:"}) {
    Datagram(other, "127.0.0.9");
    EXPECT_TRUE(port.sent.empty()) << other;
  }

  // Four answers a second per address, as for a discovery; another address has its own.
  for (int i = 0; i < 6; ++i) Datagram("inf:", "127.0.0.8");
  Datagram("inf:", "127.0.0.7");
  EXPECT_EQ(port.To("127.0.0.8").size(), 4u);
  EXPECT_EQ(port.To("127.0.0.7").size(), 1u);
  EXPECT_EQ(rooms->logIn.Admission().Dropped(), 2u);
  now += 1000;
  Datagram("inf:", "127.0.0.8");
  EXPECT_EQ(port.To("127.0.0.8").size(), 5u);
}

// ---- the chat ----

class ChatTest : public LobbyTest {
 protected:
  void SetUp() override {
    LobbyTest::SetUp();
    ana = Online("ana", "127.0.0.5", "1");
    rooms->seating.PutInSlot(ana, 1, "Ana");    // typed "Ana" at the join: "nik:1|Ana"
    bia = Online("bia", "127.0.0.6", "5");      // in the line
    AddPlayer("caio", "pw", "127.0.0.7", "0");  // registered, not online
    port.sent.clear();
  }
  // What every online player got, in order (the same for each, checked).
  Msgs Relayed() {
    const Msgs a = port.To("127.0.0.5"), b = port.To("127.0.0.6");
    EXPECT_EQ(a, b);
    EXPECT_TRUE(port.To("127.0.0.7").empty());
    port.sent.clear();
    return a;
  }
  int ana = 0, bia = 0;
};

TEST_F(ChatTest, ALineGoesToEveryOnlinePlayerAndTheConsole) {
  Datagram("#-/ana|pw|msg:oi, tudo bem? |x|", "127.0.0.5");
  EXPECT_EQ(Relayed(), (Msgs{"msg:Ana|oi, tudo bem? |x|"}));
  Datagram("#-/bia|pw|msg:fila \xE9 longa", "127.0.0.6");
  EXPECT_EQ(Relayed(), (Msgs{"msg:bia|fila \xE9 longa"}));
  EXPECT_EQ(ConsoleEndings("\" says: "),
            (Msgs{"\" says: oi, tudo bem? |x|", "\" says: fila \xC3\xA9 longa"}));
  EXPECT_EQ(ConsoleEndings("\"bia\" says").size(), 1u);
  // The chat changed nobody's seat or place.
  EXPECT_EQ(rooms->cad.Jg(ana), 1);
  EXPECT_EQ(rooms->cad.Jg(bia), 5);
}

TEST_F(ChatTest, ALineIsCleanedThenCut) {
  const std::string x80(80, 'x');
  struct TCase {
    std::string typed, relayed;  // relayed empty: nothing goes out
  };
  const std::vector<TCase> cases = {
      {"a\x01"
       "b\x1F"
       "c\x7F"
       "d",
       "abcd"},
      {"\x80\x81\x8D\x9F\xA0\xE1\xFF!", "\xA0\xE1\xFF!"},
      {"tab\there\r\nline", "tabhereline"},
      {std::string(100, 'x'), x80},
      {std::string(5, '\x02') + x80 + "y", x80},  // cut after the cleaning
      {std::string(79, 'x') + "\xE1\xE1", std::string(79, 'x') + "\xE1"},
      {"\x01\x02\x85", ""},  // nothing left: nothing relayed
      {"", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed);
    now += 1000;
    Datagram("#-/ana|pw|msg:" + c.typed, "127.0.0.5");
    EXPECT_EQ(Relayed(), c.relayed.empty() ? Msgs{} : Msgs{"msg:Ana|" + c.relayed});
  }
}

TEST_F(ChatTest, OneLineASecondWithABurstOfThree) {
  // (ms from the start, lines sent at that moment, lines relayed)
  const std::vector<std::tuple<int, int, int>> steps = {
      {0, 4, 3},    // the burst, then dropped
      {999, 1, 0},  // not yet a second
      {1000, 2, 1}, {1999, 1, 0},
      {2000, 1, 1}, {9000, 5, 3},  // a long pause fills the burst again, never more
  };
  const std::int64_t start = now;
  int line = 0;
  for (const auto& [at, sent, relayed] : steps) {
    SCOPED_TRACE(at);
    now = start + at;
    Msgs expected;
    for (int i = 0; i < sent; ++i, ++line) {
      const std::string text = "linha " + std::to_string(line);
      Datagram("#-/ana|pw|msg:" + text, "127.0.0.5");
      if (i < relayed) expected.push_back("msg:Ana|" + text);
    }
    EXPECT_EQ(Relayed(), expected);
  }
  // Each player has a rate of their own.
  Datagram("#-/bia|pw|msg:eu", "127.0.0.6");
  EXPECT_EQ(Relayed(), (Msgs{"msg:bia|eu"}));
}

TEST_F(ChatTest, EachReaderTakesThreeLinesASecondWithABurstOfFiveFromAllSenders) {
  // Thirty players in the line besides ana and bia, each sending within her own rate: one line
  // a second for five seconds.
  const auto ip = [](int i) { return "127.0.2." + std::to_string(i + 1); };
  for (int i = 0; i < 30; ++i) Online("p" + std::to_string(i), ip(i), std::to_string(6 + i));
  const std::int64_t start = now;
  Msgs lines;  // what every reader gets, in order
  for (int second = 0; second < 5; ++second) {
    now = start + second * 1000;
    for (int i = 0; i < 30; ++i) {
      const std::string text = "linha " + std::to_string(second) + "." + std::to_string(i);
      Datagram("#-/p" + std::to_string(i) + "|pw|msg:" + text, ip(i));
      // The first second's burst of five, then three a second, whoever sends them.
      if (i < (second == 0 ? 5 : 3)) lines.push_back("msg:p" + std::to_string(i) + "|" + text);
    }
  }
  ASSERT_EQ(lines.size(), 17u);  // where 150 were sent
  EXPECT_EQ(port.To("127.0.0.5"), lines);
  EXPECT_EQ(port.To("127.0.0.6"), lines);
  // A sender hears that a line of hers did not reach everybody, once in five seconds: p0..p2
  // were always in time; p3 and p4 first missed at second 1, the others at second 0.
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    Msgs got = port.To(ip(i));
    const auto notices = std::count(got.begin(), got.end(), std::string(kSysChatFull));
    EXPECT_EQ(notices, i < 3 ? 0 : 1);
    std::erase(got, std::string(kSysChatFull));
    EXPECT_EQ(got, lines);
  }
  EXPECT_EQ(port.To(ip(3))[5 + 3], std::string(kSysChatFull));  // after second 1's three lines
  EXPECT_EQ(port.To(ip(5))[5], std::string(kSysChatFull));      // after second 0's five
  // After five quiet seconds a sender who misses again hears of it again.
  port.sent.clear();
  now = start + 10'000;
  for (int i = 0; i < 6; ++i) Datagram("#-/p" + std::to_string(i) + "|pw|msg:de novo", ip(i));
  EXPECT_EQ(port.To(ip(5)).back(), std::string(kSysChatFull));
  EXPECT_EQ(port.To("127.0.0.5").size(), 5u);
}

TEST_F(ChatTest, NoRelayWithoutAVerifiedPlayerInTheGame) {
  Datagram("#-/ana|errado|msg:forjada", "127.0.0.9");  // wrong password from elsewhere
  EXPECT_EQ(port.To("127.0.0.9"), (Msgs{std::string(kSysNickTaken), "off:"}));
  EXPECT_TRUE(port.To("127.0.0.5").empty());
  EXPECT_TRUE(port.To("127.0.0.6").empty());
  port.sent.clear();
  // A registered player who is not in the game is logged in, but neither seated nor relayed.
  const int caio = rooms->cad.FindNick("CAIO");
  Datagram("#-/caio|pw|msg:ola", "127.0.0.7");
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(rooms->cad.Jg(caio), 0);
  // Not an envelope at all: dropped.
  Datagram("msg:ana|falsa", "127.0.0.5");
  EXPECT_TRUE(port.sent.empty());
}

// ---- the names a log-in that waited would miss ----

TEST_F(LobbyTest, ALogInThatWaitedHearsOfThoseSeatedMeanwhile) {
  const int caio = Online("caio", "127.0.0.7", "1");
  rooms->seating.PutInSlot(caio, 1, "caio");
  const int ana = Hashed("ana", "segredo", "10.0.0.1", "0", false);
  Hashed("bia", "pw", "10.0.0.2", "0", true);
  port.sent.clear();

  Datagram("#-/ana|segredo|srv:", "127.0.0.5");  // answered at once; the check waits
  EXPECT_EQ(port.To("127.0.0.5"), (Msgs{"srv:192.168.0.10", "nik:1|caio", "fot:1|caio"}));
  Datagram("#-/bia|pw|srv:", "127.0.0.6");  // verified before: seated in slot 2 at once
  EXPECT_EQ(rooms->cad.Jg(rooms->cad.FindNick("BIA")), 2);
  EXPECT_EQ(port.To("127.0.0.5").size(), 3u);  // bia's names went to the online players only

  port.sent.clear();
  ASSERT_TRUE(checker.RunNext());
  ASSERT_EQ(rooms->cad.Jg(ana), 3);
  Msgs expected = JoinPart(3, "ana");
  for (const char* pts : {"pts:1|0|0|0|", "pts:2|0|0|0|", "pts:3|0|0|0|"}) expected.push_back(pts);
  for (const char* m : {"nik:1|caio", "fot:1|caio", "nik:2|bia", "fot:2|bia"})
    expected.push_back(m);
  EXPECT_EQ(port.To("127.0.0.5"), expected);
}

TEST_F(LobbyTest, ALogInThatWaitedIntoTheLineHearsOfEverySeat) {
  const auto seat = [this](int n) {
    const std::string nick = "p" + std::to_string(n);
    rooms->seating.PutInSlot(Online(nick, "10.0.1." + std::to_string(n), std::to_string(n)), n,
                             nick);
  };
  for (int n = 1; n <= 3; ++n) seat(n);
  const int ana = Hashed("ana", "segredo", "10.0.0.1", "0", false);
  Datagram("#-/ana|segredo|srv:", "127.0.0.5");
  seat(4);  // while ana's password is checked
  port.sent.clear();
  ASSERT_TRUE(checker.RunNext());
  EXPECT_EQ(rooms->cad.Jg(ana), 5);
  // Every seat's name and, as the line watches the battle, every seat's figures.
  EXPECT_EQ(port.To("127.0.0.5"),
            (Msgs{"fla:1", "nik:1|p1", "fot:1|p1", "nik:2|p2", "fot:2|p2", "nik:3|p3", "fot:3|p3",
                  "nik:4|p4", "fot:4|p4", "pts:1|0|0|0|", "pts:2|0|0|0|", "pts:3|0|0|0|",
                  "pts:4|0|0|0|"}));
}

TEST_F(LobbyTest, ALogInThatWaitedWhileNobodyWasSeatedIsNotToldTheNamesTwice) {
  const int caio = Online("caio", "127.0.0.7", "1");
  rooms->seating.PutInSlot(caio, 1, "caio");
  Hashed("ana", "segredo", "10.0.0.1", "0", false);
  Datagram("#-/ana|segredo|srv:", "127.0.0.5");
  port.sent.clear();
  ASSERT_TRUE(checker.RunNext());
  Msgs expected = JoinPart(2, "ana");
  expected.push_back("pts:1|0|0|0|");
  expected.push_back("pts:2|0|0|0|");
  EXPECT_EQ(port.To("127.0.0.5"), expected);
}

TEST_F(LobbyTest, ALogInAnsweredAtOnceIsNotToldTheNamesTwice) {
  const int caio = Online("caio", "127.0.0.7", "1");
  rooms->seating.PutInSlot(caio, 1, "caio");
  Hashed("ana", "segredo", "10.0.0.1", "0", true);
  port.sent.clear();
  Datagram("#-/ana|segredo|srv:", "127.0.0.5");
  Msgs expected = {"srv:192.168.0.10", "nik:1|caio", "fot:1|caio"};
  for (const std::string& m : JoinPart(2, "ana")) expected.push_back(m);
  expected.push_back("pts:1|0|0|0|");
  expected.push_back("pts:2|0|0|0|");
  EXPECT_EQ(port.To("127.0.0.5"), expected);
}

// ---- a seat taken over from a second address ----

class TakeOverTest : public LobbyTest {
 protected:
  void SetUp() override {
    LobbyTest::SetUp();
    bia = Online("bia", "127.0.0.6", "1");
    rooms->seating.PutInSlot(bia, 1, "bia");
    ana = Online("ana", "127.0.0.5", "2");
    rooms->seating.PutInSlot(ana, 2, "ana");
    port.sent.clear();
  }
  int ana = 0, bia = 0;
};

TEST_F(TakeOverTest, ATankIsTakenOverByAVerifiedLogInFromANewAddress) {
  Datagram("#-/ana|pw|srv:", "127.0.0.9");
  Msgs expected = {"srv:192.168.0.10", "nik:1|bia", "fot:1|bia", "nik:2|ana", "fot:2|ana"};
  for (const std::string& m : JoinPart(2, "ana")) expected.push_back(m);
  expected.push_back("pts:1|0|0|0|");
  expected.push_back("pts:2|0|0|0|");
  EXPECT_EQ(port.To("127.0.0.9"), expected);
  // The old address hears why, then "off:", between the new one's discovery answer and its
  // tank: every datagram in its order.
  std::vector<TSent> all;
  for (std::size_t k = 0; k < 5; ++k) all.push_back({"127.0.0.9", expected[k]});
  all.push_back({"127.0.0.5", std::string(kSysTakenOver)});
  all.push_back({"127.0.0.5", "off:"});
  for (std::size_t k = 5; k < expected.size(); ++k) all.push_back({"127.0.0.9", expected[k]});
  EXPECT_EQ(port.sent, all);
  EXPECT_TRUE(port.To("127.0.0.6").empty());
  EXPECT_EQ(ConsoleEndings("\"ana\" took"),
            (Msgs{"\"ana\" took over tank 2 at 127.0.0.9 from 127.0.0.5"}));
  EXPECT_EQ(rooms->cad.Ip(ana), "127.0.0.9");
  EXPECT_EQ(rooms->cad.Jg(ana), 2);
  EXPECT_EQ(rooms->seating.Seat(2).ip, "127.0.0.9");

  // The new address steers the tank and gets the ticks; the old one gets nothing more.
  port.sent.clear();
  Datagram("#-/ana|pw|kup:2", "127.0.0.9");
  EXPECT_EQ(rooms->battle.Tank(2).throttle, 1);
  server->Timer1Timer();
  EXPECT_TRUE(port.To("127.0.0.5").empty());
  EXPECT_FALSE(port.To("127.0.0.9").empty());
}

TEST_F(TakeOverTest, APlaceInTheLineIsTakenOverAndAnyCommandLogsIn) {
  const int caio = Online("caio", "127.0.0.7", "5");
  const int duda = Online("duda", "127.0.0.8", "6");
  Datagram("#-/duda|pw|png:", "127.0.0.10");  // not a discovery: the names come with the place
  EXPECT_EQ(port.To("127.0.0.10"), (Msgs{"fla:2", "nik:1|bia", "fot:1|bia", "nik:2|ana",
                                         "fot:2|ana", "pts:1|0|0|0|", "pts:2|0|0|0|"}));
  EXPECT_EQ(port.To("127.0.0.8"), (Msgs{std::string(kSysTakenOver), "off:"}));
  EXPECT_TRUE(port.To("127.0.0.7").empty());
  EXPECT_EQ(ConsoleEndings("\"duda\" took"),
            (Msgs{"\"duda\" took over place 2 in the line at 127.0.0.10 from 127.0.0.8"}));
  EXPECT_EQ(rooms->cad.Jg(duda), 6);
  EXPECT_EQ(rooms->cad.Jg(caio), 5);
}

TEST_F(TakeOverTest, NoTakeOverWithoutTheRightPasswordOrFromTheSameAddress) {
  Datagram("#-/ana|errado|srv:", "127.0.0.9");
  EXPECT_EQ(port.To("127.0.0.9"), (Msgs{"srv:192.168.0.10", "nik:1|bia", "fot:1|bia", "nik:2|ana",
                                        "fot:2|ana", std::string(kSysNickTaken), "off:"}));
  EXPECT_TRUE(port.To("127.0.0.5").empty());
  EXPECT_EQ(rooms->cad.Ip(ana), "127.0.0.5");
  EXPECT_EQ(rooms->seating.Seat(2).ip, "127.0.0.5");

  // The same address logging in again (a restarted client) is no take-over.
  port.sent.clear();
  Datagram("#-/ana|pw|png:", "127.0.0.5");
  EXPECT_TRUE(port.sent.empty());
  EXPECT_TRUE(ConsoleEndings("took over").empty());

  // Leaving from a new address leaves as before: the slot is free, nothing is taken over.
  Datagram("#-/ana|pw|off:", "127.0.0.9");
  EXPECT_EQ(rooms->cad.Jg(ana), 0);
  EXPECT_FALSE(rooms->battle.Present(2));
  EXPECT_TRUE(ConsoleEndings("took over").empty());
}

TEST_F(TakeOverTest, ASearchFromTheSameAddressIsToldItsPlaceAgain) {
  // ana's client restarted at her address: it knows no slot until told.
  Datagram("#-/ana|pw|srv:", "127.0.0.5");
  Msgs expected = {"srv:192.168.0.10", "nik:1|bia", "fot:1|bia", "nik:2|ana", "fot:2|ana"};
  for (const std::string& m : JoinPart(2, "ana")) expected.push_back(m);
  expected.push_back("pts:1|0|0|0|");
  expected.push_back("pts:2|0|0|0|");
  EXPECT_EQ(port.To("127.0.0.5"), expected);
  EXPECT_EQ(port.sent.size(), expected.size());
  EXPECT_TRUE(ConsoleEndings("took over").empty());
  EXPECT_EQ(rooms->cad.Jg(ana), 2);
  EXPECT_EQ(rooms->seating.Seat(2).ip, "127.0.0.5");

  // In the line: the place, and nothing more (the discovery answer named the seats).
  const int duda = Online("duda", "127.0.0.8", "6");
  port.sent.clear();
  Datagram("#-/duda|pw|srv:", "127.0.0.8");
  EXPECT_EQ(port.To("127.0.0.8"), (Msgs{"srv:192.168.0.10", "nik:1|bia", "fot:1|bia", "nik:2|ana",
                                        "fot:2|ana", "fla:2", "pts:1|0|0|0|", "pts:2|0|0|0|"}));
  EXPECT_EQ(rooms->cad.Jg(duda), 6);
}

// The operator's kick and ban end a session as a take-over does: the reason, then "off:", before
// anything the leave sets going (here the line's head takes the tank).
TEST_F(TakeOverTest, AKickOrABanSaysWhyBeforeItsOff) {
  const int caio = Online("caio", "127.0.0.7", "5");
  ASSERT_TRUE(server->Kick("ANA"));
  ASSERT_GE(port.sent.size(), 2u);
  EXPECT_EQ(port.sent[0], (TSent{"127.0.0.5", "sys:Voc\xEA foi removido da partida"}));
  EXPECT_EQ(port.sent[1], (TSent{"127.0.0.5", "off:"}));
  EXPECT_EQ(port.To("127.0.0.5").size(), 2u);
  EXPECT_EQ(rooms->cad.Jg(caio), 2);  // promoted after the kicked player heard why
  EXPECT_EQ(rooms->cad.Jg(ana), 0);

  port.sent.clear();
  server->Ban("bia", 0);
  EXPECT_EQ(port.To("127.0.0.6"), (Msgs{"sys:Acesso bloqueado", "off:"}));
  EXPECT_EQ(port.sent.front(), (TSent{"127.0.0.6", "sys:Acesso bloqueado"}));
  // Nobody online under that name: nothing is sent.
  port.sent.clear();
  EXPECT_FALSE(server->Kick("ana"));
  EXPECT_TRUE(port.sent.empty());
  // The take-over's reason, byte for byte.
  EXPECT_EQ(kSysTakenOver, "sys:Voc\xEA entrou de outro endere\xE7o");
}

TEST_F(TakeOverTest, TheOldAddressIsNotSignedOffWhenAnotherPlayerPlaysThere) {
  // bia and ana behind one address; ana moves to her own machine.
  rooms->cad.SetIp(bia, "127.0.0.5");
  Datagram("#-/ana|pw|png:", "127.0.0.9");
  EXPECT_TRUE(port.To("127.0.0.5").empty());
  EXPECT_EQ(port.To("127.0.0.9").front(), JoinPart(2, "ana").front());
}

}  // namespace
}  // namespace kv::test
