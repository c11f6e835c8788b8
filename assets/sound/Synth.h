#pragma once
// The sound generator: every sound of the client, rendered from code with fixed seeds, so each
// build produces the same samples. Mono, 16-bit, kSampleRate frames a second.
#include <cstdint>
#include <string>
#include <vector>

#include "assets/sound/Sounds.h"

namespace kv::synth {

// The engine is a loop: its last sample runs on into its first. The player changes its pitch by
// playing it faster or slower.
std::vector<std::int16_t> Render(TSound sound);

// A RIFF/WAVE file of mono 16-bit PCM at kSampleRate.
std::string WaveFile(const std::vector<std::int16_t>& samples);

}  // namespace kv::synth
