// The synthesizer's sounds: each the same on every render, of the length and loudness it was
// made for, free of clicks at its ends; and the copies compiled into the client match them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "assets/sound/Synth.h"
#include "client/sound/GameSound.h"

namespace {

using kv::TSound;

struct TLevels {
  double seconds;
  double peak;  // of full scale
  double rms;
};

TLevels Measure(const std::vector<std::int16_t>& pcm) {
  double top = 0, sum = 0;
  for (std::int16_t s : pcm) {
    const double v = s / 32768.0;
    top = std::max(top, std::abs(v));
    sum += v * v;
  }
  return {double(pcm.size()) / kv::kSampleRate, top, std::sqrt(sum / double(pcm.size()))};
}

struct TExpected {
  TSound sound;
  double minSeconds, maxSeconds;
  double minPeak, maxPeak;
  double minRms, maxRms;
};

// A shot is short and sharp; the explosion long with little average energy after its blast; the
// engine dense all through (it loops); the chime and fanfare are tuneful and long.
constexpr TExpected kExpected[] = {
    {TSound::shot, 0.15, 0.5, 0.7, 0.95, 0.05, 0.2},
    {TSound::hit, 0.2, 0.6, 0.6, 0.9, 0.04, 0.2},
    {TSound::explosion, 0.8, 2.0, 0.8, 0.95, 0.05, 0.2},
    {TSound::crate, 0.15, 0.5, 0.5, 0.8, 0.1, 0.35},
    {TSound::engine, 0.5, 2.0, 0.4, 0.7, 0.12, 0.3},
    {TSound::chime, 0.6, 1.5, 0.4, 0.7, 0.08, 0.25},
    {TSound::roundWon, 1.0, 2.5, 0.6, 0.85, 0.08, 0.25},
};

TEST(Synth, EverySoundHasItsLengthAndLoudnessAndRendersAlike) {
  for (const TExpected& e : kExpected) {
    SCOPED_TRACE(std::string(kv::SoundName(e.sound)));
    const auto pcm = kv::synth::Render(e.sound);
    const TLevels l = Measure(pcm);
    EXPECT_GE(l.seconds, e.minSeconds);
    EXPECT_LE(l.seconds, e.maxSeconds);
    EXPECT_GE(l.peak, e.minPeak);
    EXPECT_LE(l.peak, e.maxPeak);
    EXPECT_GE(l.rms, e.minRms);
    EXPECT_LE(l.rms, e.maxRms);
    EXPECT_EQ(kv::synth::Render(e.sound), pcm) << "a second render differs";
  }
}

TEST(Synth, OneShotSoundsStartAndEndInSilence) {
  for (const TExpected& e : kExpected) {
    if (e.sound == TSound::engine) continue;
    SCOPED_TRACE(std::string(kv::SoundName(e.sound)));
    const auto pcm = kv::synth::Render(e.sound);
    EXPECT_LE(std::abs(pcm.front()), 64);
    EXPECT_LE(std::abs(pcm.back()), 64);
  }
}

// The loop's seam is no louder a step than the steps inside it: played round and round, it
// never clicks.
TEST(Synth, TheEngineLoopsWithoutASeam) {
  const auto pcm = kv::synth::Render(TSound::engine);
  int largest = 0;
  for (std::size_t i = 1; i < pcm.size(); ++i)
    largest = std::max(largest, std::abs(pcm[i] - pcm[i - 1]));
  EXPECT_LE(std::abs(pcm.front() - pcm.back()), largest);
  // And a seam is audible well below the largest step: it stays within a typical one.
  double mean = 0;
  for (std::size_t i = 1; i < pcm.size(); ++i) mean += std::abs(pcm[i] - pcm[i - 1]);
  mean /= double(pcm.size() - 1);
  EXPECT_LE(std::abs(pcm.front() - pcm.back()), 4 * mean);
}

TEST(Synth, TheClientCarriesTheSoundsAsRendered) {
  std::string error;
  const auto bank = kv::LoadSoundBank(error);
  ASSERT_TRUE(bank) << error;
  for (const TExpected& e : kExpected) {
    SCOPED_TRACE(std::string(kv::SoundName(e.sound)));
    EXPECT_EQ((*bank)[e.sound], kv::synth::Render(e.sound));
  }
}

TEST(Synth, WaveFilesReadBackAndOthersAreRefused) {
  const std::vector<std::int16_t> pcm{0, 1, -1, 32767, -32768, 1234};
  std::string error;
  const std::string file = kv::synth::WaveFile(pcm);
  EXPECT_EQ(file.size(), 44 + 2 * pcm.size());
  EXPECT_EQ(kv::ParseWave(file, error), pcm);

  std::string stereo = file;
  stereo[22] = 2;  // channels
  std::string otherRate = file;
  otherRate[24] = char(0x44);  // 44100 = 0xAC44
  otherRate[25] = char(0xAC);
  for (const std::string& bad :
       {std::string(), std::string("RIFF"), stereo, otherRate, file.substr(0, 36)}) {
    error.clear();
    EXPECT_FALSE(kv::ParseWave(bad, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
