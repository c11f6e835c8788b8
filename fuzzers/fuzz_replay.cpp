// The replay reader on any bytes: a file that is no replay, or is cut short, damaged or hostile,
// gives a TReplayError or what is whole. Anything else (a crash, a sanitizer's report, a hang, a
// block that reads but is not the keyframe its place names) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "replay/ReplayFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv::replay;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const TReplayReader r(BytesSource(bytes));
    for (std::size_t i = 0; i < r.Blocks(); ++i) {
      try {
        const TBlock b = r.Block(i);
        if (b.keyframe.tick != r.BlockTick(i)) {
          std::fprintf(stderr, "block %zu read at tick %u, placed at %u\n", i, b.keyframe.tick,
                       r.BlockTick(i));
          std::abort();
        }
      } catch (const TReplayError&) {
      }
    }
    for (std::uint32_t tick : {0u, r.FirstTick(), r.EndTick(), r.EndTick() / 2, 0xFFFFFFFFu}) {
      try {
        r.SeekTo(tick);
      } catch (const TReplayError&) {
      }
    }
  } catch (const TReplayError&) {
  }
  // The decoders on the raw bytes too: most inputs never get past the file's checksums.
  for (auto decode : {+[](const std::string& b) { (void)DecodeTicks(b); },
                      +[](const std::string& b) { (void)DecodeKeyframe(b); },
                      +[](const std::string& b) { (void)DecodeHeader(b); },
                      +[](const std::string& b) { (void)DecodeIndex(b); }}) {
    try {
      decode(bytes);
    } catch (const TReplayError&) {
    }
  }
  return 0;
}
