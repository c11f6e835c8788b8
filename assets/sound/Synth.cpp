#include "assets/sound/Synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kv::synth {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A small deterministic generator (splitmix64): the same noise on every machine and library.
class TRand {
 public:
  explicit TRand(std::uint64_t seed) : state_(seed) {}
  double Noise() {  // [-1, 1)
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return double(z >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }

 private:
  std::uint64_t state_;
};

// One-pole low-pass: cutoff in hertz, may change per sample.
class TLowPass {
 public:
  double Step(double x, double cutoff) {
    const double a = 1.0 - std::exp(-kTwoPi * cutoff / kSampleRate);
    y_ += a * (x - y_);
    return y_;
  }

 private:
  double y_ = 0;
};

// A resonant band-pass (state-variable filter) for the metallic and cracking parts.
class TBandPass {
 public:
  double Step(double x, double centre, double q) {
    const double f = 2.0 * std::sin(std::numbers::pi * centre / kSampleRate);
    low_ += f * band_;
    const double high = x - low_ - band_ / q;
    band_ += f * high;
    return band_;
  }

 private:
  double low_ = 0, band_ = 0;
};

using TWave = std::vector<double>;

TWave Silence(double seconds) {
  return TWave(static_cast<std::size_t>(seconds * kSampleRate), 0.0);
}

double Time(std::size_t i) {
  return double(i) / kSampleRate;
}

// A short rise at the start and a fall at the end keep every sound free of clicks.
void Fade(TWave& w, double inSeconds, double outSeconds) {
  const std::size_t in = std::size_t(inSeconds * kSampleRate);
  const std::size_t out = std::size_t(outSeconds * kSampleRate);
  for (std::size_t i = 0; i < in && i < w.size(); ++i) w[i] *= double(i) / double(in);
  for (std::size_t i = 0; i < out && i < w.size(); ++i)
    w[w.size() - 1 - i] *= double(i) / double(out);
}

// The loudest sample becomes peak (of full scale).
void Normalize(TWave& w, double peak) {
  double top = 0;
  for (double s : w) top = std::max(top, std::abs(s));
  if (top > 0)
    for (double& s : w) s *= peak / top;
}

// The crack of the gun: a burst of bright noise over a falling thump.
TWave Shot() {
  TWave w = Silence(0.32);
  TRand rand(0x5107);
  TBandPass crack;
  TLowPass body;
  double phase = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    const double noise = rand.Noise();
    const double snap =
        crack.Step(noise, 2400.0 - 1600.0 * std::min(t / 0.08, 1.0), 1.2) * std::exp(-t / 0.025);
    const double rumble =
        body.Step(noise, 900.0 * std::exp(-t / 0.05) + 120.0) * std::exp(-t / 0.09);
    phase += kTwoPi * (55.0 + 110.0 * std::exp(-t / 0.03)) / kSampleRate;
    const double thump = std::sin(phase) * std::exp(-t / 0.07);
    w[i] = 1.3 * snap + 1.6 * rumble + 0.9 * thump;
  }
  Fade(w, 0.001, 0.03);
  Normalize(w, 0.85);
  return w;
}

// A shell striking armour: a clang of inharmonic partials and a sharp knock.
TWave Hit() {
  TWave w = Silence(0.45);
  TRand rand(0x417);
  TBandPass knock;
  constexpr std::array<double, 5> partials{310.0, 743.0, 1187.0, 1651.0, 2390.0};
  constexpr std::array<double, 5> decays{0.16, 0.11, 0.08, 0.05, 0.03};
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    double ring = 0;
    for (std::size_t k = 0; k < partials.size(); ++k)
      ring += std::sin(kTwoPi * partials[k] * t) * std::exp(-t / decays[k]) / double(k + 1);
    const double impact = knock.Step(rand.Noise(), 3200.0, 2.0) * std::exp(-t / 0.012);
    w[i] = ring + 2.0 * impact;
  }
  Fade(w, 0.0005, 0.05);
  Normalize(w, 0.8);
  return w;
}

// The blast after a hit: low, rolling noise that swells for a moment and dies away slowly, with
// a deep boom under it. Darker and longer than the shot, so the two are never confused.
TWave Explosion() {
  TWave w = Silence(1.3);
  TRand rand(0xB00A);
  // Three poles on the rolling noise: the blast's highs fall away steeply, unlike the crack of a
  // shot.
  TLowPass rolling, rolling2, rolling3, deep, deep2;
  double phase = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    const double noise = rand.Noise();
    // Crackle: the cutoff of the noise flickers with a slower noise of its own.
    const double cutoff = 140.0 + 900.0 * std::exp(-t / 0.09);
    const double roll = rolling3.Step(rolling2.Step(rolling.Step(noise, cutoff), cutoff), cutoff) *
                        (0.6 + 0.4 * std::exp(-t / 0.05));
    const double under = deep2.Step(deep.Step(noise, 90.0), 90.0) * 6.0;
    phase += kTwoPi * (38.0 + 40.0 * std::exp(-t / 0.15)) / kSampleRate;
    const double boom = std::sin(phase) * std::exp(-t / 0.35);
    const double envelope = std::min(t / 0.012, 1.0) * std::exp(-t / 0.38);
    w[i] = (2.2 * roll + under) * envelope + 0.7 * boom;
  }
  Fade(w, 0.001, 0.25);
  Normalize(w, 0.9);
  return w;
}

// A plucked note: a triangle-like tone with a quick decay.
void AddNote(TWave& w, double start, double frequency, double length, double decay, double gain) {
  const std::size_t from = std::size_t(start * kSampleRate);
  const std::size_t count = std::size_t(length * kSampleRate);
  for (std::size_t i = 0; i < count && from + i < w.size(); ++i) {
    const double t = Time(i);
    const double p = std::fmod(frequency * t, 1.0);
    const double triangle = 4.0 * std::abs(p - 0.5) - 1.0;
    const double attack = std::min(t / 0.004, 1.0);
    const double release = std::min((length - t) / 0.02, 1.0);
    w[from + i] += gain * (0.6 * triangle + 0.4 * std::sin(kTwoPi * frequency * t)) * attack *
                   release * std::exp(-t / decay);
  }
}

// A bell: a few partials of a struck bar.
void AddBell(TWave& w, double start, double frequency, double decay, double gain) {
  const std::size_t from = std::size_t(start * kSampleRate);
  constexpr std::array<double, 4> ratios{1.0, 2.0, 3.0, 4.2};
  constexpr std::array<double, 4> levels{1.0, 0.45, 0.2, 0.12};
  for (std::size_t i = 0; from + i < w.size(); ++i) {
    const double t = Time(i);
    double s = 0;
    for (std::size_t k = 0; k < ratios.size(); ++k)
      s += levels[k] * std::sin(kTwoPi * frequency * ratios[k] * t) *
           std::exp(-t * double(k + 1) / decay);
    w[from + i] += gain * s * std::min(t / 0.002, 1.0);
  }
}

// A crate picked up: two quick rising notes.
TWave Crate() {
  TWave w = Silence(0.3);
  AddNote(w, 0.0, 660.0, 0.09, 0.08, 1.0);
  AddNote(w, 0.08, 990.0, 0.22, 0.09, 1.0);
  Fade(w, 0.001, 0.02);
  Normalize(w, 0.7);
  return w;
}

// The engine, one second that loops seamlessly: every frequency is a whole number of hertz, so
// each completes whole cycles in the loop, and the noise runs through its filter twice so that
// the second pass (the one kept) starts where the first ended.
TWave Engine() {
  constexpr double kLoop = 1.0;
  TWave w = Silence(kLoop);
  TRand rand(0xE61E);
  TWave noise(w.size());
  for (double& n : noise) n = rand.Noise();
  TLowPass rumble;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < w.size(); ++i) {
      const double r = rumble.Step(noise[i], 160.0);
      if (pass == 0) continue;
      const double t = Time(i);
      // Firing pulses at 30 Hz, the pistons' beat, as a few harmonics of a sharp pulse.
      double pulses = 0;
      for (int k = 1; k <= 8; ++k) pulses += std::sin(kTwoPi * 30.0 * k * t) / double(k);
      // A slow wobble (2 Hz) of the load.
      const double load = 1.0 + 0.15 * std::sin(kTwoPi * 2.0 * t);
      w[i] = (0.7 * pulses + 0.3 * std::sin(kTwoPi * 15.0 * t)) * load + 6.0 * r;
    }
  }
  Normalize(w, 0.6);
  return w;
}

// Getting a tank: a rising bell triad.
TWave Chime() {
  TWave w = Silence(1.1);
  AddBell(w, 0.0, 1046.5, 0.5, 1.0);
  AddBell(w, 0.12, 1318.5, 0.5, 0.9);
  AddBell(w, 0.24, 1568.0, 0.6, 0.9);
  Fade(w, 0.001, 0.15);
  Normalize(w, 0.6);
  return w;
}

// A round won: a short fanfare that ends on a held chord.
TWave RoundWon() {
  TWave w = Silence(1.8);
  constexpr std::array<double, 4> run{523.25, 659.25, 783.99, 1046.5};
  for (std::size_t k = 0; k < run.size(); ++k) AddNote(w, 0.13 * double(k), run[k], 0.14, 0.2, 1.0);
  for (double f : {523.25, 659.25, 783.99, 1046.5}) AddNote(w, 0.55, f, 1.2, 0.5, 0.6);
  Fade(w, 0.001, 0.2);
  Normalize(w, 0.75);
  return w;
}

// In the order of TSound.
constexpr TWave (*kRenderers[kSoundCount])() = {Shot,   Hit,   Explosion, Crate,
                                                Engine, Chime, RoundWon};

void PutLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<std::int16_t> Render(TSound sound) {
  const TWave w = kRenderers[static_cast<std::size_t>(sound)]();
  std::vector<std::int16_t> out(w.size());
  for (std::size_t i = 0; i < w.size(); ++i)
    out[i] = std::int16_t(std::lround(std::clamp(w[i], -1.0, 1.0) * 32767.0));
  return out;
}

std::string WaveFile(const std::vector<std::int16_t>& samples) {
  const std::uint32_t data = std::uint32_t(samples.size() * 2);
  std::string out = "RIFF";
  PutLe(out, 36 + data, 4);
  out += "WAVEfmt ";
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);  // PCM
  PutLe(out, 1, 2);  // mono
  PutLe(out, kSampleRate, 4);
  PutLe(out, kSampleRate * 2, 4);
  PutLe(out, 2, 2);
  PutLe(out, 16, 2);
  out += "data";
  PutLe(out, data, 4);
  for (std::int16_t s : samples) PutLe(out, std::uint16_t(s), 2);
  return out;
}

}  // namespace kv::synth
