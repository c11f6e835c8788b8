// From the server's messages to sounds: which ones start, how loud and from which side, for the
// player in slot 2 whose tank (and so the camera) stands at 1000, 1000.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "client/sound/SoundCues.h"
#include "protocol/wire/ServerMessage.h"
#include "protocol/wire/Wire.h"

namespace {

using kv::TScene;
using kv::TSound;
using kv::TSoundCues;

// One recorded Play call, holding the sound with the gain and pan the cues chose for it.
struct TCue {
  TSound sound;
  float gain, pan;
};

// One recorded SetEngine call; engine e is the engine of the tank in slot e + 1.
struct TEngineCue {
  int engine;
  float gain, pan, pitch;
};

// A sink that plays nothing but keeps every call in the order made, since Check compares the
// recorded cues index by index.
class TRecord : public kv::TSoundSink {
 public:
  void Play(TSound sound, float gain, float pan) override { cues.push_back({sound, gain, pan}); }
  void SetEngine(int e, float gain, float pan, float pitch) override {
    engines.push_back({e, gain, pan, pitch});
  }
  std::vector<TCue> cues;
  std::vector<TEngineCue> engines;
};

// Tank 1 sits at dx 300, which gives kTank1Gain and kTank1Pan. Tank 3 is 600 below, beyond the
// view's half-height. Tank 4 sits at dx -300, dy -100 with throttle 1.
TScene Scene() {
  TScene s;
  s.ownSlot = 2;
  s.cameraX = 1000;
  s.cameraY = 1000;
  s.tanks[1] = {true, 1300, 1000, 0};  // in view, to the right
  s.tanks[2] = {true, 1000, 1000, 0};  // our own
  s.tanks[3] = {true, 1000, 1600, 0};  // out of view, below
  s.tanks[4] = {true, 700, 900, 1};    // in view, to the left
  return s;
}

void Check(const std::vector<TCue>& got, const std::vector<TCue>& expected) {
  // Asserting the count first stops the loop before it could index past the shorter list.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].sound, expected[i].sound);
    // A tolerance of 0.01 lets the rounded constants below stand in for the computed gains and
    // pans.
    EXPECT_NEAR(got[i].gain, expected[i].gain, 0.01);
    EXPECT_NEAR(got[i].pan, expected[i].pan, 0.01);
  }
}

// Where the places of the table are heard from (gain 1 - 0.55 d, d the distance over the
// view's half-diagonal of 447; pan 0.85 dx / 400).
constexpr float kTank1Gain = 0.631f, kTank1Pan = 0.6375f;  // dx 300, dy 0
// Worked number: d = sqrt(300² + 25²) = 301.0, and 301.0 / 447 = 0.673, so the gain is 1 - 0.55 ×
// 0.673 = 0.630; the pan is the same as tank 1's because dx is the same.
constexpr float kMuzzle1Gain = 0.630f;                     // dx 300, dy -25
constexpr float kCrateGain = 0.636f, kCratePan = 0.629f;   // dx 296, dy 0

// The bullets of slot n are numbers 10(n - 1) .. 10(n - 1) + 9, at "tro:" index 5 * number.
int BulletOf(int slot, int k = 0) {
  // For example, bullet 3 of slot 2 is number 13, and IndexOf gives 65.
  return 10 * (slot - 1) + k;
}
int IndexOf(int slot, int k = 0) {
  return 5 * BulletOf(slot, k);
}

// Only the third and fourth values change between calls. In the cases, when a crate vanishes from
// one list to the next, its sound comes from the place it left.
std::string Bls(int x2, int y2) {
  return kv::MsgBls({408, 200, x2, y2, 1640, 1840, 1000, 1000, 432, 1504});
}

// In the cases, life 49 is a bullet's first report and life 1 its last; a first sighting at 48
// still counts as a shot, but one at 30 does not.
std::string Tro(int slot, int k, int x, int y, int life) {
  return kv::MsgTro(IndexOf(slot, k), x, y, life);
}

struct TCase {
  const char* name;
  std::vector<std::string> datagrams;
  std::vector<TCue> expected;
};

// Each case runs on fresh cues, so remembered bullets, crates and a pending hit carry over only
// between the datagrams of one case.
const TCase kCases[] = {
    {"own shot, heard full and centred",
     {Tro(2, 3, 1000, 975, 49), Tro(2, 3, 1000, 950, 48)},  // the same bullet flying on
     {{TSound::shot, 1, 0}}},
    {"own shot, even when the bullet is reported outside the view",
     {Tro(2, 0, 1700, 1000, 49)},
     {{TSound::shot, 1, 0.85f}}},
    {"shot of a tank in view: right of the camera, quieter",
     {Tro(1, 0, 1300, 975, 49)},
     {{TSound::shot, kMuzzle1Gain, kTank1Pan}}},
    {"shot of a tank out of view: unheard", {Tro(3, 0, 1000, 1575, 49)}, {}},
    {"shot whose first report was lost still counts",
     {Tro(1, 0, 1300, 975, 48), Tro(1, 0, 1300, 950, 47)},
     {{TSound::shot, kMuzzle1Gain, kTank1Pan}}},
    {"bullet first seen in mid-flight (fired before we listened): no shot",
     {Tro(1, 0, 1300, 975, 30)},
     {}},
    {"bullet number used again after its last report was lost: a new shot",
     {Tro(1, 0, 1300, 975, 49), Tro(1, 0, 1300, 975, 2), Tro(1, 0, 1300, 975, 49)},
     {{TSound::shot, kMuzzle1Gain, kTank1Pan}, {TSound::shot, kMuzzle1Gain, kTank1Pan}}},
    {"hit on you: the clang, then the explosion where the bullet stopped",
     {kv::MsgSng(2), Tro(4, 0, 1000, 1000, 1)},
     {{TSound::hit, 1, 0}, {TSound::explosion, 1, 0}}},
    {"hit on a tank in view: both on its side",
     {kv::MsgSng(1), Tro(4, 0, 1300, 1000, 1)},
     {{TSound::hit, kTank1Gain, kTank1Pan}, {TSound::explosion, kTank1Gain, kTank1Pan}}},
    {"hit on a tank out of view: unheard", {kv::MsgSng(3), Tro(1, 0, 1000, 1600, 1)}, {}},
    {"a bullet that dies of age (life 1 with no hit) makes no explosion",
     {Tro(1, 0, 1300, 1000, 49), Tro(1, 0, 1300, 1000, 1)},
     {{TSound::shot, kTank1Gain, kTank1Pan}}},
    {"a hit whose bullet report was lost is forgotten with its tick",
     {kv::MsgSng(3), kv::MsgMtl(), Tro(1, 0, 1300, 1000, 1)},
     {}},
    {"crate picked up in view, and none for the crates that stayed",
     {Bls(1296, 1000), Bls(1296, 1000), Bls(800, 400)},  // the first: nothing was picked up
     {{TSound::crate, kCrateGain, kCratePan}}},
    {"crate picked up out of view: unheard", {Bls(1000, 1600), Bls(800, 400)}, {}},
    {"after a sign-off, bullets and crates start over",
     {Tro(1, 0, 1300, 975, 49), Bls(1296, 1000), kv::MsgOff(), Tro(1, 0, 1300, 975, 48),
      Bls(800, 400)},
     {{TSound::shot, kMuzzle1Gain, kTank1Pan}, {TSound::shot, kMuzzle1Gain, kTank1Pan}}},
    {"a round won: the fanfare, centred, for everybody (the winner here is out of view)",
     {kv::MsgRnd(3, "ana"), kv::MsgRnd(2, "bob")},
     {{TSound::roundWon, 0.8f, 0}, {TSound::roundWon, 0.8f, 0}}},
    {"a slot's figures make no sound, nor does a round whose slot does not read",
     {kv::MsgPts(2, 5, 1, 0), "rnd:x|ana", "rnd:ana"},
     {}},
    {"messages with a bad field, and the others, make no sound",
     {"tro:5|1300|975|4x|...", "sng:x", kv::MsgNik(1, "ana"), kv::MsgFla(2), kv::MsgPng(), "zzz:1|",
      kv::MsgJog(2)},
     {}},
};

TEST(SoundCues, ServerMessagesStartTheirSounds) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TRecord record;
    TSoundCues cues(record);
    // The scene is built anew for every message, so only the cues keep state between messages.
    for (const std::string& d : c.datagrams) cues.Hear(kv::DecodeServerMessage(d), Scene());
    Check(record.cues, c.expected);
  }
}

TEST(SoundCues, EnginesFollowTheTanksInViewAndYourOwnAlways) {
  TRecord record;
  TSoundCues cues(record);
  TScene s = Scene();
  // Throttle -1 on the own tank selects kReversePitch, while throttles 0 and 1 give the idle and
  // drive pitches.
  s.tanks[2].throttle = -1;
  cues.EndOfTick(s);
  // One call for each of the four slots, in slot order.
  ASSERT_EQ(record.engines.size(), 4u);
  struct {
    float gain, pan, pitch;
  } expected[] = {
      {TSoundCues::kOtherEngineGain * kTank1Gain, kTank1Pan, TSoundCues::kIdlePitch},
      {TSoundCues::kOwnEngineGain, 0, TSoundCues::kReversePitch},
      {0, 0, TSoundCues::kIdlePitch},  // below the view
      {TSoundCues::kOtherEngineGain * 0.611f, -kTank1Pan, TSoundCues::kDrivePitch},
  };
  // Tank 4's 0.611 comes from d = sqrt(300² + 100²) = 316.2, so 1 - 0.55 × 316.2 / 447 = 0.611.
  for (int e = 0; e < 4; ++e) {
    SCOPED_TRACE(e);
    const TEngineCue& got = record.engines[std::size_t(e)];
    EXPECT_EQ(got.engine, e);
    EXPECT_NEAR(got.gain, expected[e].gain, 0.005);
    // A silent engine's pan is not checked, because nothing is heard from it.
    if (expected[e].gain > 0) {
      EXPECT_NEAR(got.pan, expected[e].pan, 0.01);
    }
    EXPECT_EQ(got.pitch, expected[e].pitch);
  }

  // An empty slot's engine is silent; a reset silences every engine.
  record.engines.clear();
  // Slot 1 emptied means engine 0 gets gain 0 even though its place is in view.
  s.tanks[1].present = false;
  cues.EndOfTick(s);
  EXPECT_EQ(record.engines[0].gain, 0);
  record.engines.clear();
  // Reset still makes one call for each of the four engines, each with gain 0.
  cues.Reset();
  ASSERT_EQ(record.engines.size(), 4u);
  for (const TEngineCue& e : record.engines) EXPECT_EQ(e.gain, 0);
}

TEST(SoundCues, ATankOfYourOwnChimes) {
  TRecord record;
  // The cues object is a temporary, since GotTank needs no scene.
  TSoundCues(record).GotTank();
  Check(record.cues, {{TSound::chime, 0.8f, 0}});
}

// Watching from the line (no tank of your own): the camera follows tank 1, and nothing is
// yours, so only what is in its view is heard.
TEST(SoundCues, WithoutATankOnlyTheWatchedViewIsHeard) {
  TRecord record;
  TSoundCues cues(record);
  TScene s = Scene();
  // Slot 0 means no tank is one's own, so even slot 1's shot at the camera is placed: its dy of
  // -25 gives 1 - 0.55 × 25 / 447 = 0.97 rather than the full 1 heard for one's own.
  s.ownSlot = 0;
  s.cameraX = 1300;
  s.cameraY = 1000;
  // Tank 2 stands at dx -300 from this camera, which mirrors tank 1's usual place: the same gain
  // with the pan negated.
  cues.Hit(2, s);                               // 300 left of the camera
  cues.Bullet(BulletOf(3), 1000, 1575, 49, s);  // out of view
  cues.Bullet(BulletOf(1), 1300, 975, 49, s);   // at the camera
  Check(record.cues, {{TSound::hit, kTank1Gain, -kTank1Pan}, {TSound::shot, 0.97f, 0}});
}

// The half-diagonal 447 is sqrt(400² + 200²). The pan is clamped to ±kPanWidth (424 would give
// 0.90) and the gain stops falling at kEdgeGain. A place is heard up to 424 across or 224 down,
// and its gain is computed even when it is not heard.
TEST(SoundCues, PlacesFadeTowardsTheEdgeAndStopBeyondIt) {
  TScene s = Scene();
  struct {
    int dx, dy;
    bool heard;
    float gain, pan;
  } cases[] = {
      {0, 0, true, 1, 0},
      {400, 200, true, TSoundCues::kEdgeGain, TSoundCues::kPanWidth},
      {-400, -200, true, TSoundCues::kEdgeGain, -TSoundCues::kPanWidth},
      {424, 0, true, 0.4785f, TSoundCues::kPanWidth},  // a tank's width beyond
      {425, 0, false, 0.4773f, TSoundCues::kPanWidth},
      {-2000, 0, false, TSoundCues::kEdgeGain, -TSoundCues::kPanWidth},
      {0, 225, false, 0.724f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    const kv::TPlace p = TSoundCues::Place(1000 + c.dx, 1000 + c.dy, s);
    EXPECT_EQ(p.heard, c.heard);
    EXPECT_NEAR(p.gain, c.gain, 0.001);
    EXPECT_NEAR(p.pan, c.pan, 0.001);
  }
}

}  // namespace
