/*
 * Carries out the operator's commands on the running server. RunControlCommand looks the first
 * word up in kControlCommands, checks the argument count against that row's bounds, calls the
 * row's function, and hands what was typed and the answer's first line to the server's
 * NoteCommand. The command functions convert nicknames from UTF-8 to the registry's cp1252 and
 * check numbers against fixed ranges. Each builds its answer through Done or Refused, which add
 * the final line end. Status and Top build texts of several lines from the registry, seating and
 * score.
 */
#include "server/host/ControlCommands.h"

#include <QString>
#include <algorithm>
#include <exception>
#include <utility>

#include "protocol/text/Cp1252.h"
#include "protocol/wire/Wire.h"
#include "server/Server.h"
#include "server/base/LookAlikes.h"
#include "server/base/Text.h"
#include "server/record/Archive.h"

namespace kv::srv {

namespace {

constexpr int kMaxTop = 1000;
constexpr int kMaxBanMinutes = 1000000;
constexpr int kSavedReplaySeconds = 300;

// A word as typed (UTF-8) in the registry's bytes (cp1252).
std::string Cp1252(const std::string& utf8) {
  return ToCp1252(QString::fromUtf8(utf8));
}

// What the registry could hold as a nickname: no comma, no control byte.
bool NickLike(std::string_view nick) {
  // Bytes are compared as unsigned, so cp1252 letters from 0x80 up pass while 0x00 to 0x1F and
  // 0x7F fail.
  return !nick.empty() && std::none_of(nick.begin(), nick.end(), [](char c) {
    return c == ',' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

// A registry cell's number; a damaged one counts as 0.
int Points(std::string_view cell) {
  int v = 0;
  TakeNumber(cell, -2147483647, 2147483647, v);
  return v;
}

std::string PointsText(int points) {
  // Only exactly 1 takes the singular, so 0 and -1 read "points".
  return std::to_string(points) + (points == 1 ? " point" : " points");
}

TAnswer Done(std::string text) {
  return {true, std::move(text) + "\n"};
}
TAnswer Refused(std::string text) {
  return {false, std::move(text) + "\n"};
}

std::string Until(std::int64_t untilSec) {
  // An end of 0 means the ban never lapses; other values are seconds, turned into milliseconds for
  // the stamp.
  return untilSec == 0 ? "for good" : "until " + TEventLog::Stamp(untilSec * 1000);
}

std::string Status(TServer& server) {
  const TRegistry& cad = server.Cad();
  const TSeating& seating = server.Seating();
  std::string text;
  // Seats run from 1 to kSlots; a seat whose tank is not present in the battle shows as free,
  // whatever its seating record holds.
  for (int n = 1; n <= kSlots; ++n) {
    const TSeat& seat = seating.Seat(n);
    text += "tank " + std::to_string(n) + ": ";
    if (!server.Battle().Present(n)) {
      text += "free\n";
      continue;
    }
    // The score's points are the tank's own: a person's career points, a computer's this game's.
    const std::string points = PointsText(server.Score().Figures(n).points);
    if (seat.bot)
      text += TEventLog::Shown(seat.nick) + ", computer-driven, " + points + "\n";
    else
      text += TEventLog::Shown(seat.nick) + " from " + seat.ip + ", " + points + "\n";
  }
  std::vector<std::pair<int, int>> line;  // (game number, row)
  // Online rows whose Jg is above kSlots are listed, sorted by that number with the row breaking
  // ties, and numbered from 1: Jg values 9 and 6 print the 6 as "1." and the 9 as "2.".
  for (int row : cad.OnlineRows())
    if (cad.Jg(row) > kSlots) line.emplace_back(cad.Jg(row), row);
  std::sort(line.begin(), line.end());
  text += "line:";
  if (line.empty()) text += " nobody";
  for (std::size_t i = 0; i < line.size(); ++i)
    text += (i ? ", " : " ") + std::to_string(i + 1) + ". " +
            TEventLog::Shown(cad.Nick(line[i].second));
  text += "\nonline: " + std::to_string(cad.OnlineRows().size()) + "\n";
  text += "computer-driven tanks: " + std::to_string(seating.BotsInPlay()) + " in play, " +
          std::to_string(seating.BotTarget()) + " wanted, level " +
          std::to_string(server.BotLevel()) + "\n";
  // The round's text names each tank by its seat's nickname.
  text += RoundText(server.Score(), server.Battle(), kRoundWordsForOperator,
                    [&seating](int n) { return TEventLog::Shown(seating.Seat(n).nick); }) +
          "\n";
  return text;
}

std::string Top(TServer& server, int count) {
  const TRegistry& cad = server.Cad();
  std::vector<std::pair<int, int>> best;  // (-points, row): the most points first, then the oldest
  // Rows start at 1. Example: rows 1 to 3 with 5, 9 and 9 points sort as row 2, row 3, row 1.
  for (int row = 1; row < cad.RowCount(); ++row)
    best.emplace_back(-Points(cad.Player(row).pontos), row);
  // count is clamped to the number of rows, so "top 1000" with 3 players lists 3.
  const auto end = best.begin() + std::min<std::ptrdiff_t>(count, std::ssize(best));
  std::partial_sort(best.begin(), end, best.end());
  std::string text;
  for (auto it = best.begin(); it != end; ++it)
    text += std::to_string(it - best.begin() + 1) + ". " + TEventLog::Shown(cad.Nick(it->second)) +
            " " + PointsText(-it->first) + "\n";
  // Only an empty result lacks a line end, so the placeholder carries its own.
  return text.empty() ? "nobody registered yet\n" : text;
}

// The commands themselves: words[0] is the command's name, its arguments follow (as many as its
// row allows); a nickname is in the registry's bytes.

TAnswer StatusCommand(TServer& server, const std::vector<std::string>&) {
  const std::string text = Status(server);
  // Status always ends with a line end, which is cut here because Done adds one.
  return Done(text.substr(0, text.size() - 1));
}

TAnswer KickCommand(TServer& server, const std::vector<std::string>& words) {
  const std::string nick = Cp1252(words[1]);
  if (!server.Kick(nick)) return Refused(TEventLog::Shown(nick) + " is not online");
  return Done("kicked " + TEventLog::Shown(nick));
}

TAnswer BanCommand(TServer& server, const std::vector<std::string>& words) {
  const std::string nick = Cp1252(words[1]);
  int minutes = 0;
  if (!NickLike(nick)) return Refused(TEventLog::Shown(nick) + " is no nickname");
  // minutes stays 0 when MINUTES is missing; the row's help calls that case a ban for good.
  if (words.size() == 3 && !TakeNumber(words[2], 1, kMaxBanMinutes, minutes))
    return Refused("MINUTES is a number from 1 to " + std::to_string(kMaxBanMinutes) + ", not \"" +
                   words[2] + "\"");
  // Read before Ban, which the row's help says kicks the player, so ", kicked" tells whether there
  // was someone to kick.
  const bool online = server.Cad().FindNick(UpperAscii(nick)) != 0 &&
                      server.Cad().Online(server.Cad().FindNick(UpperAscii(nick)));
  try {
    server.Ban(nick, minutes);
  } catch (const std::exception& e) {
    // A throw is answered as refused, yet the text still reports the ban as lasting until the
    // server stops.
    return Refused("banned " + TEventLog::Shown(nick) +
                   " until the server stops, but bans.txt was not written: " + e.what());
  }
  const std::vector<TBan> bans = server.BanList();
  // The ban it made or renewed: the same nickname as it reads on a screen.
  const std::string folded = FoldForLookAlikes(nick);
  const auto it =
      std::find_if(bans.begin(), bans.end(), [&](const TBan& b) { return b.folded == folded; });
  return Done("banned " + TEventLog::Shown(nick) + " " +
              Until(it == bans.end() ? 0 : it->untilSec) + (online ? ", kicked" : ""));
}

TAnswer UnbanCommand(TServer& server, const std::vector<std::string>& words) {
  const std::string nick = Cp1252(words[1]);
  try {
    if (!server.Unban(nick)) return Refused(TEventLog::Shown(nick) + " is not banned");
  } catch (const std::exception& e) {
    return Refused("unbanned " + TEventLog::Shown(nick) +
                   ", but bans.txt was not written: " + e.what());
  }
  return Done("unbanned " + TEventLog::Shown(nick));
}

TAnswer BansCommand(TServer& server, const std::vector<std::string>&) {
  std::string text;
  for (const TBan& b : server.BanList())
    text += TEventLog::Shown(b.nick) + " " + Until(b.untilSec) + "\n";
  // The final line end is cut because Done adds one.
  return Done(text.empty() ? "no bans" : text.substr(0, text.size() - 1));
}

TAnswer BotsCommand(TServer& server, const std::vector<std::string>& words) {
  int n = 0;
  // 0 asks for no computer-driven tanks; the answer gives both the count wanted and the count in
  // play right after SetBots, and the two can differ.
  if (!TakeNumber(words[1], 0, kSlots, n))
    return Refused("N is a number from 0 to " + std::to_string(kSlots) + ", not \"" + words[1] +
                   "\"");
  server.SetBots(n);
  return Done("computer-driven tanks: " + std::to_string(n) + " wanted, " +
              std::to_string(server.Seating().BotsInPlay()) + " in play");
}

TAnswer BotLevelCommand(TServer& server, const std::vector<std::string>& words) {
  int n = 0;
  if (!TakeNumber(words[1], kMinBotLevel, kMaxBotLevel, n))
    return Refused("L is a number from " + std::to_string(kMinBotLevel) + " to " +
                   std::to_string(kMaxBotLevel) + ", not \"" + words[1] + "\"");
  server.SetBotLevel(n);
  return Done("computer-driven tanks at level " + std::to_string(n));
}

TAnswer SayCommand(TServer& server, const std::vector<std::string>& words) {
  std::string text;
  // Words are rejoined with single spaces before the conversion, so the 200 limit counts bytes of
  // the cp1252 text.
  for (std::size_t i = 1; i < words.size(); ++i) text += (i > 1 ? " " : "") + words[i];
  text = Cp1252(text);
  // One line of a size any client shows.
  if (text.size() > 200 || !std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
      }))
    return Refused("TEXT is one line of at most 200 characters");
  server.Say(text);
  return Done("said to " + std::to_string(server.Cad().OnlineRows().size()) + " online");
}

TAnswer SaveCommand(TServer& server, const std::vector<std::string>&) {
  if (!server.RegistryLoaded()) return Refused("cadastro.txt could not be read at start");
  server.SaveSoon();
  // RowCount less one is the player count, matching Top, which reads rows from 1.
  return Done("saving cadastro.txt (" + std::to_string(server.Cad().RowCount() - 1) + " players)");
}

TAnswer TopCommand(TServer& server, const std::vector<std::string>& words) {
  // "top" alone lists 10.
  int n = 10;
  if (words.size() == 2 && !TakeNumber(words[1], 1, kMaxTop, n))
    return Refused("N is a number from 1 to " + std::to_string(kMaxTop) + ", not \"" + words[1] +
                   "\"");
  const std::string text = Top(server, n);
  return Done(text.substr(0, text.size() - 1));
}

TAnswer SaveReplayCommand(TServer& server, const std::vector<std::string>& words) {
  int seconds = kSavedReplaySeconds;
  // The number is checked before Recording, so a bad one is refused even with recording off; an
  // empty path from SaveReplay means there is nothing to save.
  if (words.size() == 2 && !TakeNumber(words[1], 1, TReplayArchive::kKeptSeconds, seconds))
    return Refused("SECONDS is a number from 1 to " + std::to_string(TReplayArchive::kKeptSeconds) +
                   ", not \"" + words[1] + "\"");
  if (!server.Recording()) return Refused("recording is off (--no-record)");
  const std::string path = server.SaveReplay(seconds);
  if (path.empty()) return Refused("nothing recorded yet");
  return Done("saving the last " + std::to_string(seconds) + " s of play into " + path +
              " (the console tells when it is written)");
}

// Control bytes in what the operator typed become spaces on the console.
std::string Typed(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

}  // namespace

// minArgs and maxArgs are what Takes checks; only say has maxArgs -1, taking any number of words
// from one up.
const std::array<TControlCommand, 11> kControlCommands{{
    {"status", "",
     "the players in tanks with their points, the line, who is online, the computer-driven "
     "tanks, the round",
     0, 0, StatusCommand},
    {"kick", "NICK", "sends the player out of the game", 1, 1, KickCommand},
    {"ban", "NICK [MINUTES]",
     "kicks the player and refuses the nickname's log-ins, for good or "
     "for MINUTES",
     1, 2, BanCommand},
    {"unban", "NICK", "lifts a ban", 1, 1, UnbanCommand},
    {"bans", "", "the bans in force", 0, 0, BansCommand},
    {"bots", "N", "keeps N computer-driven tanks (0 to 4) from now on", 1, 1, BotsCommand},
    {"bot-level", "L", "their level (1 to 3) from now on", 1, 1, BotLevelCommand},
    {"say", "TEXT", "a line to every player online", 1, -1, SayCommand},
    {"save", "", "writes cadastro.txt now", 0, 0, SaveCommand},
    {"top", "[N]", "the N best players by points (10 unless told)", 0, 1, TopCommand},
    {"save-replay", "[SECONDS]",
     "the last SECONDS of play (300 unless told, 900 at most) into a replay file of their own", 0,
     1, SaveReplayCommand},
}};

const TControlCommand* FindControlCommand(std::string_view name) {
  // A linear search for an exact, case-sensitive match on the name.
  for (const TControlCommand& c : kControlCommands)
    if (c.name == name) return &c;
  return nullptr;
}

bool TControlCommand::Takes(std::size_t count) const {
  const auto n = static_cast<int>(count);
  // maxArgs below 0 lifts the upper bound. Example: ban takes 1 or 2, so "ban ana 5 x", with 3, is
  // refused with the usage line.
  return n >= minArgs && (maxArgs < 0 || n <= maxArgs);
}

std::string TControlCommand::Usage() const {
  return "usage: srvKV ctl " + std::string(name) + (args.empty() ? "" : " ") + std::string(args);
}

TAnswer RunControlCommand(TServer& server, const std::vector<std::string>& words) {
  const TControlCommand* command = words.empty() ? nullptr : FindControlCommand(words[0]);
  TAnswer answer;
  // No words at all still get an answer: "unknown command" without a name.
  if (!command)
    answer = Refused("unknown command" + (words.empty() ? "" : " \"" + words[0] + "\""));
  else if (!command->Takes(words.size() - 1))
    answer = Refused(command->Usage());
  else
    answer = command->run(server, words);
  const std::string_view text = answer.text;
  // Every answer text ends in a line end, so the note keeps the text up to its first one (for
  // status, only the first tank's line), and it is written whether the command was done or
  // refused.
  server.NoteCommand(Typed(words), text.substr(0, text.find('\n')));
  return answer;
}

}  // namespace kv::srv
