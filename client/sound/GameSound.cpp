/*
 * Loads every sound from the WAV files compiled into the program's resources, builds the mixer on
 * that bank and opens the device, then passes the player's volume, mute and window focus on to the
 * mixer. The bank, mixer and output are made in that order, since the mixer reads the bank and the
 * device calls the mixer, and the destructor undoes them in reverse. Each control change goes
 * through Apply, which is the only place mixer gain and mute are set. Incoming server messages
 * feed the cues, and Watch resets them once the "mtl" ticks stop arriving.
 */
#include "client/sound/GameSound.h"

#include <QFile>
#include <algorithm>

// The sounds live in the static library kvassets; its resources must be registered by hand.
static void InitSoundResources() {
  Q_INIT_RESOURCE(pictures);
}

namespace kv {
namespace {

// Reads bytes bytes at offset at as a little-endian number, for example 0x10 0x00 gives 16; it
// does no bounds check, so callers first make sure the bytes exist.
std::uint32_t Le(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + std::size_t(i)]);
  return v;
}

}  // namespace

std::optional<std::vector<std::int16_t>> ParseWave(std::string_view b, std::string& error) {
  if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") {
    error = "not a WAV file";
    return std::nullopt;
  }
  bool format = false;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string_view id = b.substr(at, 4);
    const std::size_t size = Le(b, at + 4, 4);
    const std::size_t body = at + 8;
    // A chunk that claims more bytes than remain ends the walk; body never exceeds the size here
    // because the loop keeps at + 8 within it.
    if (size > b.size() - body) break;
    if (id == "fmt ") {
      // The fmt body holds audio format 1 (PCM), then channel count 1, then the sample rate, and
      // at offset 14 the bits per sample, which must be 16.
      format = size >= 16 && Le(b, body, 2) == 1 && Le(b, body + 2, 2) == 1 &&
               Le(b, body + 4, 4) == std::uint32_t(kSampleRate) && Le(b, body + 14, 2) == 16;
      if (!format) {
        error = "not mono 16-bit PCM at 48000 Hz";
        return std::nullopt;
      }
    } else if (id == "data" && format) {
      // A data chunk met before a valid fmt is skipped; an odd byte count drops its last byte.
      std::vector<std::int16_t> pcm(size / 2);
      for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = std::int16_t(std::uint16_t(Le(b, body + 2 * i, 2)));
      return pcm;
    }
    // Chunks are padded to an even length, so a 7-byte chunk sends the walk to body + 8.
    at = body + size + (size & 1);
  }
  error = format ? "no samples" : "no format";
  return std::nullopt;
}

std::optional<TSoundBank> LoadSoundBank(std::string& error) {
  InitSoundResources();
  TSoundBank bank;
  for (int i = 0; i < kSoundCount; ++i) {
    const auto sound = static_cast<TSound>(i);
    // The resource name is the sound's name, so every sound up to kSoundCount needs a file, and
    // the first one missing or unreadable fails the whole bank.
    const QString path =
        QStringLiteral(":/sounds/%1.wav")
            .arg(QString::fromLatin1(SoundName(sound).data(), qsizetype(SoundName(sound).size())));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      error = "no sound " + path.toStdString();
      return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    std::string why;
    auto pcm = ParseWave(std::string_view(bytes.constData(), std::size_t(bytes.size())), why);
    if (!pcm) {
      error = path.toStdString() + ": " + why;
      return std::nullopt;
    }
    bank.pcm[std::size_t(i)] = std::move(*pcm);
  }
  return bank;
}

TGameSound::TGameSound(bool enabled, const std::function<void(const std::string&)>& warn,
                       const char* library) {
  if (!enabled) return;
  std::string error;
  // When the bank fails, error already holds its reason and no mixer or device is made; when only
  // the device fails, the mixer still exists and takes commands, though nothing renders them.
  bank_ = LoadSoundBank(error);
  if (bank_) {
    mixer_ = std::make_unique<TMixer>(*bank_);
    // Volume and mute reach the mixer before the device opens, so the first buffer is already at
    // the player's level.
    Apply();
    output_ = TAudioOutput::Open(*mixer_, error, library);
  }
  if (!output_) warn("no sound: " + error);
}

// The device goes first: it stops calling the mixer before the mixer goes.
TGameSound::~TGameSound() {
  output_.reset();
}

std::string TGameSound::ToggleMute() {
  muted_ = !muted_;
  Apply();
  return MuteLine(muted_);
}

std::string TGameSound::ChangeVolume(int steps) {
  volume_ = std::clamp(volume_ + steps, 0, kVolumeSteps);
  Apply();
  return VolumeLine(volume_);
}

void TGameSound::SetFocused(bool focused) {
  focused_ = focused;
  Apply();
}

void TGameSound::Heard(const TDecodedMessage& decoded, const TScene& scene, std::int64_t nowMs) {
  cues_.Hear(decoded, scene);
  // An "mtl" message starts or refreshes the watch that Watch checks, and "off" stops it.
  if (decoded.code == "mtl") lastTickMs_ = nowMs;
  if (decoded.code == "off") lastTickMs_ = -1;
}

void TGameSound::Watch(std::int64_t nowMs) {
  // With a tick at 1000 ms, calls up to 1499 ms do nothing and the one at 1500 ms silences the
  // cues once, until the next tick.
  if (lastTickMs_ < 0 || nowMs - lastTickMs_ < kTicksStopMs) return;
  lastTickMs_ = -1;
  cues_.Reset();
}

void TGameSound::Load(QSettings& settings) {
  bool ok = false;
  const int v = settings.value("sound/volume", kDefaultVolume).toInt(&ok);
  // A stored value that is not a number falls back to the default; a number out of range is
  // clamped to 0..kVolumeSteps.
  volume_ = ok ? std::clamp(v, 0, kVolumeSteps) : kDefaultVolume;
  muted_ = settings.value("sound/muted", false).toBool();
  Apply();
}

void TGameSound::Save(QSettings& settings) const {
  settings.setValue("sound/volume", volume_);
  settings.setValue("sound/muted", muted_);
}

void TGameSound::Apply() {
  if (!mixer_) return;
  // Loudness is heard roughly as the square of the gain: the steps sound even.
  const float v = float(volume_) / float(kVolumeSteps);
  // Volume 7 of 10 gives a gain of 0.7 × 0.7 = 0.49.
  mixer_->SetVolume(v * v);
  // Losing focus mutes through the same path as the player's mute, without changing muted_ itself.
  mixer_->SetMuted(muted_ || !focused_);
}

void TGameSound::Play(TSound sound, float gain, float pan) {
  if (mixer_) mixer_->Play(sound, gain, pan);
}

void TGameSound::SetEngine(int e, float gain, float pan, float pitch) {
  if (mixer_) mixer_->SetEngine(e, gain, pan, pitch);
}

std::string VolumeLine(int volume) {
  // Volume 7 shows as "Volume: 70%"; the integer division rounds down.
  return "Volume: " + std::to_string(volume * 100 / TGameSound::kVolumeSteps) + "%";
}

std::string MuteLine(bool muted) {
  return muted ? "Som desligado" : "Som ligado";
}

}  // namespace kv
