// kvsynth sounds DIR   writes every sound of the client as DIR/<name>.wav
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/sound/Synth.h"

namespace {

// Written to a temporary name and renamed, so an interrupted build never leaves half a sound.
bool Save(const std::string& text, const std::filesystem::path& path) {
  const std::filesystem::path part = path.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    if (!out) {
      std::fprintf(stderr, "kvsynth: cannot write %s\n", part.c_str());
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(part, path, error);
  if (error) std::fprintf(stderr, "kvsynth: cannot write %s\n", path.c_str());
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "sounds") != 0) {
    std::fprintf(stderr, "usage: kvsynth sounds DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[2];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  for (int i = 0; i < kv::kSoundCount; ++i) {
    const auto sound = static_cast<kv::TSound>(i);
    const std::string name = std::string(kv::SoundName(sound)) + ".wav";
    if (!Save(kv::synth::WaveFile(kv::synth::Render(sound)), dir / name)) return 1;
  }
  return 0;
}
