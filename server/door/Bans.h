#pragma once
// The nicknames the operator has banned, kept in "bans.txt" beside the program so that a ban
// outlives a restart. One line per ban, the nickname as typed and the end of the ban in seconds
// since 1970 (0: for good), lines ending in CR LF like the registry's:
//
//   ana,0
//   bob,1797000000
//
// A log-in of a banned nickname (in any letter case) is refused until the ban ends or is lifted;
// an ended ban is forgotten at the next look-up.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct TBan {
  std::string nick;           // as the operator typed it
  std::int64_t untilSec = 0;  // 0: for good
};

class TBans {
 public:
  explicit TBans(std::string path) : path_(std::move(path)) {}

  // Reads the file; a missing one is no bans. A line that is not "nick,seconds" throws KvError
  // with its number, and the bans are then none (and the file is never written over).
  void Load();
  // Bans nick until untilSec (0: for good), or renews its ban; the file is replaced atomically.
  void Ban(std::string_view nick, std::int64_t untilSec);
  // False when nick was not banned.
  bool Unban(std::string_view nick);
  // Whether upperNick (through UpperAscii) is banned at nowSec.
  bool Banned(std::string_view upperNick, std::int64_t nowSec);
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
