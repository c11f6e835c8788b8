// The mix as a player hears it, measured from the synthesizer's sounds played through the cues
// and the mixer: one's own shot stands well over the engines of a full battle, and a hit or an
// explosion never sounds like a shot (neither in its spectrum nor in how it dies away).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/sound/Synth.h"
#include "client/sound/Mixer.h"
#include "client/sound/SoundCues.h"

namespace {

using kv::TSound;

kv::TSoundBank SynthBank() {
  kv::TSoundBank bank;
  for (int i = 0; i < kv::kSoundCount; ++i)
    bank.pcm[std::size_t(i)] = kv::synth::Render(static_cast<TSound>(i));
  return bank;
}

class TMixerSink : public kv::TSoundSink {
 public:
  explicit TMixerSink(kv::TMixer& mixer) : mixer_(mixer) {}
  void Play(TSound sound, float gain, float pan) override { mixer_.Play(sound, gain, pan); }
  void SetEngine(int e, float gain, float pan, float pitch) override {
    mixer_.SetEngine(e, gain, pan, pitch);
  }

 private:
  kv::TMixer& mixer_;
};

// Left and right added, in full scale units.
std::vector<double> Heard(kv::TMixer& mixer, int frames) {
  std::vector<std::int16_t> out(std::size_t(2 * frames));
  mixer.Render(out.data(), frames);
  std::vector<double> mono(static_cast<std::size_t>(frames));
  for (std::size_t i = 0; i < mono.size(); ++i)
    mono[i] = (double(out[2 * i]) + double(out[2 * i + 1])) / 32768.0;
  return mono;
}

std::vector<double> Samples(const std::vector<std::int16_t>& pcm) {
  std::vector<double> x(pcm.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = pcm[i] / 32768.0;
  return x;
}

double Rms(const std::vector<double>& x, std::size_t from, std::size_t count) {
  double sum = 0;
  for (std::size_t i = from; i < from + count && i < x.size(); ++i) sum += x[i] * x[i];
  return std::sqrt(sum / double(count));
}

double Db(double ratio) {
  return 20.0 * std::log10(ratio);
}

// The loudest stretch of window samples, stepped by a quarter of it: loudness as heard.
double Loudest(const std::vector<double>& x, std::size_t window) {
  double top = 0;
  for (std::size_t from = 0; from + window <= x.size(); from += window / 4)
    top = std::max(top, Rms(x, from, window));
  return top;
}

// A full battle around one's own tank (slot 1): four tanks driving, all in view. The engine bed
// after it has settled, and one's own shot alone, each as the mixer plays them.
struct TBattleMix {
  double bedRms = 0, shotLoudest = 0;
};

TBattleMix MeasureBattle(const kv::TSoundBank& bank) {
  kv::TScene scene;
  scene.ownSlot = 1;
  scene.cameraX = 1000;
  scene.cameraY = 1000;
  const int xs[] = {1000, 1150, 850, 1060}, ys[] = {1000, 1080, 930, 1150};
  for (int n = 1; n <= kv::kSlots; ++n)
    scene.tanks[std::size_t(n)] = {true, xs[n - 1], ys[n - 1], 1};

  TBattleMix m;
  {
    kv::TMixer mixer(bank);
    TMixerSink sink(mixer);
    kv::TSoundCues cues(sink);
    cues.EndOfTick(scene);
    Heard(mixer, kv::kSampleRate);  // the engines glide in
    const auto bed = Heard(mixer, kv::kSampleRate);
    m.bedRms = Rms(bed, 0, bed.size());
  }
  {
    kv::TMixer mixer(bank);
    TMixerSink sink(mixer);
    kv::TSoundCues cues(sink);
    // Bullet record 0 is tank 1's: its first report is one's own shot.
    cues.Bullet(0, 1000, 962, kv::TSoundCues::kFirstLife, scene);
    m.shotLoudest = Loudest(Heard(mixer, kv::kSampleRate / 2), kv::kSampleRate / 20);
  }
  return m;
}

TEST(MixLevels, OwnShotStandsTenDecibelsOverAFullBattlesEngines) {
  const TBattleMix m = MeasureBattle(SynthBank());
  const double margin = Db(m.shotLoudest / m.bedRms);
  std::printf(
      "engine bed %.1f dB, own shot's loudest 50 ms %.1f dB (of full scale): %.1f dB over\n",
      Db(m.bedRms), Db(m.shotLoudest), margin);
  RecordProperty("shot_over_engines_db", std::to_string(margin));
  EXPECT_GE(margin, 10.0);
  // The bed is still heard: a battle is not silent.
  EXPECT_GE(Db(m.bedRms), -45.0);
}

// The first 340 ms of a sound in nine octave bands from 63 Hz to 16 kHz, each its share of the
// whole in dB (no lower than -40 dB).
std::vector<double> OctaveBands(const std::vector<double>& x) {
  constexpr std::size_t kN = 16384;
  std::vector<std::complex<double>> a(kN);
  for (std::size_t i = 0; i < kN && i < x.size(); ++i)
    a[i] = x[i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(kN)));
  // An iterative radix-2 FFT.
  for (std::size_t i = 1, j = 0; i < kN; ++i) {
    std::size_t bit = kN >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= kN; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI / double(len));
    for (std::size_t i = 0; i < kN; i += len) {
      std::complex<double> w = 1;
      for (std::size_t j = 0; j < len / 2; ++j, w *= step) {
        const auto u = a[i + j], v = a[i + j + len / 2] * w;
        a[i + j] = u + v;
        a[i + j + len / 2] = u - v;
      }
    }
  }
  std::vector<double> bands(9, 1e-30);
  double total = 0;
  for (std::size_t k = 1; k < kN / 2; ++k) {
    const double hz = double(k) * kv::kSampleRate / double(kN);
    const int band = int(std::floor(std::log2(hz / 44.2)));  // 44-88 Hz, 88-177 Hz, ...
    if (band < 0 || band >= 9) continue;
    bands[std::size_t(band)] += std::norm(a[k]);
    total += std::norm(a[k]);
  }
  for (double& b : bands) b = std::max(-40.0, 10 * std::log10(b / total));
  return bands;
}

// Loudness every 20 ms over the first half second, in dB under the loudest (no lower than -40).
std::vector<double> Envelope(const std::vector<double>& x) {
  std::vector<double> e;
  for (std::size_t w = 0; w < 25; ++w) e.push_back(Rms(x, w * 960, 960));
  const double top = *std::max_element(e.begin(), e.end());
  for (double& v : e) v = std::max(-40.0, Db(v / top));
  return e;
}

double Distance(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / double(a.size()));
}

// Two sounds differ by the RMS of their bands' and their envelopes' differences, in dB. A hit on
// one's own tank sounds the hit and its explosion at once: that pair is compared too.
TEST(MixLevels, HitsAndExplosionsAreToldFromShots) {
  const kv::TSoundBank bank = SynthBank();
  const auto shot = Samples(bank[TSound::shot]);
  auto hit = Samples(bank[TSound::hit]);
  const auto explosion = Samples(bank[TSound::explosion]);
  auto both = explosion;
  for (std::size_t i = 0; i < hit.size(); ++i) both[i] += hit[i];
  struct TCase {
    const char* name;
    const std::vector<double>& sound;
  };
  for (const TCase& c :
       {TCase{"hit", hit}, TCase{"explosion", explosion}, TCase{"hit with its explosion", both}}) {
    SCOPED_TRACE(c.name);
    const double spectrum = Distance(OctaveBands(shot), OctaveBands(c.sound));
    const double envelope = Distance(Envelope(shot), Envelope(c.sound));
    std::printf("shot vs %s: spectrum %.1f dB apart, envelope %.1f dB apart\n", c.name, spectrum,
                envelope);
    EXPECT_GE(spectrum, 8.0);
    EXPECT_GE(envelope, 8.0);
  }
  // The measure tells a sound from itself as no distance at all, and from a copy at another
  // loudness too (it compares shapes, not levels).
  auto quieter = shot;
  for (double& v : quieter) v *= 0.3;
  EXPECT_NEAR(Distance(OctaveBands(shot), OctaveBands(quieter)), 0.0, 1e-9);
  EXPECT_NEAR(Distance(Envelope(shot), Envelope(quieter)), 0.0, 1e-9);
}

}  // namespace
