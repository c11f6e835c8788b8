/*
 * Runs the operator's control commands on the server and carries them over a Unix stream socket.
 * On the server's side, TControlChannel::Open binds and listens at a path, and Serve reads each
 * connection's NUL-separated request, hands the words to the run_ callback and writes back a '0'
 * or '1' byte followed by the answer text before it disconnects. RunControlCommand sends words
 * through Run, which checks them against the command table and calls the helpers that format the
 * status, the top list and the bans; it then logs the typed line with the answer's first line.
 * SendControlCommand is the sending side: it checks the command, builds the same request, waits up
 * to ten seconds for each part of the answer and turns it into an exit status.
 */
#include "server/app/Control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "protocol/text/Cp1252.h"
#include "protocol/wire/Wire.h"
#include "server/Server.h"
#include "server/app/ControlCommands.h"
#include "server/base/LookAlikes.h"
#include "server/base/Text.h"

namespace kv::srv {

namespace {

// The cap holds on both ends: Serve aborts a connection whose pending bytes exceed it, and the
// sender refuses to send a longer request. For example, "2\0kick\0ana\0" takes 11 bytes.
constexpr int kMaxRequestBytes = 4096;
constexpr int kMaxTop = 1000;
constexpr int kMaxBanMinutes = 1000000;

// A word as typed (UTF-8) in the registry's bytes (cp1252).
std::string Cp1252(const std::string& utf8) {
  // The conversion goes through QString, so a character that takes several UTF-8 bytes comes out
  // as the registry's single cp1252 byte.
  return ToCp1252(QString::fromUtf8(utf8));
}

// What the registry could hold as a nickname: no comma, no control byte.
bool NickLike(std::string_view nick) {
  // An empty word fails, and so does "a,b", because it holds a comma.
  return !nick.empty() && std::none_of(nick.begin(), nick.end(), [](char c) {
    return c == ',' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

// A registry cell's number; a damaged one counts as 0.
int Points(std::string_view cell) {
  int v = 0;
  // The range stops one above INT_MIN, so Top can negate any value that comes back without
  // overflowing.
  TakeNumber(cell, -2147483647, 2147483647, v);
  return v;
}

std::string PointsText(int points) {
  // The unit follows the count: 1 gives "1 point", and 0 or 2 gives "0 points" or "2 points".
  return std::to_string(points) + (points == 1 ? " point" : " points");
}

TAnswer Done(std::string text) {
  // Done and Refused append the newline, so every answer ends with "\n" as TAnswer expects. This
  // is why callers strip the last newline from a multi-line text before they pass it in.
  return {true, std::move(text) + "\n"};
}
TAnswer Refused(std::string text) {
  return {false, std::move(text) + "\n"};
}

std::string Until(std::int64_t untilSec) {
  // An untilSec of 0 is a ban for good. Stamp takes milliseconds, so the seconds are multiplied by
  // 1000.
  return untilSec == 0 ? "for good" : "until " + TEventLog::Stamp(untilSec * 1000);
}

// "round 2 (to 5 hits): "ana" leads with 3 hits", or the like; endless play has no rounds.
std::string Round(TServer& server) {
  const TScore& score = server.Score();
  // A MatchHits of 0 means no round has a goal, so there is no round number or leader to show.
  if (score.MatchHits() == 0) return "round: none, endless play";
  const int goal = score.MatchHits();
  // While a round is being played its number is the count of finished rounds plus one; once a
  // round is over, the round just finished is shown. With Rounds() at 1 and play going on, the
  // text reads "round 2".
  std::string text = "round " + std::to_string(score.Rounds() + (score.RoundOver() ? 0 : 1)) +
                     " (to " + std::to_string(goal) + (goal == 1 ? " hit): " : " hits): ");
  // A finished round names its winner, and a running one names the current leader; 0 means nobody
  // has scored.
  const int leader = score.RoundOver() ? score.Winner() : score.Leader(server.Battle());
  if (leader == 0) return text + "no hits yet";
  const std::string who = TEventLog::Shown(server.Seating().Seat(leader).nick);
  const int given = score.Figures(leader).given;
  const std::string hits = std::to_string(given) + (given == 1 ? " hit" : " hits");
  return text + (score.RoundOver() ? "won by " + who + " with " + hits + ", the next one soon"
                                   : who + " leads with " + hits);
}

std::string Status(TServer& server) {
  const TRegistry& cad = server.Cad();
  const TSeating& seating = server.Seating();
  std::string text;
  // Tanks are numbered from 1 to kSlots. Whether a tank is free comes from the battle, not from
  // the seat.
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
  // Online players whose game number is above kSlots are waiting. Sorting by game number gives the
  // waiting order, and the first of them is listed as "1.".
  std::vector<std::pair<int, int>> line;  // (game number, row)
  for (int row : cad.OnlineRows())
    if (cad.Jg(row) > kSlots) line.emplace_back(cad.Jg(row), row);
  std::sort(line.begin(), line.end());
  text += "line:";
  if (line.empty()) text += " nobody";
  for (std::size_t i = 0; i < line.size(); ++i)
    text += (i ? ", " : " ") + std::to_string(i + 1) + ". " +
            TEventLog::Shown(cad.Nick(line[i].second));
  // This count takes every online row, whether seated or waiting.
  text += "\nonline: " + std::to_string(cad.OnlineRows().size()) + "\n";
  text += "computer-driven tanks: " + std::to_string(seating.BotsInPlay()) + " in play, " +
          std::to_string(seating.BotTarget()) + " wanted, level " +
          std::to_string(server.BotLevel()) + "\n";
  text += Round(server) + "\n";
  return text;
}

std::string Top(TServer& server, int count) {
  const TRegistry& cad = server.Cad();
  // The pairs sort in ascending order, so negating the points puts the most points first. Ties go
  // to the lower row.
  std::vector<std::pair<int, int>> best;  // (-points, row): the most points first, then the oldest
  // Row 0 is skipped, as elsewhere, where a row of 0 means no player.
  for (int row = 1; row < cad.RowCount(); ++row)
    best.emplace_back(-Points(cad.Player(row).pontos), row);
  // The end is clamped to the number of rows, so asking for 10 with 3 registered players lists 3.
  const auto end = best.begin() + std::min<std::ptrdiff_t>(count, std::ssize(best));
  // Only the first count entries are put in order; the rest stay unsorted.
  std::partial_sort(best.begin(), end, best.end());
  std::string text;
  for (auto it = best.begin(); it != end; ++it)
    text += std::to_string(it - best.begin() + 1) + ". " + TEventLog::Shown(cad.Nick(it->second)) +
            " " + PointsText(-it->first) + "\n";
  return text.empty() ? "nobody registered yet\n" : text;
}

TAnswer Run(TServer& server, const std::vector<std::string>& words) {
  // With no words at all, command stays null and the answer is a plain "unknown command".
  const TControlCommand* command = words.empty() ? nullptr : FindControlCommand(words[0]);
  if (!command) return Refused("unknown command" + (words.empty() ? "" : " \"" + words[0] + "\""));
  // The argument count leaves out the command's own name. A maxArgs of -1 means there is no upper
  // limit.
  const int args = static_cast<int>(words.size()) - 1;
  if (args < command->minArgs || (command->maxArgs >= 0 && args > command->maxArgs))
    return Refused("usage: srvKV ctl " + std::string(command->name) +
                   (command->args.empty() ? "" : " ") + std::string(command->args));
  const std::string_view name = command->name;
  // The first argument is converted to registry bytes, or left empty when there is none. bots and
  // bot-level read words[1] themselves instead.
  const std::string nick = args > 0 ? Cp1252(words[1]) : "";
  int n = 0;
  if (name == "status") {
    const std::string text = Status(server);
    // Status ends with "\n" and Done adds one more, so one is cut off here.
    return Done(text.substr(0, text.size() - 1));
  }
  if (name == "kick") {
    // Kick gives false both for an unknown nickname and for one that is registered but not online.
    if (!server.Kick(nick)) return Refused(TEventLog::Shown(nick) + " is not online");
    return Done("kicked " + TEventLog::Shown(nick));
  }
  if (name == "ban") {
    if (!NickLike(nick)) return Refused(TEventLog::Shown(nick) + " is no nickname");
    // Without MINUTES, n stays 0, and Ban turns a 0 into an until of 0, a ban for good.
    if (args == 2 && !TakeNumber(words[2], 1, kMaxBanMinutes, n))
      return Refused("MINUTES is a number from 1 to " + std::to_string(kMaxBanMinutes) +
                     ", not \"" + words[2] + "\"");
    // Whether the player is online is read before Ban, because Ban signs the player off; the
    // answer uses it to add ", kicked".
    const bool online = server.Cad().FindNick(UpperAscii(nick)) != 0 &&
                        server.Cad().Online(server.Cad().FindNick(UpperAscii(nick)));
    // Ban signs the player off before it writes the file. If the write throws, the ban is already
    // in force in memory, which is what the refusal text tells the operator.
    try {
      server.Ban(nick, n);
    } catch (const std::exception& e) {
      return Refused("banned " + TEventLog::Shown(nick) +
                     " until the server stops, but bans.txt was not written: " + e.what());
    }
    // The ban is looked up by its folded form, because the list matches nicknames by how they look
    // on screen. If no ban is found, the answer falls back to "for good".
    const std::vector<TBan> bans = server.BanList();
    // The ban it made or renewed: the same nickname as it reads on a screen.
    const std::string folded = FoldForLookAlikes(nick);
    const auto it =
        std::find_if(bans.begin(), bans.end(), [&](const TBan& b) { return b.folded == folded; });
    return Done("banned " + TEventLog::Shown(nick) + " " +
                Until(it == bans.end() ? 0 : it->untilSec) + (online ? ", kicked" : ""));
  }
  if (name == "unban") {
    try {
      // Unban returns false when there is no such ban. A throw means the ban was lifted but the
      // file was not written, which is why that refusal still reads "unbanned".
      if (!server.Unban(nick)) return Refused(TEventLog::Shown(nick) + " is not banned");
    } catch (const std::exception& e) {
      return Refused("unbanned " + TEventLog::Shown(nick) +
                     ", but bans.txt was not written: " + e.what());
    }
    return Done("unbanned " + TEventLog::Shown(nick));
  }
  if (name == "bans") {
    std::string text;
    for (const TBan& b : server.BanList())
      text += TEventLog::Shown(b.nick) + " " + Until(b.untilSec) + "\n";
    // The last newline is cut because Done adds one back.
    return Done(text.empty() ? "no bans" : text.substr(0, text.size() - 1));
  }
  if (name == "bots") {
    // words[1] is always there, because the table's minArgs of 1 has already been checked.
    if (!TakeNumber(words[1], 0, kSlots, n))
      return Refused("N is a number from 0 to " + std::to_string(kSlots) + ", not \"" + words[1] +
                     "\"");
    server.SetBots(n);
    // The number wanted and the number in play are both reported, because they can differ after
    // SetBots.
    return Done("computer-driven tanks: " + std::to_string(n) + " wanted, " +
                std::to_string(server.Seating().BotsInPlay()) + " in play");
  }
  if (name == "bot-level") {
    if (!TakeNumber(words[1], kMinBotLevel, kMaxBotLevel, n))
      return Refused("L is a number from " + std::to_string(kMinBotLevel) + " to " +
                     std::to_string(kMaxBotLevel) + ", not \"" + words[1] + "\"");
    server.SetBotLevel(n);
    return Done("computer-driven tanks at level " + std::to_string(n));
  }
  if (name == "say") {
    std::string text;
    // All the words after the command are joined with single spaces. A message typed as several
    // shell words comes back as one line.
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
  if (name == "save") {
    // The command is refused when the registry could not be read when the server started. The
    // player count in the answer leaves out row 0.
    if (!server.RegistryLoaded()) return Refused("cadastro.txt could not be read at start");
    server.SaveSoon();
    return Done("saving cadastro.txt (" + std::to_string(server.Cad().RowCount() - 1) +
                " players)");
  }
  if (name == "top") {
    // The default is 10, and it is replaced only when N is given.
    n = 10;
    if (args == 1 && !TakeNumber(words[1], 1, kMaxTop, n))
      return Refused("N is a number from 1 to " + std::to_string(kMaxTop) + ", not \"" + words[1] +
                     "\"");
    const std::string text = Top(server, n);
    return Done(text.substr(0, text.size() - 1));
  }
  // This is reached only by a command that is in the table but has no branch above.
  return Refused("unknown command \"" + words[0] + "\"");
}

// Control bytes in what the operator typed become spaces on the console.
std::string Typed(const std::vector<std::string>& words) {
  // The words are joined with single spaces, so the log shows the command as it was typed.
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

}  // namespace

TAnswer RunControlCommand(TServer& server, const std::vector<std::string>& words) {
  // Only the answer's first line goes to the log. When the text has no newline, find returns npos
  // and substr keeps all of it.
  TAnswer answer = Run(server, words);
  const std::string_view text = answer.text;
  server.NoteCommand(Typed(words), text.substr(0, text.find('\n')));
  return answer;
}

// ---- the server's end ----

TControlChannel::~TControlChannel() {
  // The server is closed first. The path is then unlinked only while it still has the inode this
  // channel created, so a socket that another server has bound there since is left alone. An
  // inode_ of 0 means Open never succeeded.
  server_.close();
  struct stat st {};
  if (inode_ != 0 && ::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_)
    ::unlink(path_.c_str());
}

TControlChannel::TOpen TControlChannel::Open(const std::string& path, std::string& error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path has to hold the path and its NUL, so a path of the same length as the array is
  // already too long.
  if (path.size() >= sizeof addr.sun_path) {
    error = path + ": the path is too long for a socket";
    return kFailed;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return kFailed;
  }
  struct stat st {};
  // lstat does not follow symlinks, so a link or a file at the path is refused and never unlinked.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      ::close(fd);
      error = path + ": there is something else than a socket there";
      return kFailed;
    }
    // A successful connect means another server is listening there, so the answer is kBusy. A
    // failed connect means the socket is stale, and it is unlinked so that bind can work.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      ::close(fd);
      return kBusy;
    }
    ::unlink(path.c_str());  // stale: its server is gone
  }
  // Created with mode 0600 from the start: a umask, since a socket takes no mode of its own.
  const mode_t old = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int bindErr = errno;
  ::umask(old);
  // The backlog is 8. The second lstat records the inode of the new socket, which the destructor
  // checks.
  if (bound != 0 || ::listen(fd, 8) != 0 || ::lstat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(bound != 0 ? bindErr : errno);
    ::close(fd);
    return kFailed;
  }
  // QLocalServer takes over the descriptor that is already listening. If it fails, the descriptor
  // is closed and the new socket is unlinked.
  if (!server_.listen(fd)) {
    error = path + ": " + server_.errorString().toStdString();
    ::close(fd);
    ::unlink(path.c_str());
    return kFailed;
  }
  // path_ and inode_ are set only on success, which is what the destructor relies on.
  path_ = path;
  inode_ = st.st_ino;
  // Each signal drains every pending connection, so connections that arrive together are all
  // served.
  QObject::connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) Serve(socket);
  });
  return kOpened;
}

void TControlChannel::Serve(QLocalSocket* socket) {
  // The socket deletes itself once it is disconnected.
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
    // peek leaves the bytes buffered, so each readyRead parses the whole request again from the
    // start until it is complete. Asking for one byte over the cap is enough to detect a request
    // that is too long.
    const QByteArray got = socket->peek(kMaxRequestBytes + 1);
    if (got.size() > kMaxRequestBytes) {
      socket->abort();
      return;
    }
    // The count, then that many words: each ends with NUL.
    std::vector<std::string> fields;
    qsizetype start = 0;
    for (qsizetype i = 0; i < got.size(); ++i) {
      // A field ends at each NUL. Bytes after the last NUL are not a field yet.
      if (got[i] != '\0') continue;
      fields.emplace_back(got.constData() + start, static_cast<std::size_t>(i - start));
      start = i + 1;
    }
    int count = 0;
    if (fields.empty()) return;
    // The count must be a number from 0 to 100; anything else aborts the connection.
    if (!TakeNumber(fields[0], 0, 100, count)) {
      socket->abort();
      return;
    }
    // For "2\0kick\0an", fields holds "2" and "kick", which is fewer than 3, so the server waits
    // for more bytes.
    if (static_cast<int>(fields.size()) < count + 1) return;  // more to come
    // Now that the request is complete, its buffered bytes are discarded.
    socket->readAll();
    const std::vector<std::string> words(fields.begin() + 1, fields.begin() + 1 + count);
    const TAnswer answer = run_(words);
    // The status byte goes first, then the text. The sender reads both until the connection
    // closes.
    socket->write(answer.done ? "0" : "1");
    socket->write(answer.text.data(), static_cast<qint64>(answer.text.size()));
    socket->disconnectFromServer();
  });
}

// ---- the program's end ----

int SendControlCommand(const std::string& path, const std::vector<std::string>& words) {
  // A bad name or a wrong number of arguments ends with status 2 before any socket is opened.
  const TControlCommand* command = words.empty() ? nullptr : FindControlCommand(words[0]);
  if (!command) {
    std::fprintf(
        stderr, "srvKV ctl: %s; the commands:",
        words.empty() ? "which command?" : ("unknown command \"" + words[0] + "\"").c_str());
    for (const TControlCommand& c : kControlCommands)
      std::fprintf(stderr, " %.*s", static_cast<int>(c.name.size()), c.name.data());
    std::fputs("\n", stderr);
    return 2;
  }
  const int args = static_cast<int>(words.size()) - 1;
  if (args < command->minArgs || (command->maxArgs >= 0 && args > command->maxArgs)) {
    std::fprintf(stderr, "usage: srvKV ctl %.*s%s%.*s\n", static_cast<int>(command->name.size()),
                 command->name.data(), command->args.empty() ? "" : " ",
                 static_cast<int>(command->args.size()), command->args.data());
    return 2;
  }
  // The count includes the command's name: "kick ana" is sent as "2\0kick\0ana\0".
  std::string request = std::to_string(words.size()) + '\0';
  for (const std::string& w : words) request += w + '\0';
  if (request.size() > static_cast<std::size_t>(kMaxRequestBytes)) {
    std::fputs("srvKV ctl: the command is too long\n", stderr);
    return 2;
  }

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The socket is created before the path is checked, so the descriptor is closed here whenever it
  // was opened.
  if (path.size() >= sizeof addr.sun_path || fd < 0) {
    std::fprintf(stderr, "srvKV ctl: cannot reach %s\n", path.c_str());
    if (fd >= 0) ::close(fd);
    return 1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    // ENOENT means there is no socket file, and ECONNREFUSED means a stale socket with nobody
    // listening; both mean no server.
    if (err == ENOENT || err == ECONNREFUSED) {
      std::fputs("srvKV ctl: no server running here\n", stderr);
    } else {
      std::fprintf(stderr, "srvKV ctl: %s: %s\n", path.c_str(), std::strerror(err));
    }
    return 1;
  }
  std::string answer;
  // MSG_NOSIGNAL makes a peer that has gone away show up as a short send instead of a SIGPIPE.
  bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size());
  // A busy server answers between two ticks; ten seconds is a server that no longer does.
  while (ok) {
    pollfd p{fd, POLLIN, 0};
    // A timeout gives 0 and an error gives -1; both mark the answer as missing.
    if (::poll(&p, 1, 10000) != 1) {
      ok = false;
      break;
    }
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) ok = false;
    // A read of 0 is the server closing the connection, which ends the answer.
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // The first byte must be a status byte; anything else, or nothing, counts as no answer.
  if (!ok || answer.empty() || (answer[0] != '0' && answer[0] != '1')) {
    std::fputs("srvKV ctl: the server did not answer\n", stderr);
    return 1;
  }
  // The text after the status byte goes to standard output when the command was done and to
  // standard error when it was refused.
  std::fputs(answer.c_str() + 1, answer[0] == '0' ? stdout : stderr);
  return answer[0] == '0' ? 0 : 1;
}

}  // namespace kv::srv
