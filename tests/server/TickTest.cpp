/*
 * Runs single ticks of the battle through BattleFixture: Set edits the field, Step runs one tick
 * and Sent returns what it sent. As these tests read it, a tick reports one tnk line per slot in
 * slot order, then each live bullet's sng and tro lines, then bls with the crates, and mtl last.
 * Tanks are clamped to 400..1648 by 200..1848, and crates and bullets touch a tank within 12 in x
 * and 22 in y of its position.
 */
#include <gtest/gtest.h>

#include "protocol/wire/Wire.h"
#include "tests/server/BattleFixture.h"

namespace kv {
namespace {

// Tanks parked in the corners, far from each other, the crates and the bullets of the tests.
class Tick : public BattleFixture {
 protected:
  void SetUp() override {
    // Row 0 is unused because slots count from 1; rows 1 to 4 are the corners of the area tanks
    // are clamped to.
    const int corners[5][2] = {{0, 0}, {400, 200}, {1648, 200}, {400, 1848}, {1648, 1848}};
    Set([&](TField& f) {
      for (int n = 1; n <= kSlots; ++n) {
        f.tanks[n].x = corners[n][0];
        f.tanks[n].y = corners[n][1];
      }
      for (int c = 0; c < kCrates; ++c) f.crates[c] = {1000 + 16 * c, 600};
    });
    for (int n = 1; n <= kSlots; ++n) s.SetStep(n);
  }
  // The next grid position the server's generator will give.
  std::pair<int, int> NextGridPosition() {
    // The tests expect the next taken crate to land exactly here after Step, so this draw must
    // leave the server's own generator where it was.
    TBattle probe(s.Field(), s.Generator());
    std::int32_t x = 0, y = 0;
    probe.RandomGridPosition(x, y);
    return {x, y};
  }
  static bool OnGrid(const TCrate& c) {
    return c.x % 8 == 0 && c.y % 8 == 0 && c.x >= 400 && c.x <= 1640 && c.y >= 200 && c.y <= 1840;
  }
};

TEST_F(Tick, WithNoBulletsATickIsExactlySixMessages) {
  Set([](TField& f) {
    f.tanks[2].present = 1;
    f.tanks[2].ammo = 15;
    f.tanks[2].hullAngle = 32;
    f.tanks[2].turretAngle = 48;
  });
  Step();
  // Throttle 0 keeps each tank on its corner; the fields after tnk: are slot, present, x, y,
  // throttle, hull, turret and ammo, the order MsgTnk takes them in.
  const std::vector<std::string> expected = {
      "tnk:1|0|400|200|0|0|0|0|...",
      "tnk:2|1|1648|200|0|32|48|15|...",
      "tnk:3|0|400|1848|0|0|0|0|...",
      "tnk:4|0|1648|1848|0|0|0|0|...",
      "bls:1000|600|1016|600|1032|600|1048|600|1064|600|",
      "mtl",
  };
  EXPECT_EQ(Sent(), expected);
}

TEST_F(Tick, TanksMoveAndStopAtTheEdges) {
  struct Case {
    int x, y, hull, throttle;
    bool present;
    int expectX, expectY;
  };
  // Hull 64 drives +3 in x and hull 0 drives -3 in y, negative throttle the other way, then each
  // coordinate is clamped: 1647 + 3 = 1650 becomes 1648, and 201 - 3 = 198 becomes 200.
  const Case cases[] = {
      {1647, 1000, 64, 1, true, 1648, 1000},   // +3 clamped to 1648
      {1000, 1000, 64, 1, false, 1003, 1000},  // an empty slot drives on
      {401, 1000, 64, -1, true, 400, 1000},    // reverse
      {1000, 201, 0, 1, true, 1000, 200},      //
      {1000, 1847, 0, -1, true, 1000, 1848},   //
      {1647, 1847, 96, 1, true, 1648, 1848},   // both at once
      {402, 202, 224, 1, true, 400, 200},      // (-2, -2)
      {1000, 1000, 112, -1, true, 999, 997},   // (1, 3) backwards
      {1000, 1000, 112, 0, true, 1000, 1000},  // stopped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " hull " << c.hull);
    Set([&](TField& f) {
      TTank& t = f.tanks[1];
      t.x = c.x;
      t.y = c.y;
      t.hullAngle = static_cast<std::uint8_t>(c.hull);
      t.throttle = c.throttle;
      t.present = c.present;
    });
    s.SetStep(1);
    const TTank& t = s.Tank(1);
    Step();
    EXPECT_EQ(t.x, c.expectX);
    EXPECT_EQ(t.y, c.expectY);
    EXPECT_EQ(Sent()[0], MsgTnk(1, c.present, c.expectX, c.expectY, c.throttle, c.hull, 0, 0));
  }
}

TEST_F(Tick, CratePickUpBox) {
  struct Case {
    int ox, oy;  // crate minus tank
    bool taken;
  };
  // Both ends of the box take: 12 in x and 22 in y are inside, 13 or 23 on either axis is not.
  const Case cases[] = {{12, 0, true},  {-12, 0, true},   {13, 0, false},  {-13, 0, false},
                        {0, 22, true},  {0, -22, true},   {0, 23, false},  {0, -23, false},
                        {12, 22, true}, {-12, -22, true}, {13, 22, false}, {12, 23, false}};
  for (const Case& c : cases) {
    for (bool present : {true, false}) {  // an empty slot's tank picks crates up too
      SCOPED_TRACE(testing::Message() << c.ox << "," << c.oy << " present " << present);
      Set([&](TField& f) {
        TTank& t = f.tanks[1];
        // A taken crate adds 15, so ammo 2 becomes 17.
        t = TTank{};
        t.present = present;
        t.x = 1000;
        t.y = 1000;
        t.ammo = 2;
        f.crates[3] = {1000 + c.ox, 1000 + c.oy};
      });
      const TTank& t = s.Tank(1);
      const auto next = NextGridPosition();
      Step();
      EXPECT_EQ(t.ammo, c.taken ? 17 : 2);
      if (c.taken) {
        EXPECT_EQ(s.Crate(3).x, next.first);
        EXPECT_EQ(s.Crate(3).y, next.second);
      } else {
        EXPECT_EQ(s.Crate(3).x, 1000 + c.ox);
        EXPECT_EQ(s.Crate(3).y, 1000 + c.oy);
      }
    }
  }
}

TEST_F(Tick, SeveralCratesInOneTickAndACrateLandingUnderALaterTank) {
  // Where crate 0 will land after tank 1 takes it: put tank 3 there.
  const auto landing = NextGridPosition();
  Set([&](TField& f) {
    TTank& t1 = f.tanks[1];
    t1.present = 1;
    t1.x = 1000;
    t1.y = 1000;
    t1.ammo = 1;
    f.crates[0] = {1000, 1000};
    f.crates[2] = {1008, 992};
    f.crates[4] = {992, 1016};
    TTank& t3 = f.tanks[3];
    t3.x = landing.first;
    t3.y = landing.second;
    t3.ammo = 0;
  });
  const TTank &t1 = s.Tank(1), &t3 = s.Tank(3);
  // Tanks take crates in slot order within the tick, so tank 3 finds crate 0 on its landing spot
  // before the report.
  Step();
  // Crates 0, 2 and 4 lie at offsets (0, 0), (8, -8) and (-8, 16), all in tank 1's box: 1 + 45.
  EXPECT_EQ(t1.ammo, 1 + 3 * 15);
  EXPECT_GE(t3.ammo, 15);  // took crate 0 again (and whatever else landed there)
  // Crates 1 and 3 at (1016, 600) and (1048, 600) were on the grid already.
  for (int c = 0; c < kCrates; ++c) EXPECT_TRUE(OnGrid(s.Crate(c))) << c;
  EXPECT_EQ(s.Crate(1).x, 1016);  // untouched
  EXPECT_EQ(s.Crate(3).x, 1048);
  // The report carries the ammunition after the pick-ups and the crates' new places.
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0], MsgTnk(1, 1, 1000, 1000, 0, 0, 0, 46));
  EXPECT_EQ(sent[2], MsgTnk(3, 0, t3.x, t3.y, 0, 0, 0, t3.ammo));
  std::array<int, 10> xy{};
  for (int c = 0; c < kCrates; ++c) xy[2 * c] = s.Crate(c).x, xy[2 * c + 1] = s.Crate(c).y;
  EXPECT_EQ(sent[4], MsgBls(xy));
}

// A hit counts hitCounter down by one and puts sng:<slot> ahead of the bullet's tro line; the box
// is the same as for crates, checked after the move.
TEST_F(Tick, BulletHitBox) {
  struct Case {
    int ox, oy;  // bullet minus tank, after its move
    bool hit;
  };
  const Case cases[] = {{12, 0, true},  {-12, 0, true},  {13, 0, false}, {-13, 0, false},
                        {0, 22, true},  {0, -22, true},  {0, 23, false}, {0, -23, false},
                        {12, 22, true}, {13, -22, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ox << "," << c.oy);
    Set([&](TField& f) {
      TTank& t = f.tanks[2];
      t.present = 1;
      t.x = 1000;
      t.y = 1000;
      t.hitCounter = 5;
      // Steps one tick onto its spot from 8 to the left.
      f.bullets[7] = {1000 + c.ox - 8, 1000 + c.oy, 8, 0, 30};
    });
    const TTank& t = s.Tank(2);
    Step();
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(t.hitCounter, c.hit ? 4 : 5);
    std::vector<std::string> bulletPart(sent.begin() + 4, sent.end() - 2);
    std::vector<std::string> expected;
    if (c.hit) expected.push_back("sng:2");
    // A hit leaves the bullet life 1, a miss just 29; the first tro field is five times the
    // bullet's index in every case here, 35 for bullet 7.
    expected.push_back(MsgTro(35, 1000 + c.ox, 1000 + c.oy, c.hit ? 1 : 29));
    EXPECT_EQ(bulletPart, expected);
  }
}

TEST_F(Tick, BulletPassesThroughAnEmptySlot) {
  Set([](TField& f) {
    TTank& t = f.tanks[2];
    t.present = 0;
    t.x = 1000;
    t.y = 1000;
    t.hitCounter = 5;
    f.bullets[0] = {1000, 990, 0, 8, 10};
  });
  const TTank& t = s.Tank(2);
  Step();
  Step();
  // Two ticks of 8 carry it from 990 to 1006 across the tank's spot while life goes 10, 9, 8:
  // unlike crates, bullets ignore an empty slot.
  EXPECT_EQ(s.Bullet(0).life, 8);
  EXPECT_EQ(s.Bullet(0).y, 1006);
  EXPECT_EQ(t.hitCounter, 5);
  for (const std::string& m : Sent()) EXPECT_NE(m.substr(0, 4), "sng:");
}

TEST_F(Tick, AShotFliesFiftyTicksAndReportsLifeDownToZero) {
  Set([](TField& f) {
    TTank& t = f.tanks[1];
    t.present = 1;
    t.x = 1000;
    t.y = 1000;
    t.turretAngle = 64;  // to the right: starts at (1038, 1000), 8 per tick
    t.ammo = 1;
  });
  ASSERT_TRUE(s.ApplyKey("ksp", 1));
  for (int tick = 1; tick <= 51; ++tick) {
    Step();
    const std::vector<std::string> sent = Sent();
    if (tick <= 50) {
      ASSERT_EQ(sent.size(), 7u) << tick;
      // The shot moves before its first report, so tick 1 shows x 1046 and life 49, tick 50 shows
      // life 0, and tick 51 has nothing for it.
      EXPECT_EQ(sent[4], MsgTro(0, 1038 + 8 * tick, 1000, 50 - tick)) << tick;
    } else {
      EXPECT_EQ(sent.size(), 6u);  // free again: nothing more about it
    }
  }
  EXPECT_EQ(s.Bullet(0).life, 0);
}

TEST_F(Tick, OneBulletHitsTwoOverlappingTanksThenEnds) {
  Set([](TField& f) {
    for (int n : {2, 3}) {
      f.tanks[n].present = 1;
      f.tanks[n].x = 1000;
      f.tanks[n].y = 1000;
      f.tanks[n].hitCounter = 5;
    }
    f.tanks[3].x = 1010;                   // overlapping, not identical
    f.bullets[4] = {1003, 985, 0, 8, 20};  // lands on (1003, 993): on both
    f.bullets[30] = {600, 600, -8, 0, 2};  // a later bullet, hits nothing
  });
  Step();
  std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 4u + 4u + 2u);
  // Bullet 30 hit nothing and goes from life 2 to 1 by age alone.
  EXPECT_EQ(std::vector<std::string>(sent.begin() + 4, sent.end() - 2),
            (std::vector<std::string>{"sng:2", "sng:3", "tro:20|1003|993|1|...",
                                      "tro:150|592|600|1|..."}));
  EXPECT_EQ(s.Tank(2).hitCounter, 4);
  EXPECT_EQ(s.Tank(3).hitCounter, 4);
  // A hit does not move or stop the tanks.
  EXPECT_EQ(s.Tank(3).x, 1010);

  // The explosion moves once more and reports life 0 without hitting again.
  Step();
  sent = Sent();
  ASSERT_EQ(sent.size(), 4u + 2u + 2u);
  // Moved on to (1003, 1001), still inside both boxes, yet hitCounter stays 4.
  EXPECT_EQ(sent[4], "tro:20|1003|1001|0|...");
  EXPECT_EQ(sent[5], "tro:150|584|600|0|...");
  EXPECT_EQ(s.Tank(2).hitCounter, 4);

  Step();
  EXPECT_EQ(Sent().size(), 6u);
}

TEST_F(Tick, ATankIsHitByItsOwnShotLikeAnyOther) {
  Set([](TField& f) {
    TTank& t = f.tanks[4];
    t.present = 1;
    t.x = 1000;
    t.y = 1000;
    t.hitCounter = 5;
    f.bullets[35] = {1000, 1040, 0, -30, 9};  // reaches (1000, 1010)
  });
  const TTank& t = s.Tank(4);
  Step();
  // (1000, 1010) is 10 from the tank in y, inside the 22 of the box.
  EXPECT_EQ(t.hitCounter, 4);
  EXPECT_EQ(Sent()[4], "sng:4");
  EXPECT_EQ(Sent()[5], "tro:175|1000|1010|1|...");
}

}  // namespace
}  // namespace kv
