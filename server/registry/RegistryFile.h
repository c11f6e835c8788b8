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
#include <string>
#include <string_view>

#include "server/registry/Registry.h"

namespace kv {

inline constexpr std::string_view kRegistryHeaderLine = ",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n";

// Reads the file's text piece by piece as it comes from the disk, so that the file is never held
// whole, and hands its rows to a loader: the first line is the header, each later line a player
// who is offline and out of the game, whatever the line held in front of its first comma or in
// Jg. Text after a line's last comma is dropped, and cells past the ninth have nowhere to go. An
// empty line is no row (CR CR LF endings leave one between two lines).
class TRegistryReader {
 public:
  explicit TRegistryReader(TRegistryLoader& into) : into_(into) {}
  void Feed(std::string_view bytes);
  // Whether the first line has ended, and whether it is the header line.
  bool FirstLineDone() const { return lines_ > 0; }
  bool FirstLineIsHeader() const { return firstIsHeader_; }
  // The rest, after the last piece.
  void Finish();

 private:
  void Line(std::string_view line);

  TRegistryLoader& into_;
  std::string partial_;  // a line that goes on in the next piece
  std::size_t lines_ = 0;
  bool firstIsHeader_ = false;
};

// The whole of a file's text through a reader.
void ReadRegistryText(std::string_view text, TRegistryLoader& into);

// The file's bytes for the rows of a snapshot, the header first: per row a comma, then columns
// 1..8 each followed by a comma, CR LF.
std::string RegistryFileText(const TRegistry::TSnapshot& rows);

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
