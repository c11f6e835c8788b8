#pragma once
// The nicknames the operator has banned, kept in "bans.txt" beside the program so that a ban
// outlives a restart. One line per ban, the nickname as typed and the end of the ban in seconds
// since 1970 (0: for good), lines ending in CR LF like the registry's:
//
//   ana,0
//   bob,1797000000
//
// A log-in of a banned nickname is refused until the ban ends or is lifted, under any spelling
// that reads the same on a screen (letter case, accents, spaces: FoldForLookAlikes); an ended ban
// is forgotten at the next look-up.
//
// A file that does not read whole never fails open: each line that reads is in force, the
// operator is told the numbers of the others, and the file is then never written over (bans
// made or lifted meanwhile hold until the server stops), so that nothing the operator wrote in
// it is lost.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct TBan {
  std::string nick;           // as the operator typed it
  std::int64_t untilSec = 0;  // 0: for good
  std::string folded;         // what it reads as (FoldForLookAlikes)
};

class TBans {
 public:
  explicit TBans(std::string path) : path_(std::move(path)) {}

  // Reads the file; a missing one is no bans. Never blocks: only a regular file is read (a FIFO,
  // a device or a folder is refused at once). Throws KvError when the file did not read whole:
  // not a regular file, too large, or lines that are not "nick,seconds" (their numbers are in
  // the text); every line that read is in force all the same.
  void Load();
  // Whether the file may be written: false after a load that did not read it whole.
  bool Writable() const { return writable_; }
  // Bans nick until untilSec (0: for good), or renews its ban; the file is replaced atomically.
  void Ban(std::string_view nick, std::int64_t untilSec);
  // False when nick was not banned.
  bool Unban(std::string_view nick);
  // Whether nick (as typed, or through UpperAscii) reads as a nickname banned at nowSec.
  bool Banned(std::string_view nick, std::int64_t nowSec);
  // The bans in force at nowSec, in the order they were made.
  std::vector<TBan> List(std::int64_t nowSec);

 private:
  void Forget(std::int64_t nowSec);
  void Save();

  std::string path_;
  std::vector<TBan> bans_;
  bool writable_ = true;  // false after a file that could not be read
};

}  // namespace kv
