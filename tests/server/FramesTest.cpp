// Whole frames: a player whose client asked with "frm:" gets each tick as one datagram, "frm:"
// and the tick's messages joined by LF; everybody else gets exactly what they always got.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/wire/Wire.h"
#include "tests/server/ProvenServer.h"
#include "tests/server/SeatingFixture.h"

namespace kv {
namespace {

using Msgs = std::vector<std::string>;

std::string Framed(const Msgs& messages) {
  std::string out("frm:");
  for (std::size_t i = 0; i < messages.size(); ++i) out += (i ? "\n" : "") + messages[i];
  return out;
}

constexpr char kAna[] = "10.0.0.1", kBob[] = "10.0.0.2", kCid[] = "10.0.0.3";

// ana, bob and cid online. Seated: ana in tank 1, bob in tank 2, cid in tank 3; else all three
// in the line (where a request counts as in a tank). Tanks stand still, far apart; the crates lie
// away from them.
class TGame {
 public:
  explicit TGame(bool seated, int matchHits = 0) {
    TServerSetup setup = SeatingSetup();
    setup.matchHits = matchHits;
    rooms = std::make_unique<TRooms>(setup);
    srv = std::make_unique<test::TProvenServer>(port, *rooms);
    ana = Add("ana", kAna);
    bob = Add("bob", kBob);
    cid = Add("cid", kCid);
    if (seated) {
      for (int row : {ana, bob, cid})
        rooms->seating.JoinPlayer(row, std::string(rooms->cad.Nick(row)),
                                  std::string(rooms->cad.Ip(row)));
    } else {
      rooms->cad.SetJg(ana, 5);
      rooms->cad.SetJg(bob, 6);
      rooms->cad.SetJg(cid, 7);
    }
    Scene([](TField& f) {
      for (int n = 1; n <= kSlots; ++n) {
        f.tanks[n].x = 400 + 250 * n;
        f.tanks[n].y = 1000;
        f.tanks[n].throttle = 0;
      }
      for (int c = 0; c < kCrates; ++c) f.crates[c] = {408 + 8 * c, 1840};
    });
    port.sent.clear();
  }
  void Scene(const std::function<void(TField&)>& change) { SetScene(rooms->battle, change); }
  void Send(const std::string& nick, const std::string& ip, const std::string& command,
            const std::string& pw = "pw") {
    srv->UDP1DataReceived(BuildEnvelope(nick, pw, command), ip);
  }
  // Every datagram of one tick, by address.
  void Tick() {
    port.sent.clear();
    srv->Timer1Timer();
  }
  Msgs To(const std::string& ip) const { return port.To(ip); }

  TRecordingPort port;
  std::unique_ptr<TRooms> rooms;
  std::unique_ptr<test::TProvenServer> srv;
  int ana = 0, bob = 0, cid = 0;

 private:
  int Add(const std::string& nick, const std::string& ip) {
    TRegistry& cad = rooms->cad;
    const int row = cad.AppendRow();
    const TRegistry::TRow cells{">", nick, "pw", ip, "0", "300", "300", "15", "0"};
    for (int c = 0; c < TRegistry::kColumns; ++c) cad.SetCell(c, row, cells[c]);
    return row;
  }
};

// Bullet record b one step (straight down) short of tank n's centre.
void Aim(TField& f, int b, int n) {
  f.bullets[b] = TBullet{f.tanks[n].x, f.tanks[n].y - 8, 0, 8, 30};
}

TEST(Frames, ATickAsOneFrameIsTheSameTickMessageByMessage) {
  struct Row {
    const char* name;
    bool seated;
    int matchHits;
    std::function<void(TField&)> scene;
    std::size_t messages;  // in the tick
    Msgs within;           // among them
  };
  const Row rows[] = {
      {"an empty battle", false, 0, [](TField&) {}, 6, {"mtl"}},
      {"four tanks, moving and turned",
       true,
       0,
       [](TField& f) {
         for (int n = 1; n <= kSlots; ++n) {
           f.tanks[n].present = 1;
           f.tanks[n].ammo = 15 + n;
           f.tanks[n].throttle = n % 2 ? 1 : -1;
           f.tanks[n].hullAngle = static_cast<std::uint8_t>(64 * (n - 1));
           f.tanks[n].turretAngle = static_cast<std::uint8_t>(240 - 16 * n);
           f.tanks[n].dx = 1;
           f.tanks[n].dy = -3;
         }
       },
       6,
       {"tnk:4|1|1399|1003|-1|192|176|19|..."}},
      {"forty bullets in flight",
       true,
       0,
       [](TField& f) {
         for (int b = 0; b < kBullets; ++b) f.bullets[b] = TBullet{420 + 40 * b, 300, 3, -8, 50};
       },
       46,
       {"tro:0|423|292|49|...", "tro:195|1983|292|49|..."}},
      {"hits",
       true,
       0,
       [](TField& f) {
         Aim(f, 0, 2);   // ana hits bob
         Aim(f, 10, 1);  // bob hits ana
         Aim(f, 20, 1);  // cid hits ana
         Aim(f, 30, 1);  // the free slot 4's record: a hit that counts nothing
       },
       4 + 4 + 4 + 1 + 3 + 1,
       {"sng:1", "sng:2", "pts:1|1|1|2|", "pts:2|1|1|1|", "pts:3|1|1|0|"}},
      {"a won round",
       true,
       1,
       [](TField& f) { Aim(f, 0, 2); },
       4 + 1 + 1 + 1 + 2 + 1 + 3 + 1,  // and every held slot's rounds won in the match
       {"pts:1|1|1|0|", "pts:2|0|0|1|", "rnd:1|ana", "msc:1|1|1|0|1|"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TGame plain(r.seated, r.matchHits), framed(r.seated, r.matchHits);
    framed.Send("ana", kAna, "frm:");
    EXPECT_TRUE(framed.port.sent.empty());  // nothing answers the request
    for (TGame* g : {&plain, &framed}) {
      g->Scene(r.scene);
      g->Tick();
    }
    const Msgs tick = plain.To(kBob);
    ASSERT_EQ(tick.size(), r.messages) << Framed(tick);
    EXPECT_EQ(tick.back(), "mtl");
    for (const std::string& m : r.within)
      EXPECT_NE(std::find(tick.begin(), tick.end(), m), tick.end()) << m;
    EXPECT_EQ(plain.To(kAna), tick);
    EXPECT_EQ(plain.To(kCid), tick);
    // Those who did not ask get the same bytes as on a server where nobody asked.
    EXPECT_EQ(framed.To(kBob), tick);
    EXPECT_EQ(framed.To(kCid), tick);
    EXPECT_EQ(framed.To(kAna), Msgs{Framed(tick)});
    EXPECT_EQ(framed.port.sent.size(), 1 + 2 * tick.size());
  }
}

// What ends a request, and what does not. Each row starts from ana, bob and cid in tanks, ana
// having asked; bob and cid answer every ping.
TEST(Frames, TheRequestLastsUntilThePlayerLeavesIsDroppedOrSearchesAgain) {
  struct Row {
    const char* name;
    std::function<void(TGame&)> then;
    bool framed;
  };
  const auto pingCycle = [](TGame& g, bool anaAnswers) {
    g.srv->Timer2Timer();
    g.Send("bob", kBob, "png:");
    g.Send("cid", kCid, "png:");
    if (anaAnswers) g.Send("ana", kAna, "png:");
    g.srv->Timer2Timer();
  };
  const Row rows[] = {
      {"nothing more", [](TGame&) {}, true},
      {"key commands and pings",
       [&](TGame& g) {
         g.Send("ana", kAna, "kup:1");
         pingCycle(g, true);
       },
       true},
      {"asked twice", [](TGame& g) { g.Send("ana", kAna, "frm:"); }, true},
      {"\"srv:\"", [](TGame& g) { g.Send("ana", kAna, "srv:"); }, false},
      {"\"srv:\", then asked again",
       [](TGame& g) {
         g.Send("ana", kAna, "srv:");
         g.Send("ana", kAna, "frm:");
       },
       true},
      {"left, then back",
       [](TGame& g) {
         g.Send("ana", kAna, "off:");
         g.Send("ana", kAna, "png:");  // joins again
       },
       false},
      {"dropped, then back",
       [&](TGame& g) {
         pingCycle(g, false);
         g.Send("ana", kAna, "png:");
       },
       false},
      {"a \"srv:\" with a wrong password", [](TGame& g) { g.Send("ana", kAna, "srv:", "xx"); },
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TGame g(true);
    g.Send("ana", kAna, "frm:");
    g.Tick();  // a tick before the change: what it worked out must not outlive the change
    ASSERT_EQ(g.To(kAna), Msgs{Framed(g.To(kBob))});
    r.then(g);
    ASSERT_NE(g.rooms->cad.Jg(g.ana), 0);
    g.Tick();
    const Msgs tick = g.To(kBob);
    ASSERT_FALSE(tick.empty());
    EXPECT_EQ(g.To(kAna), r.framed ? Msgs{Framed(tick)} : tick);
  }
}

TEST(Frames, OnlyAVerifiedSessionInTheGameAsks) {
  TGame g(true);
  g.Send("bob", kBob, "frm:", "xx");  // a wrong password
  g.Send("cid", kCid, "frm:");
  g.Tick();
  const Msgs tick = g.To(kAna);
  EXPECT_EQ(g.To(kBob), tick);
  EXPECT_EQ(g.To(kCid), Msgs{Framed(tick)});
  // A request from an address that is not the player's any more lapses with the address.
  g.Send("ana", kAna, "frm:");
  g.rooms->cad.SetIp(g.ana, "10.0.0.9");
  g.Tick();
  EXPECT_EQ(g.To("10.0.0.9"), g.To(kBob));
}

// The widest tick the battle can tell with one hit per bullet: four tanks at the field's far
// corner with the widest angles and the most rounds a counter holds, forty bullets at their
// widest reach with the longest life, a hit for each, the widest crates, a "pts:" for each slot
// with the widest figures. It fits one datagram with room for a won round's nickname of 421
// bytes; past that the tick goes message by message.
TEST(Frames, TheWidestTickFitsOneDatagram) {
  Msgs tick;
  for (int n = 1; n <= kSlots; ++n)
    tick.push_back(MsgTnk(n, 1, kMaxX, kMaxY, -1, 240, 240, INT_MAX));
  // A bullet starts at most 40 pixels from its tank and flies 50 steps of at most 8.
  for (int b = 0; b < kBullets; ++b) {
    tick.push_back(MsgTro(b * kBulletIndexStep, kMaxX + 38 + 400, kMaxY + 40 + 400, 49));
    tick.push_back(MsgSng(4));
  }
  std::array<int, 2 * kCrates> crates{};
  crates.fill(kMaxY);
  tick.push_back(MsgBls(crates));
  for (int n = 1; n <= kSlots; ++n) tick.push_back(MsgPts(n, INT_MIN, INT_MAX, INT_MAX));
  tick.push_back(MsgMtl());
  std::string frame;
  ASSERT_TRUE(BuildFrame(tick, frame));
  EXPECT_EQ(frame, Framed(tick));
  EXPECT_EQ(frame.size(), 1620u);

  Msgs won = tick;
  won.insert(won.end() - 1, MsgRnd(1, std::string(421, 'n')));
  ASSERT_TRUE(BuildFrame(won, frame));
  EXPECT_EQ(frame.size(), kMaxDatagram);
  won[won.size() - 2].push_back('n');
  EXPECT_FALSE(BuildFrame(won, frame));
  EXPECT_TRUE(frame.empty());
}

// Four tanks on one spot with every bullet landing on them: 160 "sng:", more than a datagram
// holds as one frame. That tick goes message by message, the same bytes as for everybody else.
TEST(Frames, ATickThatDoesNotFitGoesMessageByMessage) {
  TGame g(true);
  g.Send("ana", kAna, "frm:");
  g.Scene([](TField& f) {
    for (int n = 1; n <= kSlots; ++n) {
      f.tanks[n].present = 1;
      f.tanks[n].x = 1000;
      f.tanks[n].y = 1000;
    }
    for (int b = 0; b < kBullets; ++b) Aim(f, b, 1);
  });
  g.Tick();
  const Msgs tick = g.To(kBob);
  ASSERT_EQ(std::count(tick.begin(), tick.end(), "sng:1"), kBullets);
  ASSERT_GT(Framed(tick).size(), kMaxDatagram);
  EXPECT_EQ(g.To(kAna), tick);
  // The next tick fits again, and comes as one frame.
  g.Tick();
  EXPECT_EQ(g.To(kAna), Msgs{Framed(g.To(kBob))});
}

}  // namespace
}  // namespace kv
