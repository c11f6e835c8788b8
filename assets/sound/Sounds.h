#pragma once
// The client's sounds as the game names them: what the synthesizer renders at build time and
// what the player's sound plays at run time. A header alone, so that the runtime side needs
// nothing of the synthesizer. Mono, 16-bit, kSampleRate frames a second.
#include <array>
#include <cstddef>
#include <string_view>

namespace kv {

constexpr int kSampleRate = 48000;

enum class TSound { shot, hit, explosion, crate, engine, chime, roundWon };
constexpr int kSoundCount = 7;

// The file name of each sound without ".wav", in the order of TSound.
constexpr std::array<std::string_view, kSoundCount> kSoundNames = {
    "shot", "hit", "explosion", "crate", "engine", "chime", "roundwon"};

constexpr std::string_view SoundName(TSound sound) {
  return kSoundNames[static_cast<std::size_t>(sound)];
}

}  // namespace kv
