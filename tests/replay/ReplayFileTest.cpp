// The replay file: what is written reads back the same, the seek finds the right keyframe, and
// a file that is cut short, damaged, hostile or no replay at all gives a clear error or what is
// whole, never a crash or a hang.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "replay/ReplayCodec.h"
#include "replay/ReplayFile.h"

namespace kv::replay {
namespace {

class TTempDir {
 public:
  TTempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "kvreplay-XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~TTempDir() { std::filesystem::remove_all(path); }
  std::string path;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

THeader SampleHeader() {
  THeader h;
  h.serverName = "arena \xE9";
  h.battlefieldChecksum = 0xDEADBEEF;
  h.startWallMs = 1'700'000'000'123;
  h.matchHits = 5;
  h.matchRounds = 4;
  h.botLevel = 2;
  h.battleSeed = 77;
  h.botSeed = 77 ^ 0x9E3779B9u;
  h.present = {true, false, true, false};
  h.seats[0] = {false, "ana", 12, 0, 0};
  h.seats[2] = {true, "[robo] 3", 0, 0, 0};
  return h;
}

TKeyframe SampleKeyframe(std::uint32_t tick) {
  TKeyframe k;
  k.tick = tick;
  k.clockMs = 1000 + 40 * static_cast<std::int64_t>(tick);
  k.tanks[0] = {1, 400 + static_cast<std::int32_t>(tick), 1848, -1, 3, -1, 15, 5, 48, 240};
  k.tanks[3] = {0, 1648, 200, 1, -3, 0, 0, -2, 192, 0};
  k.bullets[7] = {1000, 1040, 0, 8, 50};
  k.bullets[39] = {-20, 3000, -8, -3, 1};
  for (int c = 0; c < kCrates; ++c) k.crates[c] = {400 + 8 * c, 200 + 8 * c};
  k.seats[0] = {false, "ana", 2147483647, 3, 1};
  k.seats[1] = {true, "[robo] 2", -5, 0, 9};
  k.round = {1, 987654321012, 4, 1, 9};
  k.match[0] = {3, 17, 8, 17};
  k.match[1] = {0, 2, -1, 2147483647};
  k.generator = {77, 123456789012ULL};
  return k;
}

// Tick t's record: inputs of every kind over the ticks, and messages of varied length.
TTickRecord SampleTick(std::uint32_t t) {
  TTickRecord r;
  r.tick = t;
  r.clockMs = 1000 + 40 * static_cast<std::int64_t>(t) + (t % 3 == 0 ? 7 : 0);
  switch (t % 4) {
    case 0:
      r.inputs.push_back({TInputKind::key, 1, "kdr", "", false, 0, 0});
      r.inputs.push_back({TInputKind::key, 4, "ksp", "", false, 0, 0});
      break;
    case 1:
      r.inputs.push_back({TInputKind::seat, 2, "", "", false, 0, 0});
      r.inputs.push_back({TInputKind::occupy, 2, "", "", false, 0, 0});
      r.inputs.push_back({TInputKind::takeSlot, 2, "", "bia|x", false, 31, 2});
      break;
    case 2:
      r.inputs.push_back({TInputKind::vacate, 3, "", "", false, 0, 0});
      r.inputs.push_back({TInputKind::newRound, 0, "", "", false, 0, 0});
      r.inputs.push_back({TInputKind::seatAt, 4, "", "", false, 0, 0, 1648, 200, 15, 192, 64});
      r.inputs.push_back({TInputKind::takeSlot, 3, "", "[robo] 3", true, 0, 0});
      break;
    default:
      break;
  }
  r.messages = "tnk:1|1|" + std::to_string(400 + t) + "|200|0|0|0|15|\n";
  for (std::uint32_t b = 0; b < t % 5; ++b)
    r.messages += "tro:" + std::to_string(5 * b) + "|1|2|3|\n";
  r.messages += "mtl\n";
  return r;
}

std::vector<TTickRecord> SampleTicks(std::uint32_t from, std::uint32_t to) {
  std::vector<TTickRecord> ticks;
  for (std::uint32_t t = from; t < to; ++t) ticks.push_back(SampleTick(t));
  return ticks;
}

// Blocks at ticks 0, 5 and 10 (ticks 0..12), written to a file; its bytes.
struct TSample {
  TTempDir dir;
  std::string path = dir.path + "/sample.kvr";
  std::vector<TBlock> blocks{{SampleKeyframe(0), SampleTicks(0, 5)},
                             {SampleKeyframe(5), SampleTicks(5, 10)},
                             {SampleKeyframe(10), SampleTicks(10, 13)}};
  std::string bytes;
  TSample() {
    TReplayWriter w(path, SampleHeader(), 3);
    for (const TBlock& b : blocks) w.Append(b.keyframe, b.ticks);
    w.Finish();
    bytes = Slurp(path);
  }
};

void ExpectBlock(const TBlock& want, const TBlock& got) {
  EXPECT_EQ(want.keyframe, got.keyframe);
  ASSERT_EQ(want.ticks.size(), got.ticks.size());
  for (std::size_t i = 0; i < want.ticks.size(); ++i) EXPECT_EQ(want.ticks[i], got.ticks[i]) << i;
}

// Reads everything a reader offers; a block that does not read must say why. Returns the
// blocks read.
std::size_t ReadWhatIsWhole(const TReplayReader& r) {
  std::size_t read = 0;
  for (std::size_t i = 0; i < r.Blocks(); ++i) {
    try {
      const TBlock b = r.Block(i);
      EXPECT_EQ(b.keyframe.tick, r.BlockTick(i));
      ++read;
    } catch (const TReplayError& e) {
      EXPECT_NE(std::string(e.what()), "");
    }
  }
  return read;
}

TEST(ReplayFile, WhatIsWrittenReadsBackTheSame) {
  TSample s;
  const TReplayReader r = TReplayReader::Open(s.path);
  EXPECT_TRUE(r.Complete());
  EXPECT_EQ(r.Damage(), "");
  EXPECT_EQ(r.Header(), SampleHeader());
  ASSERT_EQ(r.Blocks(), 3u);
  EXPECT_EQ(r.FirstTick(), 0u);
  EXPECT_EQ(r.EndTick(), 13u);
  for (std::size_t i = 0; i < 3; ++i) ExpectBlock(s.blocks[i], r.Block(i));
}

TEST(ReplayFile, FileBeginsWithItsMagicAndVersionAndEndsWithTheTrailer) {
  TSample s;
  ASSERT_GT(s.bytes.size(), 28u);
  EXPECT_EQ(s.bytes.substr(0, 12), std::string("KVREPLAY\x02\0\0\0", 12));
  EXPECT_EQ(s.bytes.substr(12, 4), std::string("H\0\0\0", 4));
  EXPECT_EQ(s.bytes.substr(s.bytes.size() - 8), "KVRINDEX");
  std::uint64_t at = 0;
  for (int k = 0; k < 8; ++k)
    at |= std::uint64_t(static_cast<unsigned char>(s.bytes[s.bytes.size() - 16 + k])) << (8 * k);
  ASSERT_LT(at, s.bytes.size());
  EXPECT_EQ(s.bytes[at], 'I');
}

TEST(ReplayFile, SeekFindsTheKeyframeAtOrBeforeTheTick) {
  TSample s;
  const TReplayReader r = TReplayReader::Open(s.path);
  const struct {
    std::uint32_t tick, keyframe, firstTick, ticks;
  } cases[] = {{0, 0, 0, 5},    {4, 0, 0, 5},    {5, 5, 5, 5},      {9, 5, 5, 5},
               {10, 10, 10, 3}, {12, 10, 10, 3}, {99999, 10, 10, 3}};
  for (const auto& c : cases) {
    const TBlock b = r.SeekTo(c.tick);
    EXPECT_EQ(b.keyframe.tick, c.keyframe) << c.tick;
    ASSERT_EQ(b.ticks.size(), c.ticks) << c.tick;
    EXPECT_EQ(b.ticks.front().tick, c.firstTick) << c.tick;
  }
}

TEST(ReplayFile, WriterRefusesToOverwriteAFile) {
  TSample s;
  EXPECT_THROW(TReplayWriter(s.path, SampleHeader()), TReplayError);
  EXPECT_EQ(Slurp(s.path), s.bytes);
}

TEST(ReplayFile, FileWithoutItsFinishPlaysItsBlocks) {
  TTempDir dir;
  const std::string path = dir.path + "/crash.kvr";
  {
    TReplayWriter w(path, SampleHeader(), 3);
    w.Append(SampleKeyframe(0), SampleTicks(0, 5));
    w.Append(SampleKeyframe(5), SampleTicks(5, 10));
    // What a crash leaves: the bytes written so far, no index.
    const std::string cut = Slurp(path);
    std::ofstream(dir.path + "/cut.kvr", std::ios::binary) << cut;
  }
  const TReplayReader r = TReplayReader::Open(dir.path + "/cut.kvr");
  EXPECT_FALSE(r.Complete());
  EXPECT_NE(r.Damage().find("no index"), std::string::npos) << r.Damage();
  ASSERT_EQ(r.Blocks(), 2u);
  EXPECT_EQ(r.EndTick(), 10u);
  ExpectBlock({SampleKeyframe(5), SampleTicks(5, 10)}, r.SeekTo(7));
}

// Every length the file could be cut to: no whole header is an error; otherwise exactly the
// blocks whose two pieces are whole, each of which reads.
TEST(ReplayFile, CutAtEveryByteGivesWhatIsWhole) {
  TSample s;
  const TReplayReader whole(BytesSource(s.bytes));
  std::vector<std::uint64_t> blockEnds;  // where each block's ticks piece ends
  {
    // The pieces follow each other: header, then K, T per block.
    std::uint64_t at = kFileStartBytes;
    auto next = [&](std::uint64_t p) {
      std::uint64_t c = 0;
      for (int k = 0; k < 4; ++k)
        c |= std::uint64_t(static_cast<unsigned char>(s.bytes[p + 4 + k])) << (8 * k);
      return p + kPieceHeadBytes + c;
    };
    at = next(at);
    const std::uint64_t headerEnd = at;
    for (int b = 0; b < 3; ++b) {
      at = next(next(at));
      blockEnds.push_back(at);
    }
    for (std::size_t cut = 0; cut < s.bytes.size(); ++cut) {
      if (cut < headerEnd) {
        EXPECT_THROW(TReplayReader(BytesSource(s.bytes.substr(0, cut))), TReplayError) << cut;
        continue;
      }
      const TReplayReader r(BytesSource(s.bytes.substr(0, cut)));
      std::size_t want = 0;
      while (want < blockEnds.size() && blockEnds[want] <= cut) ++want;
      EXPECT_FALSE(r.Complete()) << cut;
      ASSERT_EQ(r.Blocks(), want) << cut;
      EXPECT_EQ(ReadWhatIsWhole(r), want) << cut;
    }
  }
}

// One byte changed anywhere: the reader opens or says why, and every block either reads or says
// why; a change inside a piece's compressed bytes is caught by its checksum.
TEST(ReplayFile, AnyChangedByteIsAnErrorOrWhatIsWhole) {
  TSample s;
  std::size_t caught = 0;
  for (std::size_t at = 0; at < s.bytes.size(); ++at) {
    for (const unsigned char flip : {0x01, 0x80, 0xFF}) {
      std::string bad = s.bytes;
      bad[at] = static_cast<char>(bad[at] ^ flip);
      try {
        const TReplayReader r(BytesSource(bad));
        const std::size_t read = ReadWhatIsWhole(r);
        if (read < 3 || !r.Complete()) ++caught;
        // Whatever reads is what was written, or its damage was told.
        for (std::size_t i = 0; i < r.Blocks(); ++i) {
          try {
            const TBlock b = r.Block(i);
            const std::size_t k = b.keyframe.tick / 5;
            if (k < 3 && b.keyframe == s.blocks[k].keyframe) ExpectBlock(s.blocks[k], b);
          } catch (const TReplayError&) {
          }
        }
      } catch (const TReplayError& e) {
        ++caught;
        EXPECT_NE(std::string(e.what()), "");
      }
    }
  }
  // The header's content and every piece's checksum cover nearly every byte.
  EXPECT_GT(caught, s.bytes.size() * 3 * 9 / 10);
}

std::string PieceHead(char kind, std::uint32_t compressed, std::uint32_t size) {
  std::string h(1, kind);
  h.append(3, '\0');
  for (int k = 0; k < 4; ++k) h.push_back(static_cast<char>(compressed >> (8 * k)));
  for (int k = 0; k < 4; ++k) h.push_back(static_cast<char>(size >> (8 * k)));
  return h;
}

std::string Trailer(std::uint64_t at) {
  std::string t;
  for (int k = 0; k < 8; ++k) t.push_back(static_cast<char>(at >> (8 * k)));
  return t + "KVRINDEX";
}

// The sample cut before its index, with an index piece of entries appended.
std::string WithIndex(const TSample& s, const std::vector<TIndexEntry>& entries) {
  std::string bytes = s.bytes;
  // Find where the sample's index begins: the trailer says.
  std::uint64_t at = 0;
  for (int k = 0; k < 8; ++k)
    at |= std::uint64_t(static_cast<unsigned char>(bytes[bytes.size() - 16 + k])) << (8 * k);
  bytes.resize(at);
  bytes += MakePiece('I', 0, EncodeIndex(entries), 3).bytes;
  return bytes + Trailer(at);
}

TEST(ReplayFile, HostileFilesGiveAClearErrorOrWhatIsWhole) {
  TSample s;
  const std::string start = FileStart();
  const std::string header = HeaderPiece(SampleHeader(), 3).bytes;

  // Lengths far beyond any piece: refused before anything is allocated.
  for (const std::string& bad : {start + PieceHead('H', 0xFFFFFFFF, 10) + "xx",
                                 start + PieceHead('H', 10, 0xFFFFFFFF) + "xx"}) {
    try {
      TReplayReader r(BytesSource(bad));
      ADD_FAILURE() << "opened";
    } catch (const TReplayError& e) {
      EXPECT_NE(std::string(e.what()).find("larger than a file may hold"), std::string::npos)
          << e.what();
    }
  }
  // A piece after the header that claims 4 GiB: the blocks before it play.
  {
    std::string bad = start + header + PieceHead('K', 0xFFFFFFF0, 0xFFFFFFF0);
    const TReplayReader r(BytesSource(bad));
    EXPECT_EQ(r.Blocks(), 0u);
    EXPECT_NE(r.Damage().find("larger than a file may hold"), std::string::npos) << r.Damage();
  }
  // A zstd frame that would grow past what its head says.
  {
    const std::string big(100000, 'a');
    TPiece p = MakePiece('K', 0, big, 3);
    p.bytes.replace(8, 4, std::string("\x10\0\0\0", 4));  // content size 16
    const TReplayReader r(BytesSource(start + header + p.bytes));
    EXPECT_EQ(r.Blocks(), 0u);
    EXPECT_NE(r.Damage().find("sizes disagree"), std::string::npos) << r.Damage();
  }
  // A trailer that points at itself, past the end, or at the header.
  for (std::uint64_t at : {std::uint64_t(s.bytes.size() - 16), std::uint64_t(1) << 62,
                           std::uint64_t(12), std::uint64_t(0)}) {
    std::string bad = s.bytes;
    bad.replace(bad.size() - 16, 16, Trailer(at));
    const TReplayReader r(BytesSource(bad));
    EXPECT_FALSE(r.Complete()) << at;
    EXPECT_NE(r.Damage().find("index"), std::string::npos) << r.Damage();
    EXPECT_EQ(ReadWhatIsWhole(r), 3u) << at;  // the walk finds every block
  }
}

TEST(ReplayFile, AnIndexThatLoopsOrLiesIsNotFollowed) {
  TSample s;
  // The real places, from the walk of a file without its index.
  std::vector<TIndexEntry> real{{'H', 12, 0}};
  {
    const std::string noIndex = WithIndex(s, {});
    std::uint64_t at = 12;
    auto len = [&](std::uint64_t p) {
      std::uint64_t c = 0;
      for (int k = 0; k < 4; ++k)
        c |= std::uint64_t(static_cast<unsigned char>(noIndex[p + 4 + k])) << (8 * k);
      return kPieceHeadBytes + c;
    };
    at += len(at);
    for (std::uint32_t b = 0; b < 3; ++b) {
      real.push_back({'K', at, 5 * b});
      at += len(at);
      real.push_back({'T', at, 5 * b});
      at += len(at);
    }
    real.push_back({'I', at, 13});
  }
  ASSERT_EQ(TReplayReader(BytesSource(WithIndex(s, real))).Complete(), true);

  // An index cannot name a piece twice: its offsets are differences that must grow.
  {
    // Entry 3 at entry 2's place: a step of 0, back to a piece named already.
    std::vector<TIndexEntry> loop = real;
    loop[3].offset = loop[2].offset;
    const std::string bytes = WithIndex(s, loop);
    const TReplayReader r(BytesSource(bytes));
    EXPECT_FALSE(r.Complete());
    EXPECT_NE(r.Damage().find("offsets that do not grow"), std::string::npos) << r.Damage();
    EXPECT_EQ(ReadWhatIsWhole(r), 3u);
  }
  const struct {
    const char* what;
    std::vector<TIndexEntry> entries;
  } lies[] = {
      {"keyframes out of order",
       {real[0], real[3], real[4], real[1], real[2], real[5], real[6], real[7]}},
      {"no keyframe", {real[0], real[2], real[1], real[7]}},
      {"no trailing index entry", {real[0], real[1], real[2]}},
      {"ends before its last keyframe",
       {real[0], real[1], real[2], real[3], real[4], real[5], real[6], {'I', real[7].offset, 1}}},
  };
  for (const auto& lie : lies) {
    const TReplayReader r(BytesSource(WithIndex(s, lie.entries)));
    EXPECT_FALSE(r.Complete()) << lie.what;
    EXPECT_EQ(ReadWhatIsWhole(r), 3u) << lie.what;
  }
  // An index whose places are in order but in the middle of pieces: it is taken, and the blocks
  // it names say they do not read.
  {
    std::vector<TIndexEntry> shifted = real;
    for (std::size_t i = 1; i + 1 < shifted.size(); ++i) shifted[i].offset += 1;
    const TReplayReader r(BytesSource(WithIndex(s, shifted)));
    EXPECT_EQ(ReadWhatIsWhole(r), 0u);
    EXPECT_THROW(r.SeekTo(3), TReplayError);
  }
}

TEST(ReplayFile, ForeignFilesAreNamedForWhatTheyAreNot) {
  const struct {
    std::string bytes;
    const char* says;
  } cases[] = {
      {"", "too short"},
      {"KVREPLA", "too short"},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "does not begin with KVREPLAY"},
      {"nick,senha,ip,Px,Py,Mc,Pontos\n", "does not begin with KVREPLAY"},
      {std::string("KVREPLAY\x01\0\0\0", 12), "version 1"},
      {std::string("KVREPLAY\x03\0\0\0", 12), "version 3"},
      {FileStart(), "no whole header"},
      {FileStart() + KeyframePiece(SampleKeyframe(0), 3).bytes, "no header"},
  };
  for (const auto& c : cases) {
    try {
      TReplayReader r(BytesSource(c.bytes));
      ADD_FAILURE() << "opened: " << c.says;
    } catch (const TReplayError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(TReplayReader::Open("/nonexistent/replay.kvr"), TReplayError);
}

// The decoders on their own: counts and lengths beyond what is left, numbers beyond their type.
TEST(ReplayCodec, ContentThatCannotBeTakenIsRefused) {
  const std::string ticks = EncodeTicks(SampleTicks(3, 9));
  EXPECT_EQ(DecodeTicks(ticks).size(), 6u);
  const struct {
    std::string bytes;
    const char* says;
  } cases[] = {
      // first tick 0, then a count of 2^60
      {std::string("\x00\x80\x80\x80\x80\x80\x80\x80\x80\x10", 10), "a count larger"},
      // a varint of eleven bytes
      {std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 11), "too large"},
      {ticks.substr(0, ticks.size() - 1), "longer than what is left"},
      {ticks.substr(0, 1), "past the end"},
      {ticks + "x", "bytes left over"},
      // one tick: clock 0, one input of kind 9
      {std::string("\x00\x01\x00\x01\x09\x01\x00", 7), "unknown kind"},
      // one tick: clock 0, a key for slot 5
      {std::string("\x00\x01\x00\x01\x01\x05\x03kdr\x00", 11), "slot 5"},
      // tick numbers that would run past 2^32
      {std::string("\xFF\xFF\xFF\xFF\x0F\x02\x00\x00\x00\x00\x00\x00", 12), "beyond the last"},
  };
  for (const auto& c : cases) {
    try {
      DecodeTicks(c.bytes);
      ADD_FAILURE() << "decoded: " << c.says;
    } catch (const TReplayError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(DecodeKeyframe(EncodeKeyframe(SampleKeyframe(3))), SampleKeyframe(3));
  // A round or a match won by no slot, or a match won by another slot than its last round.
  const struct {
    std::int32_t winner, matchWinner;
    const char* says;
  } rounds[] = {{7, 0, "a round won by no slot"},
                {1, 5, "a match won by no slot"},
                {1, -1, "a match won by no slot"},
                {2, 1, "another slot than its last round"},
                {0, 3, "another slot than its last round"}};
  for (const auto& c : rounds) {
    TKeyframe k = SampleKeyframe(3);
    k.round.winner = c.winner;
    k.round.matchWinner = c.matchWinner;
    try {
      DecodeKeyframe(EncodeKeyframe(k));
      ADD_FAILURE() << "decoded: " << c.says;
    } catch (const TReplayError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(ReplayCodec, Crc32OfTheCheckString) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("", 0), 0u);
}

}  // namespace
}  // namespace kv::replay
