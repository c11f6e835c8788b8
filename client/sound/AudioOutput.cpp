#include "client/sound/AudioOutput.h"

#include <dlfcn.h>

namespace kv {
namespace {

// The few declarations of SDL2's audio interface the game calls, as SDL2 keeps them stable
// across its versions (SDL_audio.h, SDL_hints.h).
constexpr std::uint32_t kSdlInitAudio = 0x00000010u;
constexpr std::uint16_t kSdlAudioS16Lsb = 0x8010;
constexpr const char* kSdlHintNoSignalHandlers = "SDL_NO_SIGNAL_HANDLERS";

using TSdlCallback = void (*)(void* userdata, std::uint8_t* stream, int len);
struct TSdlAudioSpec {
  int freq;
  std::uint16_t format;
  std::uint8_t channels;
  std::uint8_t silence;
  std::uint16_t samples;
  std::uint16_t padding;
  std::uint32_t size;
  TSdlCallback callback;
  void* userdata;
};

// ALSA's library, which SDL loads for its ALSA driver, writes its own complaints on standard
// error (a machine without a sound card gets eight lines of them before SDL gives up). The game
// says in one line of its own why there is no sound, so ALSA's handler is replaced by one that
// keeps quiet. The library is loaded here first and never unloaded: SDL's later load of it finds
// the same copy, with the handler in place. Without ALSA there is nothing to silence.
extern "C" void KvQuietAlsa(const char* /*file*/, int /*line*/, const char* /*function*/,
                            int /*err*/, const char* /*fmt*/, ...) {}

void SilenceAlsa() {
  static const bool done = [] {
    void* alsa = dlopen(TAudioOutput::kAlsaLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return false;
    using THandler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set = reinterpret_cast<int (*)(THandler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    return set != nullptr && set(&KvQuietAlsa) == 0;
  }();
  (void)done;
}

}  // namespace

struct TAudioOutput::TApi {
  void* library = nullptr;
  int (*setHint)(const char*, const char*) = nullptr;
  int (*initSubSystem)(std::uint32_t) = nullptr;
  void (*quitSubSystem)(std::uint32_t) = nullptr;
  const char* (*getError)() = nullptr;
  std::uint32_t (*openAudioDevice)(const char*, int, const TSdlAudioSpec*, TSdlAudioSpec*,
                                   int) = nullptr;
  void (*pauseAudioDevice)(std::uint32_t, int) = nullptr;
  void (*closeAudioDevice)(std::uint32_t) = nullptr;
  bool audioStarted = false;

  ~TApi() {
    if (audioStarted) quitSubSystem(kSdlInitAudio);
    // The library stays loaded: SDL may have registered exit handlers of its own.
  }

  template <typename F>
  bool Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
  }
};

std::unique_ptr<TAudioOutput> TAudioOutput::Open(TMixer& mixer, std::string& error,
                                                 const char* library) {
  auto api = std::make_unique<TApi>();
  api->library = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!api->library) {
    const char* why = dlerror();
    error = std::string("cannot load ") + library + (why ? std::string(": ") + why : "");
    return nullptr;
  }
  if (!api->Bind(api->setHint, "SDL_SetHint") ||
      !api->Bind(api->initSubSystem, "SDL_InitSubSystem") ||
      !api->Bind(api->quitSubSystem, "SDL_QuitSubSystem") ||
      !api->Bind(api->getError, "SDL_GetError") ||
      !api->Bind(api->openAudioDevice, "SDL_OpenAudioDevice") ||
      !api->Bind(api->pauseAudioDevice, "SDL_PauseAudioDevice") ||
      !api->Bind(api->closeAudioDevice, "SDL_CloseAudioDevice")) {
    error = std::string(library) + " lacks SDL2's audio functions";
    return nullptr;
  }
  // Ctrl+C and SIGTERM keep the meaning the program gives them.
  api->setHint(kSdlHintNoSignalHandlers, "1");
  SilenceAlsa();
  if (api->initSubSystem(kSdlInitAudio) != 0) {
    error = std::string("no audio: ") + api->getError();
    return nullptr;
  }
  api->audioStarted = true;

  std::unique_ptr<TAudioOutput> out(new TAudioOutput(mixer, std::move(api)));
  TSdlAudioSpec want{};
  want.freq = kSampleRate;
  want.format = kSdlAudioS16Lsb;
  want.channels = 2;
  want.samples = kBufferFrames;
  want.callback = &TAudioOutput::Fill;
  want.userdata = out.get();
  TSdlAudioSpec have{};
  // No changes allowed: SDL converts to whatever the device wants, and Fill always gets this.
  out->device_ = out->api_->openAudioDevice(nullptr, 0, &want, &have, 0);
  if (out->device_ == 0) {
    error = std::string("no audio device: ") + out->api_->getError();
    return nullptr;
  }
  out->rate_ = have.freq;
  out->frames_ = have.samples;
  out->api_->pauseAudioDevice(out->device_, 0);
  return out;
}

TAudioOutput::TAudioOutput(TMixer& mixer, std::unique_ptr<TApi> api)
    : mixer_(mixer), api_(std::move(api)) {}

TAudioOutput::~TAudioOutput() {
  // Closing waits for a callback in progress, so the mixer outlives every call into it.
  if (device_ != 0) api_->closeAudioDevice(device_);
}

void TAudioOutput::Fill(void* self, std::uint8_t* stream, int bytes) {
  auto* out = static_cast<TAudioOutput*>(self);
  out->mixer_.Render(reinterpret_cast<std::int16_t*>(stream), bytes / 4);
  out->buffers_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace kv
