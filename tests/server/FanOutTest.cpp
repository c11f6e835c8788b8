#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/wire/Wire.h"
#include "tests/server/SeatingFixture.h"

namespace kv {
namespace {

// The server hands each message of the tick to every online player, and to nobody else.
class FanOut : public SeatingFixture {};

TEST_F(FanOut, WithNoBulletsEachOnlinePlayerGetsExactlySixMessages) {
  const int corners[5][2] = {{0, 0}, {400, 200}, {1648, 200}, {400, 1848}, {1648, 1848}};
  SetScene(battle, [&](TField& f) {
    for (int n = 1; n <= kSlots; ++n) {
      f.tanks[n].x = corners[n][0];
      f.tanks[n].y = corners[n][1];
    }
    for (int c = 0; c < kCrates; ++c) f.crates[c] = {1000 + 16 * c, 600};
  });
  for (int n = 1; n <= kSlots; ++n) battle.SetStep(n);
  AddPlayer("ana", "10.0.0.1");
  AddPlayer("bob", "10.0.0.2");
  AddPlayer("cid", "10.0.0.3", "");  // offline: gets nothing
  SetScene(battle, [](TField& f) {
    f.tanks[2].present = 1;
    f.tanks[2].ammo = 15;
    f.tanks[2].hullAngle = 32;
    f.tanks[2].turretAngle = 48;
  });
  srv.Timer1Timer();
  const std::vector<std::string> expected = {
      "tnk:1|0|400|200|0|0|0|0|...",
      "tnk:2|1|1648|200|0|32|48|15|...",
      "tnk:3|0|400|1848|0|0|0|0|...",
      "tnk:4|0|1648|1848|0|0|0|0|...",
      "bls:1000|600|1016|600|1032|600|1048|600|1064|600|",
      "mtl",
  };
  EXPECT_EQ(port.To("10.0.0.1"), expected);
  EXPECT_EQ(port.To("10.0.0.2"), expected);
  EXPECT_TRUE(port.To("10.0.0.3").empty());
  EXPECT_EQ(port.sent.size(), 12u);
  EXPECT_EQ(cad.OnlineRows().size(), 2u);
  // Message by message: the first goes to both before the second goes to either.
  EXPECT_EQ(port.sent[0], (TSent{"10.0.0.1", expected[0]}));
  EXPECT_EQ(port.sent[1], (TSent{"10.0.0.2", expected[0]}));
}

// Who gets a tick follows the registry from one tick to the next: a player who moved address, one
// who came online, one who went offline, one who left the game.
TEST_F(FanOut, EachTickGoesToWhoIsOnlineThenAndWhereTheyAreThen) {
  const int ana = AddPlayer("ana", "10.0.0.1");
  const int bob = AddPlayer("bob", "10.0.0.2");
  const int cid = AddPlayer("cid", "10.0.0.3", "");
  const int dan = AddPlayer("dan", "10.0.0.4");
  const auto addresses = [this] {
    std::vector<std::string> to;
    for (const TSent& s : port.sent)
      if (std::find(to.begin(), to.end(), s.host) == to.end()) to.push_back(s.host);
    return to;
  };
  srv.Timer1Timer();
  EXPECT_EQ(addresses(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.4"}));
  port.sent.clear();
  cad.SetIp(ana, "10.0.0.9");
  cad.SetMarker(bob, TMarker::Offline);
  cad.SetMarker(cid, TMarker::Online);
  cad.SetIp(dan, "");  // left: no address
  srv.Timer1Timer();
  EXPECT_EQ(addresses(), (std::vector<std::string>{"10.0.0.9", "10.0.0.3"}));
}

}  // namespace
}  // namespace kv
