#pragma once
// "cadastro.txt": one line per registry row, the header first, each line ending in CR LF:
//
//   ,Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,
//   ,ana,$argon2id$v=19$m=19456;t=2;p=1$<salt>$<hash>,192.168.0.37,0,912,1040,15,2,
//
// A comma ends each cell; column 0 (the marker) is never written, hence the leading comma.
// Senha holds the password's hash (PasswordHash.h); a plain one from an older file stays as it
// is until that player's next log-in hashes it, so an older loader still reads the file. Bytes are
// kept as they are (cp1252). On reading, CR LF, a lone CR and a lone LF each end a line.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Registry.h"

namespace kv {

inline constexpr std::string_view kRegistryHeaderLine = ",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n";

// The file's text as rows: the first line is the header, each later line a player who is
// offline and out of the game, whatever the line held in front of its first comma or in Jg.
// Text after a line's last comma is dropped, and cells past the ninth have nowhere to go. An
// empty line is no row (CR CR LF endings leave one between two lines).
struct TRegistryText {
  TRegistry::TRow header;
  std::vector<std::shared_ptr<TRowChunk>> chunks;  // TRegistry::kChunkRows rows each
};

// Reads the text piece by piece as it comes from the disk, so that the file is never held whole.
class TRegistryReader {
 public:
  // The rows' text goes to arenas of at least arenaBytes (whole huge pages).
  explicit TRegistryReader(std::size_t arenaBytes = std::size_t{64} << 20)
      : arenaBytes_(arenaBytes) {}
  void Feed(std::string_view bytes);
  // Whether the first line has ended, and whether it is the header line.
  bool FirstLineDone() const { return lines_ > 0; }
  bool FirstLineIsHeader() const { return firstIsHeader_; }
  // The rest, after the last piece.
  TRegistryText Finish();

 private:
  void Line(std::string_view line);
  void CloseChunk();

  // Room for n more bytes of the open block's text, in a new arena when this one is full.
  char* Room(std::size_t n);

  TRegistryText out_;
  std::string partial_;  // a line that goes on in the next piece
  // The rows' texts go straight to their place in an arena; the open block's begin at start_.
  std::size_t arenaBytes_;
  std::shared_ptr<THugeMapping> arena_;
  std::size_t start_ = 0, used_ = 0;
  std::vector<TRowSlot> slots_;  // the open block's rows
  std::size_t lines_ = 0;
  bool firstIsHeader_ = false;
};

TRegistryText ParseRegistryText(std::string_view text);

// The file's bytes for the rows of a snapshot, the header first: per row a comma, then columns
// 1..8 each followed by a comma, CR LF.
std::string RegistryFileText(const TRegistry::TSnapshot& rows);
// The same bytes a chunk at a time: the header line with chunk 0, then one piece per chunk.
void AppendRegistryFilePiece(const TRegistry::TSnapshot& rows, std::size_t chunk, std::string& out);

// One save of the file, made from a snapshot of the rows so that it can run on any thread.
struct TRegistrySave {
  TRegistry::TSnapshot rows;
  std::string path;
  // A file larger than this would not load again: the save stops and the old file stays.
  std::size_t maxBytes = SIZE_MAX;
  std::string error;           // empty: the file was replaced
  std::int64_t elapsedMs = 0;  // writing
  std::size_t bytes = 0;       // the size of the file written

  void Run();  // never throws: a failure lands in error and the old file stays
};

}  // namespace kv
