#pragma once
// The client's sound as a whole: the rendered sounds (compiled in as resources), the mixer, the
// device and the cues, with the player's controls over them: mute, volume, and the silence
// while the window has no focus.
#include <QSettings>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/sound/AudioOutput.h"
#include "client/sound/Mixer.h"
#include "client/sound/SoundCues.h"

namespace kv {

// Mono 16-bit PCM at kSampleRate from a WAV file as the synthesizer writes it; empty, with the
// reason in error, for anything else.
std::optional<std::vector<std::int16_t>> ParseWave(std::string_view bytes, std::string& error);

// Every sound from the program's resources (":/sounds/<name>.wav").
std::optional<TSoundBank> LoadSoundBank(std::string& error);

class TGameSound final : public TSoundSink {
 public:
  static constexpr int kVolumeSteps = 10;
  static constexpr int kDefaultVolume = 7;

  // With enabled false (--no-sound) nothing is loaded or opened and nothing plays. When sound
  // cannot start, why goes to warn once (one line) and the game goes on silently.
  TGameSound(bool enabled, const std::function<void(const std::string&)>& warn,
             const char* library = TAudioOutput::kLibrary);
  ~TGameSound() override;

  TSoundCues& Cues() { return cues_; }
  // A device is open and the mixer feeds it.
  bool Active() const { return output_ != nullptr; }
  const TAudioOutput* Output() const { return output_.get(); }

  // The player's controls. Each returns the line the status bar shows for a moment.
  std::string ToggleMute();
  std::string ChangeVolume(int steps);  // +1 / -1
  void SetFocused(bool focused);
  int Volume() const { return volume_; }
  bool Muted() const { return muted_; }

  // A server message the client took, with the scene after it; nowMs on the client's clock.
  void Heard(const TDecodedMessage& decoded, const TScene& scene, std::int64_t nowMs);
  // Called often: engines fall silent when the ticks stop coming (the server went quiet).
  void Watch(std::int64_t nowMs);
  static constexpr std::int64_t kTicksStopMs = 500;

  // The volume and the mute, as the player left them.
  void Load(QSettings& settings);
  void Save(QSettings& settings) const;

  // TSoundSink
  void Play(TSound sound, float gain, float pan) override;
  void SetEngine(int e, float gain, float pan, float pitch) override;

 private:
  void Apply();

  std::optional<TSoundBank> bank_;
  std::unique_ptr<TMixer> mixer_;
  std::unique_ptr<TAudioOutput> output_;
  TSoundCues cues_{*this};
  int volume_ = kDefaultVolume;
  bool muted_ = false;
  bool focused_ = true;
  std::int64_t lastTickMs_ = -1;  // -1: no tick since the engines last fell silent
};

// The status bar's lines for the controls.
std::string VolumeLine(int volume);
std::string MuteLine(bool muted);

}  // namespace kv
