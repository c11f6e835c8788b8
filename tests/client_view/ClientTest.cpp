#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <algorithm>
#include <string>
#include <vector>

#include "client/view/Client.h"
#include "protocol/wire/Wire.h"
#include "tests/common/ClientTestKit.h"

namespace kv {
namespace {

using test::RecordingPort;
using test::Sent;

// Every integer of the mirror, for "nothing changed" checks.
std::vector<long long> Dump(const TClient& c) {
  std::vector<long long> out;
  for (const TTankView& t : c.World().tankViews) {
    out.insert(out.end(), {t.present, t.x, t.y, t.throttle, t.ammo, t.hullAngle, t.turretAngle});
  }
  for (const TBulletView& b : c.World().bulletViews) out.insert(out.end(), {b.x, b.y, b.life});
  for (const TCratePosition& p : c.World().cratePositions) out.insert(out.end(), {p.x, p.y});
  out.push_back(c.OwnSlot());
  return out;
}

class ClientTest : public ::testing::Test {
 protected:
  ClientTest()
      : pictures_(test::SolidPictures()),
        client_(port_, pictures_, "/nonexistent/", "192.168.0.17", 7, [this] { return now_; }) {
    client_.SetCredentials("ana", "pw");
  }
  // Enter and take the server's answer from 192.168.0.10.
  void Connect() {
    client_.EnterOrLeave();
    client_.Datagram("srv:192.168.0.10", "192.168.0.10");
    port_.sent.clear();
  }
  void Receive(const std::string& bytes) { client_.Datagram(bytes, "192.168.0.10"); }

  std::int64_t now_ = 100000;
  RecordingPort port_;
  TPictures pictures_;
  TClient client_;
};

TEST_F(ClientTest, TankMessagesStoreEveryFieldWithEightBitFieldsKeepingTheLowBits) {
  struct Case {
    std::string message;
    int slot;
    int present, x, y, throttle, hull, turret, ammo;
  };
  const Case cases[] = {
      {"tnk:2|1|912|1040|0|32|48|12|...", 2, 1, 912, 1040, 0, 32, 48, 12},
      {"tnk:1|256|400|200|-1|300|256|0|...", 1, 0, 400, 200, -1, 44, 0, 0},
      {"tnk:4|300|1648|1848|1|-16|511|-3|...", 4, 44, 1648, 1848, 1, 240, 255, -3},
      {"tnk:3|0|800|900|1|16|16|25|", 3, 0, 800, 900, 1, 16, 16, 25},  // absent: still stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const TTankView& t = client_.World().tankViews[static_cast<std::size_t>(c.slot)];
    Receive(c.message);
    EXPECT_EQ(t.present, c.present);
    EXPECT_EQ(t.x, c.x);
    EXPECT_EQ(t.y, c.y);
    EXPECT_EQ(t.throttle, c.throttle);
    EXPECT_EQ(t.hullAngle, c.hull);
    EXPECT_EQ(t.turretAngle, c.turret);
    EXPECT_EQ(t.ammo, c.ammo);
  }
  EXPECT_TRUE(port_.errors.empty());
}

TEST_F(ClientTest, BulletAndCrateMessagesLandAtTheirPositions) {
  Receive("tro:15|800|900|1|...");
  Receive("tro:0|-5|-6|50|...");
  Receive("tro:195|1|2|3|...");
  const auto& bv = client_.World().bulletViews;
  EXPECT_EQ(bv[3].x, 800);
  EXPECT_EQ(bv[3].y, 900);
  EXPECT_EQ(bv[3].life, 1);
  EXPECT_EQ(bv[0].x, -5);
  EXPECT_EQ(bv[0].y, -6);
  EXPECT_EQ(bv[0].life, 50);
  EXPECT_EQ(bv[39].x, 1);
  EXPECT_EQ(bv[39].y, 2);
  EXPECT_EQ(bv[39].life, 3);

  Receive("bls:408|200|1640|1840|800|1016|1200|600|432|1504|");
  const int want[10] = {408, 200, 1640, 1840, 800, 1016, 1200, 600, 432, 1504};
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(client_.World().cratePositions[k].x, want[2 * k]);
    EXPECT_EQ(client_.World().cratePositions[k].y, want[2 * k + 1]);
  }
}

TEST_F(ClientTest, ABadFieldEndsTheDatagramThereReportsItAndTheClientGoesOn) {
  Receive("tnk:2|0|1|1|0|0|0|9|...");
  struct Case {
    std::string message, error;
  };
  const Case cases[] = {
      {"tnk:2|1|700|abc|1|64|64|3|...", "'abc' is not a valid integer value"},
      {"tnk:x2|1|1|1|1|1|1|1|", "'x2' is not a valid integer value"},  // nothing stored
      {"tro:15|800|", "'' is not a valid integer value"},              // no bar: empty field
      {"jog:", "'' is not a valid integer value"},
      {"sng:1 ", "'1 ' is not a valid integer value"},
      {"bls:408|200|+8|", "'+8' is not a valid integer value"},
      {"nik:one|bob", "'one' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    Receive(c.message);
    now_ += kFaultRepeatMs;  // a fault of the same kind is told once a second at most
  }
  ASSERT_EQ(port_.errors.size(), std::size(cases));
  for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(port_.errors[k], cases[k].error);

  const TTankView& t = client_.World().tankViews[2];
  EXPECT_EQ(t.present, 1);  // stored before the bad y
  EXPECT_EQ(t.x, 700);
  EXPECT_EQ(t.y, 1);  // the old value
  EXPECT_EQ(t.hullAngle, 0);
  EXPECT_EQ(t.ammo, 9);
  EXPECT_EQ(client_.World().bulletViews[3].x, 800);
  EXPECT_EQ(client_.World().bulletViews[3].y, 0);
  EXPECT_EQ(client_.World().cratePositions[0].x, 408);
  EXPECT_EQ(client_.World().cratePositions[0].y, 200);
  EXPECT_EQ(client_.World().cratePositions[1].x, 0);
  EXPECT_EQ(client_.OwnSlot(), 0);

  // The next good datagram is handled as usual.
  Receive("tnk:2|1|712|800|0|0|0|9|...");
  EXPECT_EQ(t.y, 800);
}

// A flood of bad datagrams is told once per kind and second, on standard error and in the
// notice, which goes after five seconds; the status line is left alone.
TEST_F(ClientTest, DatagramFaultsAreToldOncePerKindAndSecond) {
  Connect();
  for (int k = 0; k < 30; ++k) Receive("tnk:2|1|" + std::to_string(k) + "|zz|");
  Receive("jog:x");
  client_.OversizeDatagram("192.168.0.10");
  client_.OversizeDatagram("192.168.0.10");
  client_.OversizeDatagram("10.9.9.9");  // a stranger: not even told
  EXPECT_EQ(port_.errors,
            (std::vector<std::string>{"'zz' is not a valid integer value",
                                      "'x' is not a valid integer value",
                                      "A datagram over 2048 bytes from 192.168.0.10 was dropped"}));
  EXPECT_EQ(client_.World().tankViews[2].x, 29);  // every datagram was still handled
  EXPECT_EQ(client_.Ui().notice, "Datagrama grande demais descartado");
  EXPECT_EQ(client_.Ui().status, "Ok");

  now_ += kFaultRepeatMs - 1;
  Receive("tnk:2|1|1|zz|");
  EXPECT_EQ(port_.errors.size(), 3u);
  now_ += 1;
  Receive("tnk:2|1|1|zz|");
  EXPECT_EQ(port_.errors.size(), 4u);
  EXPECT_EQ(client_.Ui().notice, "Mensagem inv\xE1lida do servidor (tnk)");

  now_ += kNoticeMs - 1;
  Receive("mtl");
  client_.Watch();
  EXPECT_EQ(client_.Ui().notice, "Mensagem inv\xE1lida do servidor (tnk)");
  now_ += 1;
  client_.Watch();
  EXPECT_EQ(client_.Ui().notice, "");
}

TEST_F(ClientTest, SlotsAndBulletIndexesOutsideTheMirrorChangeNothing) {
  Receive("tnk:1|1|500|500|0|0|0|5|...");
  const auto before = Dump(client_);
  for (const char* m : {"tnk:0|1|1|1|1|1|1|1|...",
                        "tnk:5|1|1|1|1|1|1|1|...",
                        "tnk:-1|1|1|1|1|1|1|1|...",
                        "tnk:2147483647|1|1|1|1|1|1|1|",
                        "jog:0",
                        "jog:5",
                        "jog:-4",
                        "tro:-5|1|1|1|...",
                        "tro:200|1|1|1|...",
                        "tro:196|1|1|1|...",
                        "tro:7|1|1|1|...",
                        "nik:5|bob",
                        "nik:0|bob",
                        "sng:0",
                        "sng:5",
                        "fla:0",
                        "fla:-2",
                        "xyz:1",
                        "TNK:1|1|1|1|1|1|1|1|",
                        "tn",
                        ""}) {
    SCOPED_TRACE(m);
    Receive(m);
    EXPECT_EQ(Dump(client_), before);
  }
  EXPECT_TRUE(port_.errors.empty());
  EXPECT_EQ(port_.uiChanges, 0);
  EXPECT_EQ(port_.frames, 0);
}

TEST_F(ClientTest, EndOfFrameDrawsInModeOneOnlyWithOrWithoutColon) {
  struct Case {
    std::string message;
    int mode;
    int frames;
  };
  const Case cases[] = {{"mtl", 1, 1},  {"mtl:", 1, 1}, {"mtl", 2, 0},
                        {"mtl:", 2, 0}, {"mtl", 3, 0},  {"mtl:", 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + " mode " + std::to_string(c.mode));
    client_.SetDisplayMode(c.mode);
    ASSERT_EQ(client_.DisplayMode(), c.mode);
    port_.frames = 0;
    Receive(c.message);
    EXPECT_EQ(port_.frames, c.frames);
  }
  port_.frames = 0;
  client_.TimedFrame();
  EXPECT_EQ(port_.frames, 1);
  // The screen's refresh draws only while the view shows: in a game, or under the keys' help.
  client_.RefreshFrame();
  EXPECT_EQ(port_.frames, 1);
  client_.KeyDown(vkF1, false);
  port_.frames = 0;
  client_.RefreshFrame();
  EXPECT_EQ(port_.frames, 1);
  client_.KeyDown(vkF1, false);
  Connect();
  port_.frames = 0;
  client_.RefreshFrame();
  EXPECT_EQ(port_.frames, 1);
}

// The mode button goes round 1, 2, 3; each mode names its frame source. A mode given from outside
// (the one kept from last time) is taken only when it is one of the three.
TEST_F(ClientTest, ModeButtonCyclesThroughThreeModes) {
  struct Case {
    int mode;
    const char* label;
    bool timer1, refresh;
  };
  const Case cases[] = {{2, "modo 2", true, false},
                        {3, "modo 3", false, true},
                        {1, "modo 1", false, false},
                        {2, "modo 2", true, false}};
  EXPECT_EQ(client_.Ui().modeLabel, "modo 1");
  EXPECT_EQ(client_.Ui().mode, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    port_.uiChanges = 0;
    client_.ChangeMode();
    const TClientUi ui = client_.Ui();
    EXPECT_EQ(ui.mode, c.mode);
    EXPECT_EQ(ui.modeLabel, c.label);
    EXPECT_EQ(ui.framesOnTimer, c.timer1);
    EXPECT_EQ(ui.framesOnRefresh, c.refresh);
    EXPECT_TRUE(ui.modePressed);
    EXPECT_EQ(port_.uiChanges, 1);
    client_.Released(kv::TAction::changeMode);
    EXPECT_FALSE(client_.Ui().modePressed);
  }
  for (const int bad : {0, 4, -1}) {
    client_.SetDisplayMode(bad);
    EXPECT_EQ(client_.DisplayMode(), 2) << bad;
  }
  client_.SetDisplayMode(3);
  EXPECT_EQ(client_.Ui().modeLabel, "modo 3");
}

// A battlefield whose every pixel tells where it is: red x, green y (each modulo 256).
QImage WhereField() {
  QImage field(2048, 2048, QImage::Format_RGB32);
  for (int y = 0; y < field.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(field.scanLine(y));
    for (int x = 0; x < field.width(); ++x) line[x] = qRgb(x % 256, y % 256, 77);
  }
  return field;
}

// Mode 3 draws between ticks with the tanks and bullets moved on. The radar and the panels take
// the positions rounded to the world's pixel; the sprites and the camera are placed between whole
// pixels, on the screen pixel each position falls in at the view's scale. At a tick (fraction 0)
// and where the next tick puts everything (fraction 1) the whole frame (view, camera, radar,
// panels) is exactly the frame mode 1 draws of that tick, at every scale; the mirror keeps the
// server's positions, and the next tick settles on them.
TEST_F(ClientTest, ModeThreeDrawsTheMovedWorldEverywhere) {
  auto tick = [](std::int32_t tankX, std::int32_t tankY, int throttle, std::int32_t tank2X,
                 std::int32_t tank2Y, std::int32_t bulletX, int life) {
    return "frm:" + MsgTnk(1, 1, tankX, tankY, throttle, 64, 64, 9) + "\n" +
           MsgTnk(2, 1, tank2X, tank2Y, -1, 32, 0, 4) + "\n" + MsgTro(0, bulletX, 980, life) +
           "\n" + MsgBls({408, 200, 1640, 1840, 800, 1016, 1200, 600, 432, 1504}) + "\nmtl";
  };
  const QImage field = WhereField();
  // A client in tank 1 at the scale, in the mode, that has taken the ticks.
  struct TPlayer {
    RecordingPort port;
    TClient client;
    TPlayer(const TPictures& pictures, std::int64_t& now, const QImage& field, int quarters,
            int mode)
        : client(port, pictures, "/nonexistent/", "192.168.0.17", 7, [&now] { return now; }) {
      client.SetCredentials("ana", "pw");
      client.SetViewScale(quarters);
      client.SetBattlefield(field);
      client.EnterOrLeave();
      client.Datagram("srv:192.168.0.10", "192.168.0.10");
      client.Datagram("jog:1", "192.168.0.10");
      client.SetDisplayMode(mode);
    }
    void Receive(const std::string& bytes) { client.Datagram(bytes, "192.168.0.10"); }
  };
  // Mode 1's frame of one tick.
  auto same = [&](const TClient& three, int quarters, const std::string& bytes) {
    TPlayer one(pictures_, now_, field, quarters, 1);
    one.Receive(bytes);
    EXPECT_EQ(one.port.frames, 1);
    EXPECT_TRUE(three.View().BackBuffer() == one.client.View().BackBuffer());
    EXPECT_TRUE(three.View().Panels().radar == one.client.View().Panels().radar);
  };

  for (const int quarters : {4, 10}) {
    SCOPED_TRACE(testing::Message() << "view scale " << quarters << " quarters");
    TPlayer p(pictures_, now_, field, quarters, 3);
    p.Receive(tick(1000, 1000, 1, 1100, 1050, 1100, 30));
    now_ += 40;
    p.port.frames = 0;
    p.Receive(tick(1003, 1000, 1, 1100, 1050, 1108, 29));
    EXPECT_EQ(p.port.frames, 0);  // mode 3 waits for the screen
    // At the tick: mode 1's frame of it.
    p.client.RefreshFrame();
    EXPECT_EQ(p.port.frames, 1);
    same(p.client, quarters, tick(1003, 1000, 1, 1100, 1050, 1108, 29));

    now_ += 20;  // half a tick
    p.client.RefreshFrame();
    // Tank 1: (3, 0) forward, 1.5 rounds to 2; tank 2: (2, -2) backwards, by 1 each way; the
    // bullet: (8, 0), by 4.
    const TWorldState& shown = p.client.Shown();
    EXPECT_EQ(shown.tankViews[1].x, 1005);
    EXPECT_EQ(shown.tankViews[2].x, 1099);
    EXPECT_EQ(shown.tankViews[2].y, 1051);
    EXPECT_EQ(shown.bulletViews[0].x, 1112);
    EXPECT_EQ(p.client.World().tankViews[1].x, 1003);
    // The radar as mode 1 draws those rounded positions.
    {
      TPlayer one(pictures_, now_, field, quarters, 1);
      one.Receive(tick(1005, 1000, 1, 1099, 1051, 1112, 29));
      EXPECT_TRUE(p.client.View().Panels().radar == one.client.View().Panels().radar);
    }
    // The camera is on tank 1 at 1004.5: the view's corner is at screen pixel 604.5 * scale of
    // the scaled battlefield, rounded down (604 at scale 1: the battlefield's own pixel there).
    if (quarters == 4) {
      EXPECT_EQ(p.client.View().BackBuffer().pixel(0, 0), qRgb(604 % 256, 800 % 256, 77));
    }

    // At fraction 1 everything stands where the next tick puts it if nothing changes.
    now_ += 20;
    p.client.RefreshFrame();
    same(p.client, quarters, tick(1006, 1000, 1, 1098, 1052, 1116, 29));

    // Past the next tick's time nothing goes further; the next tick (the tank stopped) settles.
    now_ += 100;
    p.client.RefreshFrame();
    EXPECT_EQ(p.client.Shown().tankViews[1].x, 1006);
    now_ += 1;
    p.Receive(tick(1003, 1000, 0, 1098, 1052, 1116, 28));
    ASSERT_EQ(p.client.World().tankViews[1].throttle, 0);
    p.client.RefreshFrame();
    EXPECT_EQ(p.client.Shown().tankViews[1].x, 1003);
    EXPECT_EQ(p.client.Shown().bulletViews[0].x, 1116);
    same(p.client, quarters, tick(1003, 1000, 0, 1098, 1052, 1116, 28));
    now_ += 20;
    p.client.RefreshFrame();
    EXPECT_EQ(p.client.Shown().tankViews[1].x, 1003);
    EXPECT_EQ(p.client.Shown().bulletViews[0].x, 1120);
  }
}

// One's own tank answers a key at once, in every mode: a frame is drawn as the key goes out,
// with the tank turned (or, in mode 3, moving on) as the server will have it; the tick that
// brings the key back changes nothing on the screen. Another player's tank is left to the server.
TEST_F(ClientTest, TheOwnTankAnswersAKeyAtOnce) {
  const QImage field = WhereField();
  for (const int mode : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    RecordingPort port;
    TClient c(port, pictures_, "/nonexistent/", "192.168.0.17", 7, [this] { return now_; });
    c.SetCredentials("ana", "pw");
    c.SetBattlefield(field);
    c.EnterOrLeave();
    c.Datagram("srv:192.168.0.10", "192.168.0.10");
    c.Datagram("jog:2", "192.168.0.10");
    c.SetDisplayMode(mode);
    auto tick = [&](std::int32_t y, int throttle, int hull) {
      c.Datagram("frm:" + MsgTnk(1, 1, 900, 900, 0, 0, 0, 5) + "\n" +
                     MsgTnk(2, 1, 1000, y, throttle, hull, hull, 9) + "\nmtl",
                 "192.168.0.10");
    };
    tick(1000, 0, 0);
    now_ += 10;
    port.frames = 0;
    ASSERT_TRUE(c.KeyDown(vkRight, false));
    ASSERT_TRUE(c.KeyDown(vkUp, false));
    EXPECT_EQ(port.sent.back().bytes, BuildEnvelope("ana", "pw", "kup:2"));
    EXPECT_EQ(port.frames, 2) << "a frame for each key, as it goes out";
    EXPECT_EQ(c.Shown().tankViews[2].hullAngle, 16);
    EXPECT_EQ(c.Shown().tankViews[2].turretAngle, 16);
    EXPECT_EQ(c.Shown().tankViews[2].throttle, 1);
    EXPECT_EQ(c.World().tankViews[2].hullAngle, 0) << "the mirror keeps the server's word";
    // Halfway through the tick: mode 3 has the tank moving on along its new heading (1, -3).
    now_ += 10;
    if (mode == 3) {
      c.RefreshFrame();
      EXPECT_EQ(c.Shown().tankViews[2].x, 1001);
      EXPECT_EQ(c.Shown().tankViews[2].y, 998);
    }
    // The server took both keys: where the prediction had the tank, no correction.
    now_ += 20;
    tick(997, 1, 16);
    if (mode != 1) c.RefreshFrame();
    EXPECT_EQ(c.Prediction().LastCorrection(), TFinePoint{});
    EXPECT_EQ(c.Prediction().PendingKeys(), 0u);
    EXPECT_EQ(c.Shown().tankViews[2].y, 997);
    EXPECT_EQ(c.Shown().tankViews[2].hullAngle, 16);
    EXPECT_EQ(c.Shown().tankViews[1].hullAngle, 0);
  }
}

TEST_F(ClientTest, ServerIsTheSenderOfTheFirstAnswerAndOthersAreDropped) {
  Receive("tnk:1|1|500|600|0|0|0|5|...");  // nobody known yet: taken from anyone
  client_.EnterOrLeave();
  ASSERT_EQ(port_.sent.size(), 1u);
  EXPECT_EQ(port_.sent[0], (Sent{"192.168.0.255", "#-/ana|pw|srv:"}));
  EXPECT_EQ(client_.Session().Destination(), "192.168.0.255");

  // The payload names another address: the answer's source decides.
  client_.Datagram("srv:6.6.6.6", "192.168.0.10");
  EXPECT_EQ(client_.Session().Destination(), "192.168.0.10");
  EXPECT_EQ(client_.Session().ServerAddress(), "192.168.0.10");
  EXPECT_EQ(client_.Session().OwnAddress(), "192.168.0.17");
  EXPECT_TRUE(client_.Ui().serverKnown);
  EXPECT_EQ(client_.Ui().status, "Ok");

  // A second answer, and anything else from another host, changes nothing.
  const auto before = Dump(client_);
  for (const char* m :
       {"srv:192.168.0.66", "tnk:1|1|900|900|0|0|0|5|...", "jog:3", "off:", "png:", "sys:hello"}) {
    client_.Datagram(m, "192.168.0.66");
  }
  EXPECT_EQ(Dump(client_), before);
  EXPECT_EQ(client_.Session().Destination(), "192.168.0.10");
  EXPECT_EQ(client_.Ui().status, "Ok");
  EXPECT_TRUE(client_.Ui().serverKnown);
  EXPECT_EQ(port_.sent.size(), 1u);

  // The server itself is heard.
  Receive("png:");
  ASSERT_EQ(port_.sent.size(), 2u);
  EXPECT_EQ(port_.sent[1], (Sent{"192.168.0.10", "#-/ana|pw|png:"}));
}

TEST_F(ClientTest, AnAnswerNobodyAskedForIsIgnored) {
  client_.Datagram("srv:10.0.0.1", "10.0.0.1");
  EXPECT_EQ(client_.Session().Destination(), "");
  EXPECT_EQ(client_.Session().ServerAddress(), "");
  EXPECT_EQ(client_.Session().OwnAddress(), "192.168.0.17");
  EXPECT_FALSE(client_.Ui().serverKnown);
  EXPECT_EQ(client_.Ui().status, "");
  // Nor one that comes after the player gave up the search.
  client_.EnterOrLeave();
  client_.EnterOrLeave();
  client_.Datagram("srv:10.0.0.1", "10.0.0.1");
  EXPECT_FALSE(client_.Ui().serverKnown);
}

TEST_F(ClientTest, JogOffSysAndFla) {
  Connect();
  Receive("jog:3");
  EXPECT_EQ(client_.OwnSlot(), 3);
  EXPECT_EQ(client_.World().tankViews[3].present, 1);
  // In a tank, it asks for whole frames (once: the line and the promotion below ask nothing).
  EXPECT_EQ(port_.sent, (std::vector<Sent>{{"192.168.0.10", "#-/ana|pw|frm:"}}));
  port_.sent.clear();
  Receive("tnk:3|1|808|640|1|32|48|15|...");
  Receive("tro:20|1|2|50|...");

  Receive("nik:3|b|ob");
  EXPECT_EQ(client_.View().Panels().panel[3].nik, "b|ob");
  Receive("fot:3|nobody");  // no photo file: the portrait
  EXPECT_EQ(client_.View().Panels().panel[3].foto, pictures_.noPhoto);
  Receive("sng:3");
  EXPECT_NE(client_.View().Panels().panel[3].foto, pictures_.noPhoto);

  const auto mirrorBefore = Dump(client_);
  // A place in the line means no tank (a restarted server may put the player there); the
  // mirror stays as it was.
  Receive("fla:2");
  EXPECT_EQ(client_.Ui().status, "Na fila: 2");
  EXPECT_EQ(client_.OwnSlot(), 0);
  EXPECT_FALSE(client_.KeyDown(vkUp, false));
  auto waiting = mirrorBefore;
  waiting.back() = 0;  // ownSlot
  EXPECT_EQ(Dump(client_), waiting);
  Receive("jog:3");
  EXPECT_EQ(client_.Ui().status, "Ok");
  EXPECT_EQ(client_.OwnSlot(), 3);

  const std::string sys = "sys:Esse nick j\xE1 existe!";
  Receive(sys);
  EXPECT_EQ(client_.Ui().status, "Esse nick j\xE1 existe!");
  Receive("sys:a:b|c");
  EXPECT_EQ(client_.Ui().status, "a:b|c");

  // Signed off in a tank: back at the log-in, the text just before as the reason.
  Receive("off:");
  EXPECT_EQ(client_.Session().Destination(), "");
  EXPECT_FALSE(client_.Ui().serverKnown);
  EXPECT_EQ(client_.OwnSlot(), 0);
  EXPECT_EQ(client_.Ui().status, "a:b|c");
  EXPECT_TRUE(client_.Ui().credentialsEditable);
  EXPECT_EQ(client_.Ui().enterLabel, "entrar");
  EXPECT_EQ(client_.View().Panels().panel[3].nik, "");
  EXPECT_EQ(client_.View().Panels().panel[3].foto, pictures_.emptyFrame);
  auto after = mirrorBefore;
  after.back() = 0;                 // ownSlot
  EXPECT_EQ(Dump(client_), after);  // the mirror keeps its last contents

  // Keys are no longer consumed, and nothing can be sent any more.
  EXPECT_FALSE(client_.KeyDown(vkUp, false));
  Receive("png:");
  EXPECT_TRUE(port_.sent.empty());

  Receive("sys");
  EXPECT_EQ(client_.Ui().status, "");
}

// What the window shows when the server ends the session of a player in the game: the log-in
// again (fields, "entrar", the lobby list in place of the view), the reason the server gave, and
// the server list probed again; our own word when no reason came.
TEST_F(ClientTest, AnEndedSessionShowsTheLogInWithItsReason) {
  const struct {
    std::vector<std::string> messages;
    std::string status;
  } cases[] = {
      {{"jog:2", "sys:Voc\xEA entrou de outro endere\xE7o", "off:"},
       "Voc\xEA entrou de outro endere\xE7o"},
      {{"fla:1", "sys:Voc\xEA foi removido da partida", "off:"}, "Voc\xEA foi removido da partida"},
      {{"jog:1", "off:"}, "Sess\xE3o encerrada pelo servidor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Connect();
    for (const std::string& m : c.messages) Receive(m);
    const TClientUi ui = client_.Ui();
    EXPECT_EQ(ui.status, c.status);
    EXPECT_TRUE(ui.credentialsEditable);
    EXPECT_EQ(ui.enterLabel, "entrar");
    EXPECT_FALSE(ui.viewShown);
    EXPECT_FALSE(ui.serverKnown);
    EXPECT_EQ(client_.OwnSlot(), 0);
    // The lobby's list is probed again.
    port_.sent.clear();
    now_ += 3000;
    client_.Watch();
    EXPECT_EQ(port_.sent, (std::vector<Sent>{{"192.168.0.255", "inf:"}}));
  }
  // A server that went silent is still asked again, as before: still in, the view shown.
  Connect();
  Receive("jog:2");
  now_ += 3000;
  client_.Watch();
  EXPECT_EQ(client_.Ui().status, "Servidor n\xE3o responde");
  EXPECT_FALSE(client_.Ui().credentialsEditable);
  EXPECT_EQ(client_.Ui().enterLabel, "sair");
  EXPECT_TRUE(client_.Ui().viewShown);
}

// A player waiting in the line chooses whom to watch: '1'..'4' a present tank, Left/Right the
// next present one round the slots; the view and the status line follow it, nothing is sent.
// A place no server can have is forged: the line shows the last place that could be true.
TEST_F(ClientTest, APlaceBeyondAnyServersLineIsNotTaken) {
  Connect();
  Receive("fla:2");
  EXPECT_EQ(client_.Ui().status, "Na fila: 2");
  for (const char* forged : {"fla:2147483647", "fla:1000001"}) {
    SCOPED_TRACE(forged);
    Receive(forged);
    EXPECT_EQ(client_.Ui().status, "Na fila: 2");
    EXPECT_EQ(client_.Session().Place(), 2);
  }
  Receive("fla:1000000");
  EXPECT_EQ(client_.Ui().status, "Na fila: 1000000");
}

TEST_F(ClientTest, AWaitingPlayerChoosesWhomToWatch) {
  const std::string line = "Na fila: 2";
  const std::string watching = line + " \xB7 assistindo ";
  Connect();
  Receive("fla:2");
  // In the line, it asks for whole frames; the choice below sends nothing.
  ASSERT_EQ(port_.sent, (std::vector<Sent>{{"192.168.0.10", "#-/ana|pw|frm:"}}));
  port_.sent.clear();
  Receive("nik:2|bob");
  Receive("nik:4|eva");
  Receive("nik:3|ivo");  // named, but no tank in play
  Receive("tnk:2|1|500|600|0|0|0|5|");
  Receive("tnk:4|1|1500|1600|0|0|0|5|");
  // Nothing chosen: slot 1, as before, absent and nameless.
  EXPECT_EQ(client_.CameraSlotNow(), 1);
  EXPECT_EQ(client_.Ui().status, line);
  struct Step {
    int key;
    bool consumed;
    int camera;
    std::string stk;
  };
  const Step steps[] = {
      {'3', true, 1, line},  // an absent tank is not chosen
      {'2', true, 2, watching + "bob"},
      {vkRight, true, 4, watching + "eva"},
      {vkRight, true, 2, watching + "bob"},  // round past the absent 1 and 3
      {vkLeft, true, 4, watching + "eva"},
      {vkUp, false, 4, watching + "eva"},  // no key of the choice
      {vkSpace, false, 4, watching + "eva"},
      {'4', true, 4, watching + "eva"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.key);
    const int framesBefore = port_.frames;
    const int cameraBefore = client_.CameraSlotNow();
    EXPECT_EQ(client_.KeyDown(st.key, false), st.consumed);
    EXPECT_EQ(client_.CameraSlotNow(), st.camera);
    EXPECT_EQ(client_.Ui().status, st.stk);
    const TTankView& t = client_.World().tankViews[static_cast<std::size_t>(st.camera)];
    EXPECT_EQ(client_.CameraCentre(), (TWorldPoint{t.x, t.y}));
    // A new choice shows at once, without waiting for the next tick.
    EXPECT_EQ(port_.frames, framesBefore + (st.camera != cameraBefore ? 1 : 0));
  }
  EXPECT_TRUE(port_.sent.empty());

  // The watched tank leaves: the first present one is followed, and named.
  const int uiBefore = port_.uiChanges;
  Receive("tnk:4|0|1500|1600|0|0|0|5|");
  EXPECT_EQ(client_.CameraSlotNow(), 2);
  EXPECT_EQ(client_.Ui().status, watching + "bob");
  EXPECT_GT(port_.uiChanges, uiBefore);
  // Tank 4 back in play changes nothing; nobody left in play: slot 1 again.
  Receive("tnk:4|1|1500|1600|0|0|0|5|");
  EXPECT_EQ(client_.CameraSlotNow(), 2);
  Receive("tnk:2|0|500|600|0|0|0|5|");
  Receive("tnk:4|0|1500|1600|0|0|0|5|");
  EXPECT_EQ(client_.CameraSlotNow(), 1);
  EXPECT_EQ(client_.Watched(), 0);
  EXPECT_EQ(client_.Ui().status, line);
  EXPECT_TRUE(client_.KeyDown(vkRight, false));  // nobody to choose
  EXPECT_EQ(client_.CameraSlotNow(), 1);

  // Given a tank, the view is the own one's and the keys are the game's again.
  Receive("tnk:2|1|500|600|0|0|0|5|");
  EXPECT_TRUE(client_.KeyDown('2', false));
  Receive("jog:3");
  EXPECT_EQ(client_.CameraSlotNow(), 3);
  EXPECT_EQ(client_.Ui().status, "Ok");
  port_.sent.clear();
  EXPECT_TRUE(client_.KeyDown('2', false));
  EXPECT_TRUE(client_.KeyDown(vkRight, false));
  EXPECT_EQ(client_.CameraSlotNow(), 3);
  EXPECT_EQ(port_.sent, (std::vector<Sent>{{"192.168.0.10", "#-/ana|pw|kdr:3"}}));
  // Back in the line, slot 1 is followed until a new choice.
  Receive("fla:1");
  EXPECT_EQ(client_.CameraSlotNow(), 1);
  EXPECT_EQ(client_.Ui().status, "Na fila: 1");
}

// The quit button ends the program only on a second press within 3 s; the first one only asks.
TEST_F(ClientTest, QuitAsksForASecondPressWithinThreeSeconds) {
  Connect();
  Receive("jog:2");
  struct Case {
    std::int64_t gap;  // between the two presses
    bool quits;
  };
  for (const Case c : {Case{3000, false}, Case{2999, true}}) {
    SCOPED_TRACE(c.gap);
    const int quitsBefore = port_.quits;
    port_.sent.clear();
    client_.Quit();
    client_.Released(kv::TAction::quit);
    EXPECT_EQ(client_.Ui().status, std::string(kStatusQuitAgain));
    EXPECT_TRUE(port_.sent.empty());
    EXPECT_EQ(port_.quits, quitsBefore);
    now_ += c.gap;
    Receive("mtl");  // the server still talks
    client_.Watch();
    client_.Quit();
    if (c.quits) {
      EXPECT_EQ(port_.sent, (std::vector<Sent>{{"192.168.0.10", "#-/ana|pw|off:"}}));
      EXPECT_EQ(port_.quits, quitsBefore);  // ends on the release
      client_.Released(kv::TAction::quit);
      EXPECT_EQ(port_.quits, quitsBefore + 1);
      return;
    }
    // Too late: this press asks again, and the question goes after its own 3 s.
    EXPECT_TRUE(port_.sent.empty());
    client_.Released(kv::TAction::quit);
    EXPECT_EQ(port_.quits, quitsBefore);
    EXPECT_EQ(client_.Ui().status, std::string(kStatusQuitAgain));
    now_ += kQuitAgainMs;
    Receive("mtl");
    client_.Watch();
    EXPECT_EQ(client_.Ui().status, "Ok");
  }
}

TEST_F(ClientTest, EnterRefusesWhatCannotBeSent) {
  struct Case {
    std::string nick, pword, netAddress, stk;
    bool searching;
  };
  // "#-/", nick, "|", "pw", "|", "kdr:4": 2048 bytes with a nick of 2036.
  const std::string fits(2036, 'n');
  const Case cases[] = {
      {"", "", "192.168.0.17", "Digite seu apelido", false},
      {"", "pw", "192.168.0.17", "Digite seu apelido", false},
      {"ana", "", "192.168.0.17", "Digite sua senha", false},
      {" ", " ", "192.168.0.17", "Procurando servidor...", true},
      {fits, "pw", "192.168.0.17", "Procurando servidor...", true},
      {fits + "n", "pw", "192.168.0.17", "Apelido ou senha longos demais", false},
      {"n", std::string(2038, 'p'), "192.168.0.17", "Apelido ou senha longos demais", false},
      {"ana", "pw", "", "Sem rede", false},
      {"ana", "pw", "localhost", "Sem rede", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stk + " " + std::to_string(c.nick.size()) + " " + c.netAddress);
    RecordingPort port;
    TClient client(port, pictures_, "/nonexistent/", c.netAddress, 1);
    client.SetCredentials(c.nick, c.pword);
    client.EnterOrLeave();
    EXPECT_EQ(client.Ui().status, c.stk);
    EXPECT_EQ(client.Session().State() == TSessionState::searching, c.searching);
    EXPECT_EQ(client.Ui().credentialsEditable, !c.searching);
    EXPECT_EQ(client.Ui().enterLabel, c.searching ? "sair" : "entrar");
    EXPECT_EQ(client.Ui().viewShown, c.searching);
    EXPECT_EQ(client.Session().OwnAddress(), c.netAddress);
    EXPECT_EQ(client.Session().Destination(), c.searching ? "192.168.0.255" : "");
    ASSERT_EQ(port.sent.size(), c.searching ? 1u : 0u);
    if (c.searching) {
      EXPECT_EQ(port.sent[0].bytes, "#-/" + c.nick + "|" + c.pword + "|srv:");
    }
  }
}

TEST_F(ClientTest, AnEnvelopeOverOneDatagramIsNeverSent) {
  Connect();
  Receive("jog:1");
  ASSERT_EQ(port_.sent, (std::vector<Sent>{{"192.168.0.10", "#-/ana|pw|frm:"}}));
  port_.sent.clear();
  client_.SetCredentials(std::string(2036, 'n'), "pw");  // "kdr:1" still fits: 2048 bytes
  ASSERT_TRUE(client_.KeyDown(vkRight, false));
  ASSERT_EQ(port_.sent.size(), 1u);
  EXPECT_EQ(port_.sent[0].bytes.size(), kMaxDatagram);
  client_.SetCredentials(std::string(2037, 'n'), "pw");
  EXPECT_TRUE(client_.KeyDown(vkRight, false));
  EXPECT_EQ(port_.sent.size(), 1u);
  EXPECT_EQ(client_.Ui().status, "Apelido ou senha longos demais");
}

TEST_F(ClientTest, FindServerReplacesTheLastPartOfTheAddress) {
  const std::pair<std::string, std::string> cases[] = {
      {"192.168.1.37", "192.168.1.255"},
      {"10.0.0.5", "10.0.0.255"},
      {"10.0.0.255", "10.0.0.255"},
      {"1.2.3.", "1.2.3.255"},
  };
  for (const auto& [own, broadcast] : cases) {
    RecordingPort port;
    TClient client(port, pictures_, "/nonexistent/", own, 1);
    client.SetCredentials("ana", "pw");
    client.EnterOrLeave();
    EXPECT_EQ(client.Session().SearchAddress(), broadcast);
    EXPECT_EQ(client.Session().Destination(), broadcast);
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0].host, broadcast);
  }
}

// An observer hears every message the session took, decoded, and every session event, after the
// rooms followed it; it reads the client's const side.
TEST_F(ClientTest, ObserversHearAcceptedMessagesAndSessionEvents) {
  struct Observer : TClientObserver {
    void OnServerMessage(const TClient& c, const TDecodedMessage& m) override {
      heard.push_back(std::string(m.code) + (m.Complete() ? "" : "!") + " slot " +
                      std::to_string(c.OwnSlot()));
    }
    void OnSessionEvent(const TClient& c, TSessionEvent e) override {
      heard.push_back(std::string(EventName(e)) + " slot " + std::to_string(c.OwnSlot()) +
                      " present " + std::to_string(c.World().tankViews[2].present));
    }
    std::vector<std::string> heard;
  } observer;
  client_.AddObserver(observer);
  Connect();
  Receive("jog:2");
  Receive("tnk:2|1|900|800|0|0|0|5|...");
  Receive("tnk:2|1|x|");
  client_.Datagram("sng:2", "192.168.0.66");  // a stranger
  Receive("xyz:1|2|");                        // someone's addition: handed on, ignored
  EXPECT_EQ(client_.CameraCentre(), (TWorldPoint{900, 800}));  // the own tank's
  client_.EnterOrLeave();
  EXPECT_EQ(observer.heard,
            (std::vector<std::string>{"srv slot 0", "server found slot 0 present 0", "jog slot 0",
                                      "got a tank slot 2 present 1", "tnk slot 2", "tnk! slot 2",
                                      "xyz slot 2", "left slot 0 present 1"}));
  EXPECT_EQ(client_.CameraCentre(), (TWorldPoint{0, 0}));  // watching: slot 1's
}

TEST_F(ClientTest, MissingOrBadBattlefieldIsReportedOnceAndLeavesNoPicture) {
  client_.LoadBattlefield();
  ASSERT_EQ(port_.errors.size(), 1u);
  EXPECT_EQ(port_.errors[0], "Cannot open file /nonexistent/mapa.bmp");
  EXPECT_TRUE(client_.View().Battlefield().isNull());

  const QString dir = QString::fromStdString(::testing::TempDir()) + "kvclient-bf/";
  QDir().mkpath(dir);
  RecordingPort port;
  TClient client(port, pictures_, dir.toStdString(), "192.168.0.17", 1);
  // A PNG named mapa.bmp is not a Windows bitmap.
  QImage png(8, 8, QImage::Format_RGB32);
  png.fill(Qt::red);
  ASSERT_TRUE(png.save(dir + "mapa.bmp", "PNG"));
  client.LoadBattlefield();
  ASSERT_EQ(port.errors.size(), 1u);
  EXPECT_EQ(port.errors[0], "Bitmap image is not valid");
  EXPECT_TRUE(client.View().Battlefield().isNull());

  QImage bmp(2048, 2048, QImage::Format_RGB32);
  bmp.fill(QColor(10, 20, 30));
  bmp.setPixel(2047, 2047, qRgb(1, 2, 3));
  ASSERT_TRUE(bmp.save(dir + "mapa.bmp", "BMP"));
  client.LoadBattlefield();
  EXPECT_EQ(port.errors.size(), 1u);
  ASSERT_EQ(client.View().Battlefield().size(), QSize(2048, 2048));
  EXPECT_EQ(client.View().Battlefield().format(), QImage::Format_RGB32);
  EXPECT_EQ(client.View().Battlefield().pixel(2047, 2047), qRgb(1, 2, 3));

  // The player's own battlefield goes before the program's; without one there, the program's.
  const QString own = dir + "own/";
  QDir().mkpath(own);
  client.SetPlayerFolder(own.toStdString());
  client.LoadBattlefield();
  EXPECT_EQ(client.View().Battlefield().pixel(2047, 2047), qRgb(1, 2, 3));
  bmp.setPixel(2047, 2047, qRgb(4, 5, 6));
  ASSERT_TRUE(bmp.save(own + "mapa.bmp", "BMP"));
  client.LoadBattlefield();
  EXPECT_EQ(client.View().Battlefield().pixel(2047, 2047), qRgb(4, 5, 6));
  // A broken one there is told, never passed over for the program's.
  ASSERT_TRUE(png.save(own + "mapa.bmp", "PNG"));
  client.LoadBattlefield();
  ASSERT_EQ(port.errors.size(), 2u);
  EXPECT_EQ(port.errors[1], "Bitmap image is not valid");
  EXPECT_TRUE(client.View().Battlefield().isNull());
  QDir(dir).removeRecursively();
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// The explosion of a hit starts from the "sng:" and the "tro:" with life 1 that follows it; a
// bullet ending its flight (life 1 with no "sng:") gets no lasting explosion.
TEST_F(ClientTest, AHitStartsItsExplosionAndFlashFromTheTickMessages) {
  auto exploding = [&] {
    int n = 0;
    for (const TExplosion& e : client_.View().Effects().Explosions()) n += e.age >= 0;
    return n;
  };
  Receive(MsgTro(10, 700, 800, 1));
  EXPECT_EQ(exploding(), 0);
  Receive(MsgSng(3));
  EXPECT_GT(client_.View().Effects().Flash(3), 0);
  EXPECT_EQ(client_.View().Effects().Flash(2), 0);
  Receive(MsgTro(15, 910, 1020, 1));
  ASSERT_EQ(exploding(), 1);
  const auto& e = *std::find_if(client_.View().Effects().Explosions().begin(),
                                client_.View().Effects().Explosions().end(),
                                [](const TExplosion& x) { return x.age >= 0; });
  EXPECT_EQ(e.x, 910);
  EXPECT_EQ(e.y, 1020);
  // A hit whose "tro:" was lost is forgotten at the end of its tick.
  Receive(MsgSng(2));
  Receive(MsgMtl());
  Receive(MsgTro(20, 300, 300, 1));
  EXPECT_EQ(exploding(), 1);
  // A bad field starts nothing and is still reported once.
  const std::size_t errors = port_.errors.size();
  Receive(MsgSng(1));
  Receive("tro:25|zz|5|1|...");
  EXPECT_EQ(exploding(), 1);
  EXPECT_EQ(port_.errors.size(), errors + 1);
}

// The score's messages: "pts:" lands in the mirror (a bad field is told, a slot outside 1..4
// is not), a holder's figures at no hit taken clear the blood on its photo, and the news and
// figures go with the game.
TEST_F(ClientTest, TheScoreReachesTheMirrorThePanelsAndTheFeed) {
  Connect();
  Receive("jog:2");
  Receive(MsgNik(1, "eva"));
  Receive(MsgNik(2, "ana"));
  Receive(MsgPts(2, 40, 3, 1));
  EXPECT_EQ(client_.World().scores[2], (TSlotScore{true, 40, 3, 1}));
  Receive(MsgPts(5, 1, 1, 1));
  EXPECT_TRUE(port_.errors.empty());
  Receive("pts:2|41|x|");
  EXPECT_EQ(client_.World().scores[2], (TSlotScore{true, 41, 3, 1}));
  ASSERT_EQ(port_.errors, std::vector<std::string>{"'x' is not a valid integer value"});

  // A hit: blood on ana's photo and a line in the feed; figures with hits taken leave the blood.
  Receive(MsgSng(2));
  Receive(MsgTro(5 * 3, 1000, 1000, 1));  // bullet record 3: slot 1's
  const QImage clean = pictures_.emptyFrame;
  EXPECT_NE(client_.View().Panels().panel[2].foto, clean);
  ASSERT_EQ(client_.Overlay().feed.size(), 1u);
  EXPECT_EQ(THitFeed::LineText(client_.Overlay().feed[0]), "eva acertou ana");
  Receive(MsgPts(2, 41, 3, 2));
  EXPECT_NE(client_.View().Panels().panel[2].foto, clean);
  Receive(MsgPts(2, 41, 3, 0));
  EXPECT_EQ(client_.View().Panels().panel[2].foto, clean);

  // Tab is the game's only in a game; the scoreboard comes with it.
  EXPECT_TRUE(client_.ScoreboardKey(true));
  EXPECT_TRUE(client_.Overlay().scoreboard);
  EXPECT_EQ(client_.Overlay().rows[0].nick, "ana");
  EXPECT_TRUE(client_.ScoreboardKey(false));
  EXPECT_FALSE(client_.Overlay().scoreboard);

  Receive(MsgRnd(1, "eva"));
  EXPECT_TRUE(client_.Overlay().banner);
  Receive(MsgOff());
  EXPECT_EQ(client_.World().scores[2], TSlotScore{});
  EXPECT_TRUE(client_.Overlay().feed.empty());
  EXPECT_FALSE(client_.Overlay().banner);
  // Signed off: back at the log-in at once, the fields take the typing,
  EXPECT_FALSE(client_.ScoreboardKey(true));  // and Tab moves between them
  EXPECT_FALSE(client_.Overlay().scoreboard);
}

// A match: the Tab scoreboard carries the round, its target and each slot's rounds won, with the
// computer-driven tank marked; "mch:" brings the match's board for ten seconds (over the round's
// banner), taken from that tick's figures; a bad figure is told; leaving takes it all away.
TEST_F(ClientTest, TheMatchReachesTheScoreboardAndItsBoard) {
  Connect();
  Receive("jog:2");
  for (int n = 1; n <= 3; ++n) Receive(MsgTnk(n, 1, 400 + 200 * n, 900, 0, 0, 0, 15));
  Receive(MsgNik(1, "eva"));
  Receive(MsgNik(2, "ana"));
  Receive(MsgNik(3, "Rob\xF4 3"));
  for (int n = 1; n <= 3; ++n) Receive(MsgPts(n, 10 * n, n, 1));
  Receive(MsgMst(2, 5, 3));
  Receive(MsgMsc(1, 1, 5, 2, 5));
  Receive(MsgMsc(2, 0, 4, 6, 4));
  Receive(MsgMsc(3, 0, 6, 7, 6));
  Receive("msc:9|1|1|1|1|");  // no such slot: nothing to tell
  EXPECT_TRUE(port_.errors.empty());
  Receive("msc:2|x|");
  ASSERT_EQ(port_.errors, std::vector<std::string>{"'x' is not a valid integer value"});

  EXPECT_TRUE(client_.ScoreboardKey(true));
  TOverlay overlay = client_.Overlay();
  EXPECT_EQ(overlay.match, (TMatchView{true, 2, 5, 3}));
  EXPECT_EQ(ScoreboardHeading(overlay.match),
            "Rodada 2 (at\u00E9 5 acertos) \u00B7 partida at\u00E9 3 rodadas");
  // The rounds won first, then the hits given.
  EXPECT_EQ(overlay.rows[0],
            (TScoreRow{1, true, "eva", {true, 10, 1, 1}, {true, 1, 5, 2, 5}, false}));
  EXPECT_EQ(overlay.rows[1].slot, 3);
  EXPECT_TRUE(overlay.rows[1].bot);
  EXPECT_EQ(overlay.rows[2].slot, 2);
  EXPECT_FALSE(overlay.rows[2].bot);
  client_.ScoreboardKey(false);

  Receive(MsgRnd(1, "eva"));
  Receive(MsgMsc(1, 2, 6, 2, 6));
  Receive(MsgMch(1, "eva"));
  overlay = client_.Overlay();
  ASSERT_TRUE(overlay.board);
  EXPECT_TRUE(overlay.banner);  // described, but the board is drawn in its place
  EXPECT_EQ(TMatchEnd::TitleText(*overlay.board), "eva venceu a partida!");
  ASSERT_EQ(overlay.board->rows.size(), 3u);
  EXPECT_EQ(overlay.board->rows[0], (TBoardRow{1, "eva", {true, 2, 6, 2, 6}, false}));
  EXPECT_EQ(overlay.board->rows[1].slot, 3);  // 6 hits given to ana's 4
  now_ += TMatchEnd::kBoardMs - 1;
  EXPECT_TRUE(client_.Overlay().board);
  now_ += 1;
  EXPECT_FALSE(client_.Overlay().board);

  Receive(MsgMch(3, "Rob\xF4 3"));
  EXPECT_TRUE(client_.Overlay().board);
  Receive(MsgOff());
  EXPECT_FALSE(client_.Overlay().board);
  EXPECT_EQ(client_.World().match, TMatchView{});
}

// A frame is its messages in their order: the mirror, the panels, the frames drawn, the faults
// told and what the observers hear are the same whether a tick comes whole or message by message.
TEST(ClientFrames, AFrameGivesTheSameMirrorAsItsMessagesOneByOne) {
  struct Heard : TClientObserver {
    void OnServerMessage(const TClient&, const TDecodedMessage& m) override {
      codes.push_back(std::string(m.code) + (m.Complete() ? "" : "!"));
    }
    std::vector<std::string> codes;
  };
  struct Row {
    const char* name;
    std::vector<std::string> tick;
  };
  std::vector<std::string> bullets;
  for (int b = 0; b < kBullets; ++b)
    bullets.push_back(MsgTro(b * kBulletIndexStep, 420 + 40 * b, 300 + b, 50 - b));
  const std::string bls = "bls:408|1840|416|1840|424|1840|432|1840|440|1840|";
  std::vector<std::string> forty = {"tnk:1|1|650|1000|1|32|48|15|...",
                                    "tnk:2|0|900|1000|0|0|0|0|...", "tnk:3|0|1150|1000|0|0|0|0|...",
                                    "tnk:4|0|1400|1000|0|0|0|0|..."};
  forty.insert(forty.end(), bullets.begin(), bullets.end());
  forty.insert(forty.end(), {bls, "mtl"});
  const Row rows[] = {
      {"an empty battle",
       {"tnk:1|0|400|200|0|0|0|0|...", "tnk:2|0|400|200|0|0|0|0|...", "tnk:3|0|400|200|0|0|0|0|...",
        "tnk:4|0|400|200|0|0|0|0|...", bls, "mtl"}},
      {"four tanks",
       {"tnk:1|1|650|1000|1|32|48|15|...", "tnk:2|1|900|1003|-1|192|176|19|...",
        "tnk:3|1|1150|1000|0|64|64|2147483647|...", "tnk:4|1|1400|1848|1|240|240|0|...", bls,
        "mtl"}},
      {"forty bullets", forty},
      {"hits, points and a won round",
       {"tnk:1|1|650|1000|0|0|0|15|...", "tnk:2|1|900|1000|0|0|0|15|...",
        "tnk:3|0|1150|1000|0|0|0|0|...", "tnk:4|0|1400|1000|0|0|0|0|...", "sng:2",
        "tro:0|900|1000|1|...", "sng:1", "tro:50|650|1000|1|...", bls, "pts:1|1|1|1|",
        "pts:2|1|1|1|", "rnd:1|ana", "mtl"}},
      {"a bad field mid-frame",
       {"tnk:1|1|650|1000|0|0|0|15|...", "tnk:2|1|x|", "tro:5|1|2|3|...", bls, "mtl"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const TPictures pictures = test::SolidPictures();
    RecordingPort onePort, framePort;
    const TClock at100s = [] { return std::int64_t{100000}; };
    TClient one(onePort, pictures, "/nonexistent/", "192.168.0.17", 7, at100s);
    TClient framed(framePort, pictures, "/nonexistent/", "192.168.0.17", 7, at100s);
    Heard oneHeard, frameHeard;
    one.AddObserver(oneHeard);
    framed.AddObserver(frameHeard);
    std::string frame = "frm:";
    for (std::size_t i = 0; i < r.tick.size(); ++i) frame += (i ? "\n" : "") + r.tick[i];
    ASSERT_LE(frame.size(), kMaxDatagram);
    for (TClient* c : {&one, &framed}) {
      c->SetCredentials("ana", "pw");
      c->EnterOrLeave();
      c->Datagram("srv:192.168.0.10", "192.168.0.10");
      c->Datagram("jog:1", "192.168.0.10");
      c->Datagram("nik:1|ana", "192.168.0.10");
      c->Datagram("nik:2|bob", "192.168.0.10");
    }
    for (const std::string& m : r.tick) one.Datagram(m, "192.168.0.10");
    framed.Datagram(frame, "192.168.0.10");
    EXPECT_EQ(Dump(framed), Dump(one));
    EXPECT_EQ(framePort.frames, onePort.frames);
    EXPECT_EQ(framePort.errors, onePort.errors);
    EXPECT_EQ(framePort.sent, onePort.sent);
    EXPECT_EQ(frameHeard.codes, oneHeard.codes);
    EXPECT_EQ(framed.World().scores, one.World().scores);
    const TOverlay oneOverlay = one.Overlay(), frameOverlay = framed.Overlay();
    EXPECT_EQ(frameOverlay.banner.has_value(), oneOverlay.banner.has_value());
    ASSERT_EQ(frameOverlay.feed.size(), oneOverlay.feed.size());
    for (std::size_t i = 0; i < oneOverlay.feed.size(); ++i)
      EXPECT_EQ(THitFeed::LineText(frameOverlay.feed[i]), THitFeed::LineText(oneOverlay.feed[i]));
    if (std::string_view(r.name).starts_with("hits")) {  // the score and the feed took them
      EXPECT_EQ(one.World().scores[1], (TSlotScore{true, 1, 1, 1}));
      EXPECT_EQ(oneOverlay.feed.size(), 2u);
      EXPECT_TRUE(oneOverlay.banner.has_value());
    }
    for (int n = 1; n <= kSlots; ++n) {
      EXPECT_EQ(framed.View().Panels().panel[n].foto, one.View().Panels().panel[n].foto) << n;
      EXPECT_EQ(framed.View().Panels().panel[n].nik, one.View().Panels().panel[n].nik) << n;
    }
  }
}

// A frame from anybody but the known server is dropped whole, as its messages would be.
TEST(ClientFrames, AFrameFromAStrangerIsDropped) {
  const TPictures pictures = test::SolidPictures();
  RecordingPort port;
  TClient c(port, pictures, "/nonexistent/", "192.168.0.17", 7);
  c.SetCredentials("ana", "pw");
  c.EnterOrLeave();
  c.Datagram("srv:192.168.0.10", "192.168.0.10");
  const auto before = Dump(c);
  c.Datagram("frm:tnk:1|1|650|1000|0|0|0|15|...\nmtl", "192.168.0.66");
  EXPECT_EQ(Dump(c), before);
  EXPECT_EQ(port.frames, 0);
  c.Datagram("frm:tnk:1|1|650|1000|0|0|0|15|...\nmtl", "192.168.0.10");
  EXPECT_EQ(c.World().tankViews[1].x, 650);
  EXPECT_EQ(port.frames, 1);
}

}  // namespace
}  // namespace kv
