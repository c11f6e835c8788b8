/*
 * Turns saved seats into the seats file's text and back, and keeps that file on disk. SeatsText
 * writes the header, one "partida" line, the people's tanks and the line from its head.
 * ReadSeatsText checks the header first, then reads each later line by its kind and rejects any
 * slot or nickname seen twice. TSeatsFile shares written_, the text the file is known to hold,
 * among Load, SaveSoon and SaveNow so that an unchanged text is never written again. writable_,
 * set by Load, decides whether any save may replace the file for the rest of the run.
 */
#include "server/seats/SeatsFile.h"

#include <limits>
#include <set>

#include "protocol/wire/GameRules.h"
#include "protocol/wire/Wire.h"
#include "server/base/AtomicFile.h"
#include "server/base/Text.h"

namespace kv {

namespace {

// 16 << 20 is 16777216 bytes; Load reads one byte beyond it, so a larger file shows up as too
// large instead of being cut short.
constexpr std::size_t kMaxFileBytes = 16 << 20;
constexpr int kMaxInt = std::numeric_limits<int>::max();

bool FitsOneLine(std::string_view nick) {
  return nick.find_first_of("\r\n") == std::string_view::npos;
}

// The first `count` comma-separated fields of line after its kind, and the rest (which may hold
// commas) in rest; false when there are fewer.
bool Fields(std::string_view line, std::size_t count, std::vector<std::string_view>& fields,
            std::string_view* rest) {
  // With count 6 and rest given, "1,808,640,32,48,12,ana,b" yields six fields and rest "ana,b";
  // without a seventh comma-separated part the call fails, so a tank line must carry a nickname.
  fields.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
      // Running out of commas is fine only when no rest is wanted and this is the last field, so a
      // line with exactly count fields succeeds.
      if (rest != nullptr || i + 1 != count) return false;
      fields.push_back(line);
      return true;
    }
    fields.push_back(line.substr(0, comma));
    line.remove_prefix(comma + 1);
  }
  if (rest == nullptr) return false;  // more than count fields
  *rest = line;
  return true;
}

}  // namespace

std::string SeatsText(const TSavedSeats& seats) {
  std::string text(kSeatsHeader);
  text +=
      "\r\npartida," + std::to_string(seats.match.round) + "," + std::to_string(seats.match.target);
  // Index 0 of roundsWon is never written; slots 1..4 follow target in order.
  for (int n = 1; n <= kSlots; ++n)
    text += "," + std::to_string(seats.match.roundsWon[static_cast<std::size_t>(n)]);
  text += "\r\n";
  for (const TSavedTank& t : seats.tanks) {
    // Each record must be one line; a nickname with a line break would split it and make the file
    // unreadable at the next start.
    if (!FitsOneLine(t.nick)) continue;
    text += "tanque," + std::to_string(t.slot) + "," + std::to_string(t.x) + "," +
            std::to_string(t.y) + "," + std::to_string(t.hullAngle) + "," +
            std::to_string(t.turretAngle) + "," + std::to_string(t.ammo) + "," + t.nick + "\r\n";
  }
  for (const std::string& nick : seats.line)
    if (FitsOneLine(nick)) text += "fila," + nick + "\r\n";
  return text;
}

TSavedSeats ReadSeatsText(std::string_view text, const std::string& name, bool* foreign) {
  if (foreign != nullptr) *foreign = false;
  TSavedSeats seats;
  bool matchRead = false;
  std::set<int> slots;
  std::set<std::string> nicks;
  std::vector<std::string_view> f;
  // number counts every line from 1, blank ones included, so errors point at the right line.
  for (int number = 1; !text.empty(); ++number) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline takes the rest of the text and ends the loop.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // Lines may end in CR LF or a bare LF.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto bad = [&](const std::string& why) {
      return KvError(name + " line " + std::to_string(number) + ": " + why);
    };
    // The header must match exactly; foreign tells Load that the file is of another form and must
    // not be written over.
    if (number == 1) {
      if (line != kSeatsHeader) {
        if (foreign != nullptr) *foreign = true;
        throw KvError(name + " is not a seats file: its first line is not \"" +
                      std::string(kSeatsHeader) + "\"");
      }
      continue;
    }
    if (line.empty()) continue;
    // kind runs up to the first comma; body is whatever follows that comma, or nothing when the
    // line has none.
    const std::string_view kind = line.substr(0, line.find(','));
    const std::string_view body =
        kind.size() < line.size() ? line.substr(kind.size() + 1) : std::string_view();
    std::string_view nick;
    if (kind == "partida") {
      if (matchRead) throw bad("a second \"partida\" line");
      TMatchState& m = seats.match;
      // Exactly six fields: a round of at least 1, a target up to 100, and four counts of rounds
      // won.
      if (!Fields(body, 2 + kSlots, f, nullptr) || !TakeNumber(f[0], 1, kMaxInt, m.round) ||
          !TakeNumber(f[1], 0, 100, m.target))
        throw bad("not \"partida,ROUND,TARGET,WON1,WON2,WON3,WON4\"");
      for (int n = 1; n <= kSlots; ++n)
        if (!TakeNumber(f[static_cast<std::size_t>(1 + n)], 0, kMaxInt,
                        m.roundsWon[static_cast<std::size_t>(n)]))
          throw bad("not \"partida,ROUND,TARGET,WON1,WON2,WON3,WON4\"");
      matchRead = true;
      continue;
    }
    if (kind == "tanque") {
      TSavedTank t;
      int hull = 0, turret = 0;
      if (!Fields(body, 6, f, &nick) || !TakeNumber(f[0], 1, kSlots, t.slot) ||
          !TakeNumber(f[1], kMinX, kMaxX, t.x) || !TakeNumber(f[2], kMinY, kMaxY, t.y) ||
          !TakeNumber(f[3], 0, 255, hull) || !TakeNumber(f[4], 0, 255, turret) ||
          !TakeNumber(f[5], 0, kMaxInt, t.ammo))
        throw bad(
            "not \"tanque,SLOT,X,Y,HULL,TURRET,AMMO,NICK\" with a slot from 1 to 4 and a "
            "place on the field");
      if (!slots.insert(t.slot).second) throw bad("tank " + std::to_string(t.slot) + " twice");
      // The set catches an equal slot; this check catches a lower one, so the slots must rise
      // strictly.
      if (!seats.tanks.empty() && seats.tanks.back().slot > t.slot)
        throw bad("the tanks are not in slot order");
      t.hullAngle = static_cast<std::uint8_t>(hull);
      t.turretAngle = static_cast<std::uint8_t>(turret);
      t.nick = nick;
      seats.tanks.push_back(std::move(t));
    } else if (kind == "fila" && kind.size() < line.size()) {
      nick = body;
      seats.line.emplace_back(nick);
    } else {
      throw bad("neither \"partida\", \"tanque\" nor \"fila\"");
    }
    // Tanks and the line share one set of upper-cased nicknames, so "Ana" in a tank and "ana" in
    // the line are rejected.
    if (!nicks.insert(UpperAscii(nick)).second) throw bad("a nickname already seated or in line");
  }
  if (!matchRead) throw KvError(name + ": no \"partida\" line");
  return seats;
}

std::optional<TSavedSeats> TSeatsFile::Load() {
  // Cleared first, so that a read that throws leaves the file unwritable and no stale text is
  // compared against.
  writable_ = false;
  written_.clear();
  std::optional<std::string> text;
  try {
    text = ReadFileUpTo(path_, kMaxFileBytes + 1);
  } catch (const KvError& e) {
    throw KvError(std::string(e.what()) + "; no seat is kept, and it is not written over");
  }
  if (!text) {
    // With no file, the first save always writes, since written_ is empty.
    writable_ = true;
    return std::nullopt;
  }
  if (text->size() > kMaxFileBytes)
    throw KvError(path_ + ": larger than 16 MiB; no seat is kept, and it is not written over");
  bool foreign = false;
  try {
    TSavedSeats seats = ReadSeatsText(*text, path_, &foreign);
    writable_ = true;
    written_ = std::move(*text);
    return seats;
  } catch (const KvError& e) {
    // A bad line in a file of this form may be replaced; a foreign file may not.
    writable_ = !foreign;
    throw KvError(std::string(e.what()) + (foreign ? "; no seat is kept, and it is not written over"
                                                   : "; no seat is kept, and the next save "
                                                     "writes it anew"));
  }
}

void TSeatsFile::SaveSoon(std::string text) {
  // Only one write is in flight; a call made meanwhile is dropped, and the next call after it
  // lands carries the newer text.
  if (!writable_ || running_ || text == written_) return;
  running_ = true;
  // The job and the error are shared by the write and its completion, which may run after this
  // call returns.
  auto job = std::make_shared<std::string>(std::move(text));
  auto error = std::make_shared<std::string>();
  saver_.Post(
      [path = path_, job, error] {
        try {
          WriteFileAtomic(path, *job);
        } catch (const std::exception& e) {
          *error = e.what();
        }
      },
      [this, job, error, alive = std::weak_ptr<char>(alive_)] {
        // Once this object is gone, alive_ has expired, and the completion must not touch its
        // members.
        if (alive.expired()) return;
        running_ = false;
        if (error->empty()) {
          failing_ = false;
          written_ = std::move(*job);
          return;
        }
        // Told once; every later try goes on quietly until one lands.
        if (!failing_)
          ReportFailure(port_, *error + "; the seats are tried again every few seconds");
        failing_ = true;
      });
}

void TSeatsFile::SaveNow(const std::string& text) {
  // Waiting first keeps a background write from landing after this one and replacing the newer
  // text.
  saver_.WaitIdle();
  if (!writable_) throw KvError(path_ + " could not be read at start, so it is not written over");
  if (text == written_) return;
  WriteFileAtomic(path_, text);
  written_ = text;
}

}  // namespace kv
