// The device through SDL's own drivers, without sound hardware: "dummy" plays into nothing at
// the pace of a real device, "disk" writes what it plays to a file. The game's controls sit on
// top of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "client/sound/AudioOutput.h"
#include "client/sound/GameSound.h"

namespace {

using kv::TAudioOutput;
using kv::TSound;

// Each test names its driver; SDL reads it when its audio starts.
void UseDriver(const char* driver) {
  ::setenv("SDL_AUDIODRIVER", driver, 1);
}

bool WaitForBuffers(const TAudioOutput& out, std::uint64_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (out.Buffers() < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

const kv::TSoundBank& Bank() {
  static const kv::TSoundBank bank = [] {
    std::string error;
    auto b = kv::LoadSoundBank(error);
    EXPECT_TRUE(b) << error;
    return b ? *b : kv::TSoundBank{};
  }();
  return bank;
}

void (*Handler(int signal))(int) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

TEST(Device, PlaysOnTheDummyDriverAndLeavesTheSignalsAlone) {
  UseDriver("dummy");
  ASSERT_EQ(Handler(SIGINT), SIG_DFL);
  ASSERT_EQ(Handler(SIGTERM), SIG_DFL);
  kv::TMixer mixer(Bank());
  std::string error;
  auto out = TAudioOutput::Open(mixer, error);
  ASSERT_TRUE(out) << error;
  EXPECT_EQ(out->Rate(), 48000);
  EXPECT_EQ(out->BufferFrames(), TAudioOutput::kBufferFrames);
  EXPECT_LE(out->BufferFrames(), 1024);
  mixer.Play(TSound::shot, 1, 0);
  EXPECT_TRUE(WaitForBuffers(*out, 4));
  // SDL would catch Ctrl+C and SIGTERM for its event queue: the game keeps their meaning.
  EXPECT_EQ(Handler(SIGINT), SIG_DFL);
  EXPECT_EQ(Handler(SIGTERM), SIG_DFL);
}

// What the disk driver recorded is, sample for sample, what the mixer makes of the same sounds.
TEST(Device, TheDiskDriverRecordsWhatTheMixerPlays) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string file = (dir.path() + "/out.raw").toStdString();
  UseDriver("disk");
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  constexpr int kFrames = 40 * TAudioOutput::kBufferFrames;  // the whole shot and more
  {
    kv::TMixer mixer(Bank());
    mixer.Play(TSound::shot, 0.9f, -0.5f);
    mixer.SetEngine(1, 0.3f, 0.2f, 1.25f);
    std::string error;
    auto out = TAudioOutput::Open(mixer, error);
    ASSERT_TRUE(out) << error;
    ASSERT_TRUE(WaitForBuffers(*out, kFrames / TAudioOutput::kBufferFrames + 2));
  }
  ::unsetenv("SDL_DISKAUDIOFILE");
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // SDL writes silence while the device is still paused, before the first call of the mixer:
  // whole buffers of it may come first.
  constexpr std::size_t kBufferBytes = 4 * TAudioOutput::kBufferFrames;
  std::size_t start = 0;
  while (start + kBufferBytes <= bytes.size() &&
         bytes.find_first_not_of('\0', start) >= start + kBufferBytes)
    start += kBufferBytes;
  ASSERT_GE(bytes.size() - start, std::size_t(4 * kFrames));

  kv::TMixer offline(Bank());
  offline.Play(TSound::shot, 0.9f, -0.5f);
  offline.SetEngine(1, 0.3f, 0.2f, 1.25f);
  std::vector<std::int16_t> expected(2 * kFrames);
  for (int done = 0; done < kFrames; done += TAudioOutput::kBufferFrames)
    offline.Render(expected.data() + 2 * done, TAudioOutput::kBufferFrames);
  std::vector<std::int16_t> recorded(2 * kFrames);
  std::memcpy(recorded.data(), bytes.data() + start, 4 * kFrames);
  const auto differ = std::mismatch(recorded.begin(), recorded.end(), expected.begin());
  EXPECT_EQ(differ.first, recorded.end())
      << "the recording differs from frame " << (differ.first - recorded.begin()) / 2;
  int peak = 0;
  for (std::size_t i = 0; i < 2 * 4800; i += 2) peak = std::max(peak, std::abs(int(recorded[i])));
  EXPECT_GT(peak, 16000) << "the shot is loud on the left in its first 100 ms";
}

TEST(Device, WithoutADeviceOrLibraryOpenSaysWhyInOneLine) {
  struct {
    const char* driver;
    const char* library;
    const char* mention;
  } cases[] = {
      {"no-such-driver", TAudioOutput::kLibrary, "no-such-driver"},
      {"dummy", "libSDL2-none.so.0", "libSDL2-none.so.0"},
      {"dummy", "libc.so.6", "lacks SDL2's audio"},
  };
  kv::TMixer mixer(Bank());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    UseDriver(c.driver);
    std::string error;
    EXPECT_FALSE(TAudioOutput::Open(mixer, error, c.library));
    EXPECT_NE(error.find(c.mention), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(GameSound, NoSoundOrNoDeviceLeavesTheGameSilentAndSaysSoOnce) {
  UseDriver("dummy");
  std::vector<std::string> said;
  const auto warn = [&](const std::string& line) { said.push_back(line); };
  {
    kv::TGameSound off(false, warn);
    EXPECT_FALSE(off.Active());
    off.Cues().GotTank();
  }
  EXPECT_TRUE(said.empty());
  {
    kv::TGameSound missing(true, warn, "libSDL2-none.so.0");
    EXPECT_FALSE(missing.Active());
    missing.Cues().GotTank();
    missing.SetFocused(false);
  }
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("no sound: ", 0), 0u) << said[0];
  kv::TGameSound on(true, warn);
  EXPECT_TRUE(on.Active());
  EXPECT_EQ(said.size(), 1u);
}

// Standard error, from the moment it is made until Take: what the program wrote there.
class TStderrCapture {
 public:
  TStderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
  }
  ~TStderrCapture() {
    Restore();
    std::fclose(file_);
  }
  std::vector<std::string> Take() {
    Restore();
    std::rewind(file_);
    std::vector<std::string> lines;
    std::string line;
    for (int c; (c = std::fgetc(file_)) != EOF;) {
      if (c != '\n') {
        line += char(c);
        continue;
      }
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
};

// A machine whose ALSA has no such device (a machine without sound, a namespace of its own): ALSA's
// library writes nothing of its own, and the player reads one line of the game's.
TEST(GameSound, NoDeviceIsOneLineOnStandardErrorAndNoneOfAlsas) {
  UseDriver("alsa");
  ::setenv("AUDIODEV", "kv-no-such-device", 1);
  TStderrCapture capture;
  {
    kv::TGameSound sound(
        true, [](const std::string& line) { std::fprintf(stderr, "korvane: %s\n", line.c_str()); });
    EXPECT_FALSE(sound.Active());
  }
  const std::vector<std::string> lines = capture.Take();
  ::unsetenv("AUDIODEV");
  ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("korvane: no sound: ", 0), 0u) << lines[0];
}

TEST(GameSound, VolumeAndMuteAreKeptBetweenRuns) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ini = dir.path() + "/korvane.ini";
  UseDriver("dummy");
  const auto quiet = [](const std::string&) {};
  {
    kv::TGameSound sound(true, quiet);
    QSettings settings(ini, QSettings::IniFormat);
    sound.Load(settings);
    EXPECT_EQ(sound.Volume(), kv::TGameSound::kDefaultVolume);
    EXPECT_FALSE(sound.Muted());
    EXPECT_EQ(sound.ChangeVolume(+1), "Volume: 80%");
    EXPECT_EQ(sound.ChangeVolume(+1), "Volume: 90%");
    EXPECT_EQ(sound.ChangeVolume(+1), "Volume: 100%");
    EXPECT_EQ(sound.ChangeVolume(+1), "Volume: 100%");
    EXPECT_EQ(sound.ChangeVolume(-1), "Volume: 90%");
    EXPECT_EQ(sound.ToggleMute(), "Som desligado");
    sound.Save(settings);
  }
  {
    kv::TGameSound sound(true, quiet);
    QSettings settings(ini, QSettings::IniFormat);
    sound.Load(settings);
    EXPECT_EQ(sound.Volume(), 9);
    EXPECT_TRUE(sound.Muted());
    EXPECT_EQ(sound.ToggleMute(), "Som ligado");
    for (int i = 0; i < 12; ++i) sound.ChangeVolume(-1);
    EXPECT_EQ(sound.Volume(), 0);
  }
  {
    QSettings settings(ini, QSettings::IniFormat);
    settings.setValue("sound/volume", "loud");
    kv::TGameSound sound(true, quiet);
    sound.Load(settings);
    EXPECT_EQ(sound.Volume(), kv::TGameSound::kDefaultVolume) << "a spoilt value gives the default";
  }
}

}  // namespace
