#pragma once
// The mixer between the game and the sound device. The game starts sounds and steers the
// engines from its own thread; the device's thread asks for the next frames with Render. The two
// meet only in a short queue of commands under a mutex, so the device never waits on the game
// for longer than it takes to copy a few commands.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "assets/sound/Sounds.h"

namespace kv {

// Every sound as the synthesizer made it: mono, 16-bit, kSampleRate frames a second.
struct TSoundBank {
  std::array<std::vector<std::int16_t>, kSoundCount> pcm;
  const std::vector<std::int16_t>& operator[](TSound s) const {
    return pcm[static_cast<std::size_t>(s)];
  }
};

class TMixer {
 public:
  static constexpr int kVoices = 24;         // sounds at once; the oldest makes room
  static constexpr int kEngines = 4;         // one engine loop per tank slot
  static constexpr int kQueue = 64;          // commands between two calls of Render
  static constexpr int kGlideFrames = 4800;  // an engine's pitch and gain settle in 100 ms

  explicit TMixer(const TSoundBank& bank);

  // ---- the game's side ----
  // gain 0..1; pan -1 (left) .. 1 (right).
  void Play(TSound sound, float gain, float pan);
  // Engine e (0..kEngines-1) loops at pitch times its recorded speed; gain 0 silences it.
  void SetEngine(int e, float gain, float pan, float pitch);
  // The player's volume 0..1, and the mute (which also holds while the window has no focus).
  void SetVolume(float volume);
  void SetMuted(bool muted);

  // ---- the device's side ----
  // Fills frames stereo frames (left, right interleaved). Sounds started since the last call
  // begin at the first frame.
  void Render(std::int16_t* out, int frames);
  // Sounds whose first frames a finished Render has written (any thread may ask).
  std::uint64_t SoundsStarted() const { return published_.load(std::memory_order_acquire); }

 private:
  struct TCommand {
    enum class TKind { play, steer } kind = TKind::play;
    TSound sound = TSound::shot;
    int engine = 0;
    float gain = 0, pan = 0, pitch = 1;
  };
  struct TVoice {
    const std::vector<std::int16_t>* pcm = nullptr;  // null: free
    std::size_t position = 0;
    float left = 0, right = 0;
    std::uint64_t started = 0;
  };
  struct TEngine {
    float gain = 0, left = 0, right = 0, pitch = 1;                          // now
    float targetGain = 0, targetLeft = 0, targetRight = 0, targetPitch = 1;  // asked for
    double position = 0;
  };

  void Take(const TCommand& c);
  void MixChunk(float* mix, int frames);

  const TSoundBank& bank_;
  std::mutex mutex_;
  std::array<TCommand, kQueue> queue_{};
  int queued_ = 0;
  float volume_ = 1, masterTarget_ = 1;
  bool muted_ = false;

  // The device thread's own state.
  std::array<TVoice, kVoices> voices_{};
  std::array<TEngine, kEngines> engines_{};
  float master_ = 1;
  std::uint64_t started_ = 0;
  std::atomic<std::uint64_t> published_{0};
};

// The pan as left and right gains of equal power.
void PanGains(float gain, float pan, float& left, float& right);

}  // namespace kv
