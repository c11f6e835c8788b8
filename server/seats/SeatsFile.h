#pragma once
// "lugares.txt": who holds which tank, the waiting line and the match, so that a restart gives
// everybody back her own. Text lines ending in CR LF like the registry's, the nicknames' bytes as
// typed (cp1252); the first line names the form, then the match, the tanks in slot order and the
// line from its head:
//
//   srvKV lugares 1
//   partida,2,5,1,0,0,0            round in play, hits that win a round (0: endless), rounds won
//                                  by slots 1..4
//   tanque,1,808,640,32,48,12,ana  slot, x, y, hull, turret, rounds of ammunition, nickname
//   tanque,3,400,1848,0,240,15,bob
//   fila,cid                       the head of the line
//   fila,dan
//
// The nickname is the rest of the line (it may hold commas). Only people's tanks are written:
// the computer-driven ones come back as they always do. The server writes it every few seconds
// while anything in it changed and at shutdown (replaced atomically, on the saver's thread while
// it runs), and reads it at start.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/ServerPort.h"
#include "server/base/Worker.h"
#include "server/battle/Score.h"

namespace kv {

inline constexpr std::string_view kSeatsFileName = "lugares.txt";
inline constexpr std::string_view kSeatsHeader = "srvKV lugares 1";

// A person's tank as it stood.
struct TSavedTank {
  int slot = 0;  // 1..4
  std::int32_t x = 0, y = 0;
  std::uint8_t hullAngle = 0, turretAngle = 0;
  std::int32_t ammo = 0;
  std::string nick;
  bool operator==(const TSavedTank&) const = default;
};

struct TSavedSeats {
  TMatchState match;
  std::vector<TSavedTank> tanks;  // in slot order, each slot at most once
  std::vector<std::string> line;  // the nicknames in the line, its head first
  bool operator==(const TSavedSeats&) const = default;
};

// The file's text. A nickname that holds a CR or LF (none can register) is left out.
std::string SeatsText(const TSavedSeats& seats);

// The seats in text. Throws KvError naming name and the first line that does not read: a line
// of no kind above, a number out of its range (a slot outside 1..4, a place off the field, an
// angle above 255, negative ammunition or rounds, a target above 100), a slot twice, a nickname
// twice (in any letter case), or no "partida" line. foreign tells whether the first line was
// not this form's at all.
TSavedSeats ReadSeatsText(std::string_view text, const std::string& name, bool* foreign = nullptr);

class TSeatsFile {
 public:
  // saver writes the file in the background; port hears of a failed write.
  TSeatsFile(std::string path, TWorker& saver, TServerPort& port)
      : path_(std::move(path)), saver_(saver), port_(port) {}
  TSeatsFile(const TSeatsFile&) = delete;
  TSeatsFile& operator=(const TSeatsFile&) = delete;

  const std::string& Path() const { return path_; }
  // Reads the file: nullopt when there is none. Throws KvError when it does not read; whether
  // it is then written over at the next save is said in the error's text (Writable): one of
  // this form with a bad line is, one of another form or one that could not be read at all
  // (not a regular file, no permission, too large) is not, for the whole run.
  std::optional<TSavedSeats> Load();
  bool Writable() const { return writable_; }
  // text written in the background, unless it is what the file holds already or a write is
  // still on its way (the next call after it lands writes what is new then).
  void SaveSoon(std::string text);
  // text written now, on this thread, after the background write on its way has landed. Throws
  // KvError; the old file stays when the write fails.
  void SaveNow(const std::string& text);

 private:
  std::string path_;
  TWorker& saver_;
  TServerPort& port_;
  bool writable_ = true;
  bool running_ = false;
  bool failing_ = false;  // the last write failed, and the console heard of it
  std::string written_;   // what the file holds as far as this run knows
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace kv
