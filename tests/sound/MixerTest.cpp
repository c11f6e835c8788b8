// The mixer: a sound starts at the first frame of the next buffer, on the side its pan names and
// as loud as its gain, volume and mute say; engines loop at the pitch asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/sound/Mixer.h"

namespace {

using kv::TMixer;
using kv::TSound;

// A bank of plain test signals: a one-shot of constant level and a looping square wave, so
// every output sample can be predicted.
kv::TSoundBank TestBank() {
  kv::TSoundBank bank;
  bank.pcm[std::size_t(TSound::shot)] = std::vector<std::int16_t>(1000, 16384);  // 0.5
  bank.pcm[std::size_t(TSound::hit)] = std::vector<std::int16_t>(3000, 8192);    // 0.25
  std::vector<std::int16_t> loop(480);                                           // 100 Hz square
  for (std::size_t i = 0; i < loop.size(); ++i) loop[i] = i < 240 ? 8192 : -8192;
  bank.pcm[std::size_t(TSound::engine)] = loop;
  return bank;
}

std::vector<std::int16_t> Render(TMixer& m, int frames) {
  std::vector<std::int16_t> out(std::size_t(2 * frames), 1);
  m.Render(out.data(), frames);
  return out;
}

double Level(int16_t s) {
  return s / 32767.0;
}

TEST(Mixer, ASoundStartsAtTheFirstFrameWithItsGainAndPan) {
  struct {
    float gain, pan;
  } cases[] = {{1, 0}, {0.5f, 0}, {1, -1}, {1, 1}, {0.8f, 0.5f}};
  const auto bank = TestBank();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "gain " << c.gain << " pan " << c.pan);
    TMixer m(bank);
    EXPECT_EQ(Render(m, 64), std::vector<std::int16_t>(128, 0)) << "silence before any sound";
    m.Play(TSound::shot, c.gain, c.pan);
    const auto out = Render(m, 64);
    float left = 0, right = 0;
    kv::PanGains(c.gain, c.pan, left, right);
    EXPECT_NEAR(Level(out[0]), 0.5 * left, 1e-3);
    EXPECT_NEAR(Level(out[1]), 0.5 * right, 1e-3);
    EXPECT_NEAR(left * left + right * right, c.gain * c.gain, 1e-4) << "equal power";
  }
}

TEST(Mixer, SoundsAddUpAndEndWithTheirSamples) {
  const auto bank = TestBank();
  TMixer m(bank);
  m.Play(TSound::shot, 1, 0);
  m.Play(TSound::hit, 1, 0);
  // Render in pieces that cross the mixer's chunks and the shot's end at frame 1000.
  std::vector<std::int16_t> all;
  for (int frames : {300, 700, 1, 2999}) {
    const auto part = Render(m, frames);
    all.insert(all.end(), part.begin(), part.end());
  }
  const double centre = std::cos(M_PI / 4);
  EXPECT_NEAR(Level(all[0]), 0.75 * centre, 1e-3);
  EXPECT_NEAR(Level(all[2 * 999]), 0.75 * centre, 1e-3);
  EXPECT_NEAR(Level(all[2 * 1000]), 0.25 * centre, 1e-3);
  EXPECT_NEAR(Level(all[2 * 2999]), 0.25 * centre, 1e-3);
  EXPECT_EQ(all[2 * 3000], 0);
}

TEST(Mixer, MuteAndVolumeGlideWithoutAJump) {
  const auto bank = TestBank();
  TMixer m(bank);
  m.SetEngine(0, 1, 0, 1);
  Render(m, 48000);  // the engine has settled
  m.SetMuted(true);
  auto out = Render(m, 512);
  // The mute ramps down over the first chunk: no sample is louder than the one before it was
  // allowed to be, and the rest is silence.
  for (std::size_t i = 2; i < 2 * 256; i += 2)
    EXPECT_LE(std::abs(out[i]), std::abs(out[i - 2]) + 40);
  for (std::size_t i = 2 * 256; i < out.size(); ++i) ASSERT_EQ(out[i], 0);
  m.SetMuted(false);
  m.SetVolume(0.25f);
  Render(m, 256);
  out = Render(m, 256);
  const double centre = std::cos(M_PI / 4);
  for (std::size_t i = 0; i < out.size(); i += 2)
    ASSERT_NEAR(std::abs(Level(out[i])), 0.0625 * centre, 2e-3);
}

// Zero crossings of the left channel over one second: the square's frequency twice.
int Crossings(const std::vector<std::int16_t>& out) {
  int n = 0;
  for (std::size_t i = 2; i < out.size(); i += 2)
    if ((out[i] >= 0) != (out[i - 2] >= 0)) ++n;
  return n;
}

TEST(Mixer, EnginesLoopAtTheirPitchAndFadeOut) {
  const auto bank = TestBank();
  TMixer m(bank);
  m.SetEngine(2, 1, 0, 1.5f);
  Render(m, 48000);  // the pitch has glided to 1.5
  EXPECT_NEAR(Crossings(Render(m, 48000)), 300, 4) << "100 Hz played at 1.5";
  m.SetEngine(2, 0, 0, 1.5f);
  Render(m, 48000);
  EXPECT_EQ(Render(m, 512), std::vector<std::int16_t>(1024, 0));
}

TEST(Mixer, TheOldestSoundMakesRoomForANewOne) {
  const auto bank = TestBank();
  TMixer m(bank);
  m.Play(TSound::hit, 1, -1);  // the oldest, alone on the left
  Render(m, 1);
  for (int i = 0; i < TMixer::kVoices; ++i) m.Play(TSound::shot, 0.01f, 1);
  const auto out = Render(m, 1);
  EXPECT_EQ(out[0], 0) << "the left sound gave its voice away";
  EXPECT_GT(out[1], 0);
}

TEST(Mixer, ManyLoudSoundsAreLimitedNotWrapped) {
  const auto bank = TestBank();
  TMixer m(bank);
  for (int i = 0; i < 10; ++i) m.Play(TSound::shot, 1, 0);  // 3.5 of full scale
  const auto out = Render(m, 16);
  EXPECT_GT(out[0], 30000);
  EXPECT_LE(out[0], 32767);
}

}  // namespace
