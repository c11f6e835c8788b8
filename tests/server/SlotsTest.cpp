#include <gtest/gtest.h>

#include "protocol/wire/Wire.h"
#include "tests/server/SeatingFixture.h"

namespace kv {
namespace {

using Msgs = std::vector<std::string>;

class Slots : public SeatingFixture {
 protected:
  // Players named a, b, c, ... at 10.0.0.1, 10.0.0.2, ..., each joined in turn.
  std::vector<int> JoinPlayers(int count) {
    std::vector<int> rows;
    for (int i = 0; i < count; ++i) {
      const int row = AddPlayer(std::string(1, static_cast<char>('a' + i)), Ip(i));
      Join(row);
      rows.push_back(row);
    }
    port.sent.clear();
    return rows;
  }
  static std::string Ip(int i) { return "10.0.0." + std::to_string(i + 1); }
  // What a join into slot n sends to the joiner, its own part only; then the figures of every
  // held slot (nobody has any points or hits in these tests).
  Msgs JoinerPart(int n, const std::string& nick) const {
    const TTank& t = battle.Tank(n);
    Msgs out = {MsgTnk(n, 1, t.x, t.y, 0, 0, 0, 15), MsgJog(n), MsgNik(n, nick), MsgFot(n, nick),
                MsgMtlJoin()};
    for (int k = 1; k <= kSlots; ++k)
      if (battle.Present(k)) out.push_back("pts:" + std::to_string(k) + "|0|0|0|");
    return out;
  }
  // The ping tick, with the given rows answering before the drop tick.
  void LivenessCycle(const std::vector<int>& answering) {
    srv.Timer2Timer();
    for (int row : answering) cad.SetCell(colMarker, row, ">");
    port.sent.clear();
    srv.Timer2Timer();
  }
};

TEST_F(Slots, AJoinIntoASlotSetsTheTankAndAnnouncesIt) {
  const int other = AddPlayer("bob", "10.0.0.9", ">", "3");
  const int row = AddPlayer("ana", "10.0.0.1");
  cad.SetCell(colPontos, row, "42");
  SetScene(battle, [](TField& f) {
    f.tanks[1].present = 1;  // slot 1 is taken
    f.bullets[10] = {1, 2, 3, 4, 5};
  });
  seating.JoinPlayer(row, "ANA", "10.0.0.1");  // the nick as typed

  const TTank& t = battle.Tank(2);
  const TSeat& seat = seating.Seat(2);
  EXPECT_EQ(t.present, 1);
  EXPECT_TRUE(t.x % 8 == 0 && t.x >= 400 && t.x <= 1640) << t.x;
  EXPECT_TRUE(t.y % 8 == 0 && t.y >= 200 && t.y <= 1840) << t.y;
  EXPECT_EQ(t.throttle, 0);
  EXPECT_EQ(t.dx, 0);
  EXPECT_EQ(t.dy, -3);
  EXPECT_EQ(t.ammo, 15);
  EXPECT_EQ(t.hitCounter, 5);
  EXPECT_EQ(seat.nick, "ANA");
  EXPECT_EQ(seat.ip, "10.0.0.1");
  EXPECT_EQ(seat.row, row);
  EXPECT_EQ(seat.points, 42);
  EXPECT_EQ(battle.Bullet(10).life, 5);  // earlier shots fly on
  const TRegistry::TRow expectedRow = {
      ">", "ana", "pw", "10.0.0.1", "42", std::to_string(t.x), std::to_string(t.y), "15", "2"};
  EXPECT_EQ(cad.Row(row), expectedRow);

  Msgs toAna = JoinerPart(2, "ANA");
  toAna.back() = "pts:2|42|0|0|";  // her career points
  EXPECT_EQ(port.To("10.0.0.1"), toAna);
  EXPECT_EQ(port.To("10.0.0.9"), (Msgs{"nik:2|ANA", "fot:2|ANA", "pts:2|42|0|0|"}));
  EXPECT_EQ(port.sent.size(), 10u);
  EXPECT_EQ(port.sent[1].bytes, "jog:2");  // tnk, jog to the joiner before nik to everyone
  EXPECT_EQ(port.sent[2], (TSent{"10.0.0.9", std::string("nik:2|ANA")}));
  EXPECT_EQ(port.sent[6].bytes, "mtl:");
  EXPECT_EQ(Jg(other), "3");
}

TEST_F(Slots, FifthAndSixthPlayersWaitWithTheirPlaces) {
  const auto rows = JoinPlayers(4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Jg(rows[i]), std::to_string(i + 1));
  const int e = AddPlayer("e", "10.0.0.5");
  const int f = AddPlayer("f", "10.0.0.6");
  Join(e);
  Join(f);
  EXPECT_EQ(Jg(e), "5");
  EXPECT_EQ(Jg(f), "6");
  EXPECT_EQ(port.To("10.0.0.5"), Msgs{"fla:1"});
  EXPECT_EQ(port.To("10.0.0.6"), Msgs{"fla:2"});
  EXPECT_EQ(port.sent.size(), 2u);
}

TEST_F(Slots, AHolderLeavesWhileTwoWait) {
  const auto rows = JoinPlayers(6);  // a..d hold 1..4, e waits as 5, f as 6
  seating.LeavePlayer(rows[1]);

  EXPECT_EQ(cad.Row(rows[1])[colMarker], "");
  EXPECT_EQ(cad.Row(rows[1])[colIp], "");
  EXPECT_EQ(Jg(rows[1]), "0");
  EXPECT_EQ(Jg(rows[4]), "2");
  EXPECT_EQ(Jg(rows[5]), "5");
  EXPECT_EQ(seating.Seat(2).nick, "e");
  EXPECT_EQ(battle.Tank(2).present, 1);

  Msgs toF = {"nik:2|e", "fot:2|e", "pts:2|0|0|0|", "fla:1"};
  EXPECT_EQ(port.To(Ip(4)), JoinerPart(2, "e"));
  EXPECT_EQ(port.To(Ip(5)), toF);
  for (int i : {0, 2, 3})
    EXPECT_EQ(port.To(Ip(i)), (Msgs{"nik:2|e", "fot:2|e", "pts:2|0|0|0|"})) << i;
  EXPECT_TRUE(port.To(Ip(1)).empty());
  EXPECT_EQ(port.sent.back(), (TSent{Ip(5), "fla:1"}));
}

TEST_F(Slots, AHolderLeavesWithNobodyWaiting) {
  const auto rows = JoinPlayers(3);
  SetScene(battle, [](TField& f) {
    f.tanks[2].throttle = 1;
    f.tanks[2].ammo = 7;
  });
  const TTank before = battle.Tank(2);
  seating.LeavePlayer(rows[1]);
  const TTank& t = battle.Tank(2);
  const TSeat& seat = seating.Seat(2);
  EXPECT_EQ(t.present, 0);
  EXPECT_EQ(t.x, before.x);
  EXPECT_EQ(t.y, before.y);
  EXPECT_EQ(t.throttle, 1);
  EXPECT_EQ(t.ammo, 7);
  EXPECT_EQ(seat.nick, "b");
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(cad.OnlineRows().size(), 2u);
}

TEST_F(Slots, AJoinTakesTheLowestEmptySlotNotTheOnlineCount) {
  // a, b, c hold 1..3; b leaves; d must get slot 2 and leave c's tank alone.
  const auto rows = JoinPlayers(3);
  seating.LeavePlayer(rows[1]);
  srv.Timer1Timer();  // a broadcast sets the online count to 2
  const TTank cBefore = battle.Tank(3);
  port.sent.clear();
  const int d = AddPlayer("d", "10.0.0.4");
  Join(d);
  EXPECT_EQ(Jg(d), "2");
  EXPECT_EQ(Jg(rows[2]), "3");
  EXPECT_EQ(seating.Seat(2).nick, "d");
  EXPECT_EQ(seating.Seat(3).nick, "c");
  EXPECT_EQ(battle.Tank(3).x, cBefore.x);
  EXPECT_EQ(battle.Tank(3).y, cBefore.y);
  EXPECT_EQ(port.To("10.0.0.4"), JoinerPart(2, "d"));

  // A new waiter goes behind the last online waiter whatever the online count says.
  const int e = AddPlayer("e", "10.0.0.5");
  Join(e);  // slot 4
  const int f = AddPlayer("f", "10.0.0.6");
  const int g = AddPlayer("g", "10.0.0.7");
  Join(f);
  Join(g);
  EXPECT_EQ(Jg(e), "4");
  EXPECT_EQ(Jg(f), "5");
  EXPECT_EQ(Jg(g), "6");
  EXPECT_EQ(port.To("10.0.0.7"), Msgs{"fla:2"});
}

TEST_F(Slots, AWaiterLeaves) {
  const auto rows = JoinPlayers(7);  // e 5, f 6, g 7
  seating.LeavePlayer(rows[4]);
  EXPECT_EQ(Jg(rows[4]), "0");
  EXPECT_EQ(Jg(rows[5]), "5");
  EXPECT_EQ(Jg(rows[6]), "6");
  const std::vector<TSent> expected = {{Ip(5), "fla:1"}, {Ip(6), "fla:2"}};
  EXPECT_EQ(port.sent, expected);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(seating.Seat(n).nick, std::string(1, 'a' + n - 1));

  // The last waiter leaves: nobody moves.
  port.sent.clear();
  seating.LeavePlayer(rows[6]);
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(Jg(rows[5]), "5");
}

TEST_F(Slots, PromotionTakesTheOnlineWaiterWithTheLowestNumber) {
  const auto rows = JoinPlayers(4);
  // Waiters out of row order, the lowest number not 5, one waiter offline.
  const int w7 = AddPlayer("w7", "10.0.0.17", ">", "7");
  const int w6 = AddPlayer("w6", "10.0.0.16", "*", "6");
  const int w5 = AddPlayer("w5", "10.0.0.15", "", "5");
  seating.LeavePlayer(rows[3]);
  EXPECT_EQ(Jg(w6), "4");
  EXPECT_EQ(seating.Seat(4).nick, "w6");
  EXPECT_EQ(Jg(w7), "6");
  EXPECT_EQ(Jg(w5), "5");  // offline rows keep their number
  EXPECT_EQ(port.To("10.0.0.17"), (Msgs{"nik:4|w6", "fot:4|w6", "pts:4|0|0|0|", "fla:2"}));
  EXPECT_TRUE(port.To("10.0.0.15").empty());
}

TEST_F(Slots, ANonIntegerScoreJoinsWholeAndPlaysFromZero) {
  // A damaged Pontos is read before anything changes: the join is whole, never half done.
  JoinPlayers(1);
  const int row = AddPlayer("bad", "10.0.0.2");
  cad.SetCell(colPontos, row, "x1");
  Join(row);
  const TTank& t = battle.Tank(2);
  const TSeat& seat = seating.Seat(2);
  EXPECT_EQ(Jg(row), "2");
  EXPECT_EQ(t.present, 1);
  EXPECT_EQ(seat.nick, "bad");
  EXPECT_EQ(seat.row, row);
  EXPECT_EQ(seat.points, 0);
  EXPECT_EQ(t.ammo, 15);
  EXPECT_EQ(cad.Cell(colPontos, row), "x1");  // kept as the file had it
  const auto sent = port.To("10.0.0.2");
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[1], "jog:2");
}

TEST_F(Slots, LivenessCycleWithNobodyWaiting) {
  const auto rows = JoinPlayers(3);
  srv.Timer2Timer();  // ping
  EXPECT_EQ(seating.PingPhase(), 1);
  EXPECT_EQ(port.sent.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(port.To(Ip(i)), Msgs{"png:"});
    EXPECT_EQ(cad.Cell(colMarker, rows[i]), "*");
  }
  // Pinged players still get the tick.
  port.sent.clear();
  srv.Timer1Timer();
  EXPECT_EQ(port.sent.size(), 18u);

  cad.SetCell(colMarker, rows[0], ">");  // a answers
  port.sent.clear();
  srv.Timer2Timer();  // drop
  EXPECT_EQ(seating.PingPhase(), 0);
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(cad.Cell(colMarker, rows[0]), ">");
  for (int i : {1, 2}) {
    EXPECT_EQ(cad.Cell(colMarker, rows[i]), "");
    EXPECT_EQ(Jg(rows[i]), "0");  // a silent holder's tank is freed, even with nobody waiting
    EXPECT_EQ(cad.Cell(colIp, rows[i]), Ip(i));
    EXPECT_EQ(battle.Tank(i + 1).present, 0);
  }
  srv.Timer1Timer();
  EXPECT_EQ(port.sent.size(), port.To(Ip(0)).size());  // the tick goes to a alone
  EXPECT_FALSE(port.sent.empty());
  EXPECT_EQ(cad.OnlineRows().size(), 1u);

  port.sent.clear();
  srv.Timer2Timer();  // the next cycle pings only who is online
  EXPECT_EQ(port.sent, (std::vector<TSent>{{Ip(0), "png:"}}));
}

TEST_F(Slots, DroppedWaitersLeaveTheQueueWithoutGaps) {
  const auto rows = JoinPlayers(9);  // e..i wait as 5..9
  // e (5) and g (7) stay silent, everybody else answers.
  std::vector<int> answering = {rows[0], rows[1], rows[2], rows[3], rows[5], rows[7], rows[8]};
  LivenessCycle(answering);
  EXPECT_EQ(Jg(rows[4]), "0");
  EXPECT_EQ(Jg(rows[6]), "0");
  EXPECT_EQ(Jg(rows[5]), "5");
  EXPECT_EQ(Jg(rows[7]), "6");
  EXPECT_EQ(Jg(rows[8]), "7");
  const std::vector<TSent> expected = {{Ip(5), "fla:1"}, {Ip(7), "fla:2"}, {Ip(8), "fla:3"}};
  EXPECT_EQ(port.sent, expected);
  EXPECT_EQ(cad.Cell(colIp, rows[4]), Ip(4));

  // A dropped waiter's next datagram joins it anew, at the end of the queue.
  cad.SetCell(colMarker, rows[4], ">");
  port.sent.clear();
  Join(rows[4]);
  EXPECT_EQ(Jg(rows[4]), "8");
  EXPECT_EQ(port.To(Ip(4)), Msgs{"fla:4"});
}

TEST_F(Slots, ASilentHolderGivesWayAtTheDropTickWhenSomeoneWaits) {
  const auto rows = JoinPlayers(6);                              // e 5, f 6
  LivenessCycle({rows[0], rows[2], rows[3], rows[4], rows[5]});  // b (slot 2) silent
  EXPECT_EQ(Jg(rows[1]), "0");
  EXPECT_EQ(cad.Cell(colIp, rows[1]), Ip(1));  // kept, unlike at a leave
  EXPECT_EQ(Jg(rows[4]), "2");
  EXPECT_EQ(Jg(rows[5]), "5");
  EXPECT_EQ(seating.Seat(2).nick, "e");
  EXPECT_EQ(port.To(Ip(4)), JoinerPart(2, "e"));
  EXPECT_EQ(port.To(Ip(5)), (Msgs{"nik:2|e", "fot:2|e", "pts:2|0|0|0|", "fla:1"}));
  EXPECT_TRUE(port.To(Ip(1)).empty());

  // b speaks again: its Jg is "0", so it is joined anew and waits.
  cad.SetCell(colMarker, rows[1], ">");
  port.sent.clear();
  Join(rows[1]);
  EXPECT_EQ(Jg(rows[1]), "6");
  EXPECT_EQ(port.To(Ip(1)), Msgs{"fla:2"});
}

TEST_F(Slots, AWaiterDroppedAndAHolderDroppedInTheSameTick) {
  const auto rows = JoinPlayers(7);                              // e 5, f 6, g 7
  LivenessCycle({rows[1], rows[2], rows[3], rows[5], rows[6]});  // a (slot 1) and e silent
  EXPECT_EQ(Jg(rows[0]), "0");
  EXPECT_EQ(Jg(rows[4]), "0");
  EXPECT_EQ(Jg(rows[5]), "1");  // f moved to the head, then into the slot
  EXPECT_EQ(Jg(rows[6]), "5");
  EXPECT_EQ(port.To(Ip(5)),
            (Msgs{"fla:1", MsgTnk(1, 1, battle.Tank(1).x, battle.Tank(1).y, 0, 0, 0, 15), "jog:1",
                  "nik:1|f", "fot:1|f", "mtl:", "pts:1|0|0|0|", "pts:2|0|0|0|", "pts:3|0|0|0|",
                  "pts:4|0|0|0|"}));
  EXPECT_EQ(port.To(Ip(6)), (Msgs{"fla:2", "nik:1|f", "fot:1|f", "pts:1|0|0|0|", "fla:1"}));
}

TEST_F(Slots, ADroppedHoldersSlotIsFreeForTheNextJoin) {
  const auto rows = JoinPlayers(4);
  LivenessCycle({rows[0], rows[1], rows[2]});  // d (slot 4) silent, nobody waits
  EXPECT_EQ(Jg(rows[3]), "0");
  EXPECT_EQ(battle.Tank(4).present, 0);
  EXPECT_TRUE(port.sent.empty());

  const int e = AddPlayer("e", "10.0.0.5");
  Join(e);
  EXPECT_EQ(Jg(e), "4");
  EXPECT_EQ(Jg(rows[3]), "0");
  EXPECT_EQ(port.To("10.0.0.5"), JoinerPart(4, "e"));
  EXPECT_EQ(port.To(Ip(0)), (Msgs{"nik:4|e", "fot:4|e", "pts:4|0|0|0|"}));
  EXPECT_TRUE(port.To(Ip(3)).empty());
}

}  // namespace
}  // namespace kv
