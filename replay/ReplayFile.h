#pragma once
// A replay file: its first bytes, then pieces, each compressed on its own with zstd, then the
// index and a trailer that points at it.
//
//   "KVREPLAY" (8 bytes) | version (u32 LE)
//   piece:   kind (1 byte: 'H' header, 'K' keyframe, 'T' ticks, 'I' index) | 3 zero bytes |
//            compressed size (u32 LE) | content size (u32 LE) | one zstd frame with its checksum
//   the file: the 'H' piece, then for every 5 s a 'K' piece and the 'T' piece of the ticks from
//            that keyframe to the next, then the 'I' piece
//   trailer: offset of the 'I' piece (u64 LE) | "KVRINDEX" (8 bytes)
//
// A file that a crash cut short has no index: the reader walks its pieces from the start and
// plays up to the last whole one. The contents of the pieces are in ReplayCodec.h.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "replay/Replay.h"
#include "replay/ReplayCodec.h"

namespace kv::replay {

inline constexpr std::string_view kMagic = "KVREPLAY";
inline constexpr std::string_view kTrailerMagic = "KVRINDEX";
constexpr std::size_t kFileStartBytes = 12;
constexpr std::size_t kPieceHeadBytes = 12;
constexpr std::size_t kTrailerBytes = 16;
// The most a piece may take, compressed or not: far above five seconds of any battle.
constexpr std::uint32_t kMaxPieceBytes = 16u << 20;
// zstd's level for the pieces: they are compressed off the tick's thread.
constexpr int kDefaultLevel = 12;

// One piece as it lands in the file: its head and its compressed content.
struct TPiece {
  char kind = 0;
  std::uint32_t tick = 0;  // a keyframe's or the first tick's number; 0 for the others
  std::uint32_t end = 0;   // ticks: one past the last tick's number
  std::string bytes;
};

std::string FileStart();
// Compresses raw into a piece of kind; throws TReplayError when raw is too large.
TPiece MakePiece(char kind, std::uint32_t tick, std::string_view raw, int level = kDefaultLevel);
TPiece HeaderPiece(const THeader& h, int level = kDefaultLevel);
TPiece KeyframePiece(const TKeyframe& k, int level = kDefaultLevel);
TPiece TicksPiece(const std::vector<TTickRecord>& ticks, int level = kDefaultLevel);

// Writes a file piece by piece, each as soon as it is given (a crash loses only what was not
// given yet), and the index at Finish.
class TReplayWriter {
 public:
  // Creates path, which must not exist, and writes the file's start and header.
  TReplayWriter(const std::string& path, const THeader& header, int level = kDefaultLevel);
  // Finishes the file when Finish was not called (errors are swallowed there).
  ~TReplayWriter();
  TReplayWriter(const TReplayWriter&) = delete;
  TReplayWriter& operator=(const TReplayWriter&) = delete;

  // A keyframe and the ticks from it up to the next keyframe.
  void Append(const TKeyframe& keyframe, const std::vector<TTickRecord>& ticks);
  // The same, compressed already ('K' then 'T').
  void AppendPieces(const TPiece& keyframe, const TPiece& ticks);
  // The index and the trailer; the file is closed.
  void Finish();
  std::uint64_t Bytes() const { return offset_; }
  const std::string& Path() const { return path_; }

 private:
  void Write(const TPiece& piece);
  void WriteBytes(std::string_view bytes);

  std::string path_;
  int fd_ = -1;
  int level_;
  std::uint64_t offset_ = 0;
  std::uint32_t endTick_ = 0;
  std::vector<TIndexEntry> index_;
};

// Where a reader takes its bytes from.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Exactly size bytes from offset into out; throws TReplayError when they cannot be read.
  virtual void Read(std::uint64_t offset, std::size_t size, char* out) const = 0;
};
std::unique_ptr<TByteSource> BytesSource(std::string bytes);
// Throws TReplayError when path cannot be opened.
std::unique_ptr<TByteSource> FileSource(const std::string& path);

// One stretch of the file: a keyframe and the ticks recorded from it on.
struct TBlock {
  TKeyframe keyframe;
  std::vector<TTickRecord> ticks;
};

class TReplayReader {
 public:
  // Reads the file's start, its header and its index (or walks its pieces when there is none).
  // Throws TReplayError for a file that is no replay, of another version, or without a whole
  // header.
  explicit TReplayReader(std::unique_ptr<TByteSource> source);
  static TReplayReader Open(const std::string& path) { return TReplayReader(FileSource(path)); }

  const THeader& Header() const { return header_; }
  // Whether the file ended with its index; otherwise what stopped the walk through its pieces
  // (a file cut short, a damaged piece) is in Damage().
  bool Complete() const { return complete_; }
  const std::string& Damage() const { return damage_; }

  std::size_t Blocks() const { return blocks_.size(); }
  std::uint32_t BlockTick(std::size_t i) const { return blocks_[i].tick; }
  // The first tick recorded, and one past the last (equal when nothing is).
  std::uint32_t FirstTick() const;
  std::uint32_t EndTick() const { return endTick_; }

  // Block i, read and checked; throws TReplayError when its pieces do not read.
  TBlock Block(std::size_t i) const;
  // The keyframe at or before tick (the first one for a tick before it) and the ticks after it
  // up to the next keyframe.
  TBlock SeekTo(std::uint32_t tick) const;

 private:
  struct TBlockPlace {
    std::uint32_t tick = 0;
    std::uint64_t keyframeAt = 0;
    std::uint64_t ticksAt = 0;
  };
  struct TRead {
    char kind = 0;
    std::string raw;
    std::uint64_t end = 0;  // where the next piece starts
  };
  // The piece at offset, which must end by limit: its kind and content; throws TReplayError.
  TRead ReadPiece(std::uint64_t offset, std::uint64_t limit) const;
  bool ReadIndex();
  void Walk();

  std::unique_ptr<TByteSource> source_;
  THeader header_;
  std::uint64_t headerEnd_ = 0;
  std::vector<TBlockPlace> blocks_;
  std::uint32_t endTick_ = 0;
  bool complete_ = false;
  std::string damage_;
};

}  // namespace kv::replay
