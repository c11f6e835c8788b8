// From a datagram's arrival to its sound's first sample in the device's buffer.
//
// BM_DatagramToBuffer: the work on that path, in one thread: the "tro:" of a new shot is split
// and read, the cues place it, the mixer queues it, and the device's next call of the mixer
// renders the buffer that begins with the shot's first sample.
// BM_WaitForTheDevice: the other part, waiting for that call, on SDL's dummy driver (which asks
// for buffers at a real device's pace): the wall time from queueing a sound to the end of the
// buffer that starts it. At most one buffer period (512 frames at 48 kHz: 10.7 ms) plus the work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "assets/sound/Synth.h"
#include "client/sound/AudioOutput.h"
#include "client/sound/Mixer.h"
#include "client/sound/SoundCues.h"
#include "protocol/wire/Wire.h"

namespace {

kv::TSoundBank Bank() {
  kv::TSoundBank bank;
  for (int i = 0; i < kv::kSoundCount; ++i)
    bank.pcm[std::size_t(i)] = kv::synth::Render(static_cast<kv::TSound>(i));
  return bank;
}

class TMixerSink : public kv::TSoundSink {
 public:
  explicit TMixerSink(kv::TMixer& m) : mixer(m) {}
  void Play(kv::TSound s, float gain, float pan) override { mixer.Play(s, gain, pan); }
  void SetEngine(int e, float gain, float pan, float pitch) override {
    mixer.SetEngine(e, gain, pan, pitch);
  }
  kv::TMixer& mixer;
};

// The client's reading of a "tro:", field by field.
void Deliver(const std::string& datagram, kv::TSoundCues& cues, const kv::TScene& scene) {
  const auto m = kv::SplitMessage(datagram);
  std::string_view p = m->payload;
  const int index = kv::StrToInt(kv::TakeField(p));
  const int x = kv::StrToInt(kv::TakeField(p));
  const int y = kv::StrToInt(kv::TakeField(p));
  const int life = kv::StrToInt(kv::TakeField(p));
  cues.Bullet(index, x, y, life, scene);
}

kv::TScene Scene() {
  kv::TScene scene;
  scene.ownSlot = 1;
  scene.cameraX = 1000;
  scene.cameraY = 1000;
  for (int n = 1; n <= 4; ++n) scene.tanks[std::size_t(n)] = {true, 800 + 100 * n, 1000, 1};
  return scene;
}

void BM_DatagramToBuffer(benchmark::State& state) {
  const kv::TSoundBank bank = Bank();
  kv::TMixer mixer(bank);
  TMixerSink sink(mixer);
  kv::TSoundCues cues(sink);
  const kv::TScene scene = Scene();
  // Every engine runs, and a few sounds already play: the buffer costs what it costs in a battle.
  cues.EndOfTick(scene);
  for (int i = 0; i < 6; ++i) mixer.Play(kv::TSound::explosion, 0.5f, 0);
  const std::string shot = kv::MsgTro(5, 1000, 975, 49);
  const std::string last = kv::MsgTro(5, 1000, 975, 0);  // frees the bullet number again
  std::vector<std::int16_t> buffer(2 * kv::TAudioOutput::kBufferFrames);
  std::uint64_t started = 0;
  for (auto _ : state) {
    Deliver(shot, cues, scene);
    mixer.Render(buffer.data(), kv::TAudioOutput::kBufferFrames);
    benchmark::DoNotOptimize(buffer.data());
    state.PauseTiming();
    Deliver(last, cues, scene);
    state.ResumeTiming();
    ++started;
  }
  if (mixer.SoundsStarted() < started) state.SkipWithError("a shot did not start");
}
BENCHMARK(BM_DatagramToBuffer)->Unit(benchmark::kMicrosecond);

void BM_WaitForTheDevice(benchmark::State& state) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  const kv::TSoundBank bank = Bank();
  kv::TMixer mixer(bank);
  std::string error;
  auto out = kv::TAudioOutput::Open(mixer, error);
  if (!out) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<double> waits;
  for (auto _ : state) {
    // A datagram comes at no particular moment of the device's period.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + std::rand() % 4000));
    const std::uint64_t before = mixer.SoundsStarted();
    const auto t0 = std::chrono::steady_clock::now();
    mixer.Play(kv::TSound::shot, 0.5f, 0);
    while (mixer.SoundsStarted() == before)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    const double wait =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(wait);
    waits.push_back(wait * 1e3);
  }
  std::sort(waits.begin(), waits.end());
  state.counters["p50_ms"] = waits[waits.size() / 2];
  state.counters["p99_ms"] = waits[waits.size() * 99 / 100];
  state.counters["max_ms"] = waits.back();
  state.counters["period_ms"] = 1e3 * out->BufferFrames() / out->Rate();
}
BENCHMARK(BM_WaitForTheDevice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
