#pragma once
// The sound device, through SDL2's audio and nothing else of SDL. The library is loaded when the
// device opens (libSDL2-2.0.so.0, the runtime package alone), so building the game needs no SDL
// at all and a machine without it still plays, silently. SDL's thread calls the mixer for each
// buffer; the game's own loop never waits on it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "client/sound/Mixer.h"

namespace kv {

class TAudioOutput {
 public:
  static constexpr const char* kLibrary = "libSDL2-2.0.so.0";
  // ALSA's library, whose own messages on standard error are silenced before SDL opens a device.
  static constexpr const char* kAlsaLibrary = "libasound.so.2";
  // Frames of one device buffer: 512 at 48 kHz is 10.7 ms, well under a tick of the game.
  static constexpr int kBufferFrames = 512;

  // The default output device, or null with the reason in error (one line) when the library or
  // a device is missing or refuses. SDL's own signal handlers stay off, and ALSA's library (when
  // there is one) writes nothing on standard error.
  static std::unique_ptr<TAudioOutput> Open(TMixer& mixer, std::string& error,
                                            const char* library = kLibrary);
  ~TAudioOutput();
  TAudioOutput(const TAudioOutput&) = delete;
  TAudioOutput& operator=(const TAudioOutput&) = delete;

  int Rate() const { return rate_; }
  int BufferFrames() const { return frames_; }
  // Buffers SDL has asked for so far.
  std::uint64_t Buffers() const { return buffers_.load(std::memory_order_relaxed); }

 private:
  struct TApi;
  TAudioOutput(TMixer& mixer, std::unique_ptr<TApi> api);
  static void Fill(void* self, std::uint8_t* stream, int bytes);

  TMixer& mixer_;
  std::unique_ptr<TApi> api_;
  std::uint32_t device_ = 0;
  int rate_ = 0, frames_ = 0;
  std::atomic<std::uint64_t> buffers_{0};
};

}  // namespace kv
