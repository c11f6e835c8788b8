/*
 * Stores replay pieces in a file and reads them back. A file is FileStart, then a header piece,
 * then pairs of a keyframe piece and a ticks piece, then an index piece and a trailer that points
 * to the index. Each piece is a head (kind, three zero bytes, then the compressed and raw lengths
 * as 4-byte little-endian) followed by one zstd frame of a ReplayCodec payload. TReplayWriter
 * appends pieces and notes where each one began, writing the index on Finish. TReplayReader uses
 * the index when every check passes and otherwise walks the pieces from the header on.
 */
#include "replay/ReplayFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kv::replay {

namespace {

void PutLe(std::string& s, std::uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) s.push_back(static_cast<char>(v >> (8 * k)));
}

std::uint64_t GetLe(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int k = 0; k < bytes; ++k)
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[k])) << (8 * k);
  return v;
}

// The four piece kinds. Any other byte where a piece should start means the offset is wrong.
bool KnownKind(char kind) {
  return kind == 'H' || kind == 'K' || kind == 'T' || kind == 'I';
}

std::string Decompress(std::string_view compressed, std::uint32_t size) {
  // The bytes must be exactly one zstd frame with nothing after it, and the size the frame
  // declares must equal the raw size in the head. zstd's markers for an unknown or erroneous size
  // can never equal a 32-bit size, so those frames are refused too.
  if (ZSTD_findFrameCompressedSize(compressed.data(), compressed.size()) != compressed.size())
    throw TReplayError("a piece that is not one whole compressed frame");
  const unsigned long long declared =
      ZSTD_getFrameContentSize(compressed.data(), compressed.size());
  if (declared != size) throw TReplayError("a piece whose sizes disagree");
  std::string raw(size, '\0');
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!ctx) throw TReplayError("no memory to decompress");
  // A frame may ask for no more memory than a piece may hold.
  ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, 24);
  const std::size_t got =
      ZSTD_decompressDCtx(ctx.get(), raw.data(), raw.size(), compressed.data(), compressed.size());
  if (ZSTD_isError(got))
    throw TReplayError(std::string("a damaged piece (") + ZSTD_getErrorName(got) + ")");
  // got must match the head's size as well, so raw never comes back with a zero-filled tail.
  if (got != size) throw TReplayError("a piece shorter than it says");
  return raw;
}

class TBytes final : public TByteSource {
 public:
  explicit TBytes(std::string bytes) : b_(std::move(bytes)) {}
  std::uint64_t Size() const override { return b_.size(); }
  // The second test is written as a subtraction so that offset + size cannot wrap.
  void Read(std::uint64_t offset, std::size_t size, char* out) const override {
    if (offset > b_.size() || size > b_.size() - offset) throw TReplayError("read past the end");
    std::memcpy(out, b_.data() + offset, size);
  }

 private:
  std::string b_;
};

// The size is measured once, at open. Reads use pread at absolute offsets, so a const Read never
// moves a file position.
class TFile final : public TByteSource {
 public:
  explicit TFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw TReplayError(path + ": " + std::strerror(errno));
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) {
      const int e = errno;
      ::close(fd_);
      throw TReplayError(path + ": " + std::strerror(e));
    }
    size_ = static_cast<std::uint64_t>(end);
  }
  ~TFile() override { ::close(fd_); }
  std::uint64_t Size() const override { return size_; }
  void Read(std::uint64_t offset, std::size_t size, char* out) const override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
      // An interrupted read is retried. A read of 0 bytes means the file shrank after its size was
      // taken.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw TReplayError(path_ + ": " + std::strerror(errno));
      if (n == 0) throw TReplayError(path_ + ": shorter than it was");
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace

std::string FileStart() {
  std::string s(kMagic);
  PutLe(s, kVersion, 4);
  return s;
}

// The buffer leaves room for the head in front of the compressed data, and once n is known the
// real head replaces that room. The frame carries the content size and zstd's checksum. Both sizes
// are kept at or below kMaxPieceBytes, the bound ReadPiece enforces. end equals tick here;
// TicksPiece moves it.
TPiece MakePiece(char kind, std::uint32_t tick, std::string_view raw, int level) {
  if (raw.size() > kMaxPieceBytes) throw TReplayError("a piece larger than a file may hold");
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> ctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!ctx) throw TReplayError("no memory to compress");
  ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_contentSizeFlag, 1);
  std::string out(kPieceHeadBytes + ZSTD_compressBound(raw.size()), '\0');
  const std::size_t n = ZSTD_compress2(ctx.get(), out.data() + kPieceHeadBytes,
                                       out.size() - kPieceHeadBytes, raw.data(), raw.size());
  if (ZSTD_isError(n)) throw TReplayError(std::string("compression: ") + ZSTD_getErrorName(n));
  if (n > kMaxPieceBytes) throw TReplayError("a piece larger than a file may hold");
  out.resize(kPieceHeadBytes + n);
  std::string head;
  head.push_back(kind);
  head.append(3, '\0');
  PutLe(head, n, 4);
  PutLe(head, raw.size(), 4);
  out.replace(0, kPieceHeadBytes, head);
  return {kind, tick, tick, std::move(out)};
}

TPiece HeaderPiece(const THeader& h, int level) {
  return MakePiece('H', 0, EncodeHeader(h), level);
}

TPiece KeyframePiece(const TKeyframe& k, int level) {
  return MakePiece('K', k.tick, EncodeKeyframe(k), level);
}

TPiece TicksPiece(const std::vector<TTickRecord>& ticks, int level) {
  TPiece p = MakePiece('T', ticks.empty() ? 0 : ticks.front().tick, EncodeTicks(ticks), level);
  // end is one past the last tick: ticks 125..249 give end 250, and an empty list gives end equal
  // to tick.
  p.end = ticks.empty() ? p.tick : ticks.back().tick + 1;
  return p;
}

// ---- the writer ----

TReplayWriter::TReplayWriter(const std::string& path, const THeader& header, int level)
    : path_(path), level_(level) {
  // O_EXCL makes the writer refuse an existing file rather than overwrite it.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) throw TReplayError(path + ": " + std::strerror(errno));
  WriteBytes(FileStart());
  Write(HeaderPiece(header, level_));
}

// A failed Finish is swallowed here, and the descriptor is closed if Finish stopped before closing
// it. The file is then left without an index, which the reader recovers from by walking.
TReplayWriter::~TReplayWriter() {
  if (fd_ < 0) return;
  try {
    Finish();
  } catch (const TReplayError&) {
    if (fd_ >= 0) ::close(fd_);
  }
}

void TReplayWriter::WriteBytes(std::string_view bytes) {
  if (fd_ < 0) throw TReplayError(path_ + ": already finished");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw TReplayError(path_ + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  // offset_ grows only after every byte is out, so it always equals the bytes written when no
  // error was thrown.
  offset_ += bytes.size();
}

void TReplayWriter::Write(const TPiece& piece) {
  // The offset is taken before writing so the index entry names the piece's first byte.
  const std::uint64_t at = offset_;
  WriteBytes(piece.bytes);
  index_.push_back({piece.kind, at, piece.tick});
}

void TReplayWriter::Append(const TKeyframe& keyframe, const std::vector<TTickRecord>& ticks) {
  AppendPieces(KeyframePiece(keyframe, level_), TicksPiece(ticks, level_));
}

void TReplayWriter::AppendPieces(const TPiece& keyframe, const TPiece& ticks) {
  Write(keyframe);
  Write(ticks);
  endTick_ = std::max(endTick_, ticks.end);
}

// The index lists every piece written plus an entry for itself, at its own offset with endTick_ as
// its tick; ReadIndex expects exactly that last entry. The trailer is that offset as 8 bytes
// little-endian followed by kTrailerMagic.
void TReplayWriter::Finish() {
  if (fd_ < 0) return;
  const std::uint64_t at = offset_;
  std::vector<TIndexEntry> entries = index_;
  entries.push_back({'I', at, endTick_});
  WriteBytes(MakePiece('I', 0, EncodeIndex(entries), level_).bytes);
  std::string trailer;
  PutLe(trailer, at, 8);
  trailer.append(kTrailerMagic);
  WriteBytes(trailer);
  const int fd = fd_;
  // fd_ is cleared before close, so a failing close is not retried by the destructor, and a second
  // Finish returns at once.
  fd_ = -1;
  if (::close(fd) != 0) throw TReplayError(path_ + ": " + std::strerror(errno));
}

// ---- the reader ----

std::unique_ptr<TByteSource> BytesSource(std::string bytes) {
  return std::make_unique<TBytes>(std::move(bytes));
}

std::unique_ptr<TByteSource> FileSource(const std::string& path) {
  return std::make_unique<TFile>(path);
}

TReplayReader::TRead TReplayReader::ReadPiece(std::uint64_t offset, std::uint64_t limit) const {
  // offset > limit is tested first so that limit - offset cannot wrap.
  if (offset > limit || limit - offset < kPieceHeadBytes)
    throw TReplayError("cut short at byte " + std::to_string(offset));
  char head[kPieceHeadBytes];
  source_->Read(offset, kPieceHeadBytes, head);
  TRead r;
  r.kind = head[0];
  if (!KnownKind(r.kind) || head[1] != 0 || head[2] != 0 || head[3] != 0)
    throw TReplayError("no piece starts at byte " + std::to_string(offset));
  const std::uint64_t compressed = GetLe(head + 4, 4), size = GetLe(head + 8, 4);
  if (compressed > kMaxPieceBytes || size > kMaxPieceBytes)
    throw TReplayError("a piece at byte " + std::to_string(offset) +
                       " larger than a file may hold");
  if (compressed > limit - offset - kPieceHeadBytes)
    throw TReplayError("cut short in the piece at byte " + std::to_string(offset));
  std::string bytes(compressed, '\0');
  source_->Read(offset + kPieceHeadBytes, bytes.size(), bytes.data());
  try {
    r.raw = Decompress(bytes, static_cast<std::uint32_t>(size));
  } catch (const TReplayError& e) {
    throw TReplayError(std::string(e.what()) + " at byte " + std::to_string(offset));
  }
  r.end = offset + kPieceHeadBytes + compressed;
  return r;
}

TReplayReader::TReplayReader(std::unique_ptr<TByteSource> source) : source_(std::move(source)) {
  const std::uint64_t size = source_->Size();
  char start[kFileStartBytes];
  if (size < kFileStartBytes) throw TReplayError("not a replay file (too short)");
  source_->Read(0, kFileStartBytes, start);
  if (std::string_view(start, kMagic.size()) != kMagic)
    throw TReplayError("not a replay file (it does not begin with KVREPLAY)");
  if (const std::uint64_t version = GetLe(start + kMagic.size(), 4); version != kVersion)
    throw TReplayError("a replay of version " + std::to_string(version) +
                       "; this program reads version " + std::to_string(kVersion));
  TRead h;
  try {
    h = ReadPiece(kFileStartBytes, size);
  } catch (const TReplayError& e) {
    throw TReplayError(std::string("no whole header: ") + e.what());
  }
  if (h.kind != 'H') throw TReplayError("no header where the file's first piece belongs");
  header_ = DecodeHeader(h.raw);
  headerEnd_ = h.end;
  // When ReadIndex fails it leaves its reason in damage_ for Walk to carry forward.
  if (!ReadIndex()) Walk();
}

bool TReplayReader::ReadIndex() {
  const std::uint64_t size = source_->Size();
  if (size < headerEnd_ + kTrailerBytes) {
    damage_ = "no index (cut short)";
    return false;
  }
  char trailer[kTrailerBytes];
  source_->Read(size - kTrailerBytes, kTrailerBytes, trailer);
  if (std::string_view(trailer + 8, kTrailerMagic.size()) != kTrailerMagic) {
    damage_ = "no index (cut short)";
    return false;
  }
  const std::uint64_t at = GetLe(trailer, 8);
  try {
    // The index must start after the header, and the test below requires it to end exactly where
    // the trailer begins.
    if (at < headerEnd_ || at >= size - kTrailerBytes) throw TReplayError("out of the file");
    const TRead piece = ReadPiece(at, size - kTrailerBytes);
    if (piece.kind != 'I' || piece.end != size - kTrailerBytes)
      throw TReplayError("not where the trailer points");
    const std::vector<TIndexEntry> entries = DecodeIndex(piece.raw);
    if (entries.size() < 2 || entries.front() != TIndexEntry{'H', kFileStartBytes, 0} ||
        entries.back().kind != 'I' || entries.back().offset != at || entries.size() % 2 != 0)
      throw TReplayError("its first or last entry is wrong");
    std::vector<TBlockPlace> blocks;
    for (std::size_t i = 1; i + 1 < entries.size(); i += 2) {
      const TIndexEntry& k = entries[i];
      const TIndexEntry& t = entries[i + 1];
      if (k.kind != 'K' || t.kind != 'T' || k.tick != t.tick)
        throw TReplayError("entry " + std::to_string(i) + " is no keyframe and its ticks");
      // Keyframe ticks must strictly increase because SeekTo searches blocks_ by binary search.
      if (!blocks.empty() && k.tick <= blocks.back().tick)
        throw TReplayError("keyframes out of order");
      blocks.push_back({k.tick, k.offset, t.offset});
    }
    if (!blocks.empty() && entries.back().tick < blocks.back().tick)
      throw TReplayError("it ends before its last keyframe");
    blocks_ = std::move(blocks);
    endTick_ = blocks_.empty() ? 0 : entries.back().tick;
  } catch (const TReplayError& e) {
    damage_ = std::string("a damaged index (") + e.what() + ")";
    return false;
  }
  // Only an index that passed every test marks the file complete. On failure blocks_ and endTick_
  // are left untouched.
  complete_ = true;
  damage_.clear();
  return true;
}

// Reads piece after piece from the end of the header, pairing each ticks piece with the keyframe
// just before it. On the first piece it cannot take, it stops, keeps the blocks found so far and
// adds where and why to damage_, after the index's reason. An index piece ends the walk. complete_
// is never set here.
void TReplayReader::Walk() {
  const std::uint64_t size = source_->Size();
  std::uint64_t offset = headerEnd_;
  std::uint64_t keyframeAt = 0;
  std::uint32_t keyframeTick = 0;
  bool keyframe = false;
  const std::string why = damage_;
  while (offset < size) {
    try {
      TRead piece = ReadPiece(offset, size);
      if (piece.kind == 'I') break;  // the end, whatever the trailer says
      if (piece.kind == 'K') {
        const TKeyframe k = DecodeKeyframe(piece.raw);
        // A keyframe must not start before the end of the ticks already found.
        if (!blocks_.empty() && k.tick < endTick_) throw TReplayError("keyframes out of order");
        keyframe = true;
        keyframeAt = offset;
        keyframeTick = k.tick;
      } else if (piece.kind == 'T') {
        const std::vector<TTickRecord> ticks = DecodeTicks(piece.raw);
        // A ticks piece must follow a keyframe that has not been used yet and must begin at that
        // keyframe's tick. A second keyframe before any ticks replaces the first.
        if (!keyframe || (!ticks.empty() && ticks.front().tick != keyframeTick))
          throw TReplayError("ticks without their keyframe");
        blocks_.push_back({keyframeTick, keyframeAt, offset});
        endTick_ = ticks.empty() ? keyframeTick : ticks.back().tick + 1;
        keyframe = false;
      } else {
        throw TReplayError("a second header");
      }
      offset = piece.end;
    } catch (const TReplayError& e) {
      damage_ = why + "; played up to byte " + std::to_string(offset) + ": " + e.what();
      return;
    }
  }
  damage_ = why;
}

std::uint32_t TReplayReader::FirstTick() const {
  return blocks_.empty() ? 0 : blocks_.front().tick;
}

// Rereads both pieces from the source on every call, with nothing cached, and checks they still
// sit where the index or the walk placed them.
TBlock TReplayReader::Block(std::size_t i) const {
  const TBlockPlace& place = blocks_.at(i);
  const std::uint64_t size = source_->Size();
  const TRead k = ReadPiece(place.keyframeAt, size);
  const TRead t = ReadPiece(place.ticksAt, size);
  if (k.kind != 'K' || t.kind != 'T')
    throw TReplayError("block " + std::to_string(i) + " is no keyframe and its ticks");
  TBlock b{DecodeKeyframe(k.raw), DecodeTicks(t.raw)};
  if (b.keyframe.tick != place.tick || (!b.ticks.empty() && b.ticks.front().tick != place.tick))
    throw TReplayError("block " + std::to_string(i) + " is not where the index says");
  return b;
}

TBlock TReplayReader::SeekTo(std::uint32_t tick) const {
  if (blocks_.empty()) throw TReplayError("no ticks recorded");
  // upper_bound finds the first block that starts after tick, and the one before it is the last
  // block starting at or before tick. With blocks at 0, 125 and 250, tick 130 gives block 1. A
  // tick before the first block gives block 0.
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), tick,
                             [](std::uint32_t t, const TBlockPlace& b) { return t < b.tick; });
  const std::size_t i =
      it == blocks_.begin() ? 0 : static_cast<std::size_t>(it - blocks_.begin()) - 1;
  return Block(i);
}

}  // namespace kv::replay
