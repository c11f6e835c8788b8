/*
 * Writes the operator's console lines and keeps a flood of player events from becoming a flood of
 * lines. Each kind has a one-second window in windows_: Admit opens it on the first event, lets up
 * to linesPerSecond events through (none for dropped datagrams) and counts the rest with their
 * distinct senders. Close writes the summary once the window is a second old, either on the next
 * event of that kind or from Flush, and then resets it. Line puts the stamp in front and sends the
 * result to write or to standard error.
 */
#include "server/log/EventLog.h"

#include <cstdio>
#include <ctime>

#include "protocol/wire/Cp1252Table.h"

namespace kv {

namespace {

// Nicknames longer than this many bytes are cut and marked with three dots.
constexpr std::size_t kNickShown = 40;

// What a summary says of the events it counts: singular and plural.
struct TCounted {
  const char* one;
  const char* many;
};
// Indexed by TKind, so the order must match the enum; the dropped entry has no "more" because
// drops never get a line of their own.
constexpr std::array<TCounted, TEventLog::kKinds> kCounted = {{
    {"more registration", "more registrations"},
    {"more join", "more joins"},
    {"more seat change", "more seat changes"},
    {"more leave", "more leaves"},
    {"more player dropped for silence", "more players dropped for silence"},
    {"more log-in refused", "more log-ins refused"},
    {"datagram dropped", "datagrams dropped"},
    {"more chat line", "more chat lines"},
}};

std::string Address(std::string_view address) {
  return address.empty() ? std::string("(no address)") : std::string(address);
}

}  // namespace

std::string TEventLog::Stamp(std::int64_t epochMs) {
  // Milliseconds are truncated to whole seconds; e.g. 1500 ms and 1999 ms both stamp the same
  // second.
  const std::time_t t = static_cast<std::time_t>(epochMs / 1000);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string TEventLog::Shown(std::string_view nick) {
  // Lengths count cp1252 bytes, taken before the UTF-8 conversion, which may make the text longer.
  const bool cut = nick.size() > kNickShown;
  // Control bytes, and the five bytes cp1252 leaves unused (they would come out as C1 controls),
  // are shown as spaces: nothing in a nickname can move the operator's cursor.
  std::string bytes(nick.substr(0, kNickShown));
  for (char& c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
      c = ' ';
  }
  std::string text = Cp1252ToUtf8(bytes);
  if (cut) text += "...";
  return "\"" + text + "\"";
}

std::int64_t TEventLog::Now() const {
  return WallMs(clockMs);
}

void TEventLog::Line(std::int64_t now, const std::string& text) {
  const std::string line = Stamp(now) + " " + text;
  if (write) {
    write(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
}

void TEventLog::Close(TKind kind, std::int64_t now) {
  TWindow& w = windows_[kind];
  // A window whose events all got their own lines closes without writing anything.
  if (w.hidden > 0) {
    const TCounted& c = kCounted[kind];
    const std::size_t n = w.senders.size();
    // E.g. one hidden join from one address reads "1 more join in the last second, 1 sender".
    std::string text =
        std::to_string(w.hidden) + " " + (w.hidden == 1 ? c.one : c.many) + " in the last second, ";
    // The set stops growing at senderCap, so reaching it means further senders may have gone
    // uncounted.
    if (n >= senderCap) text += "more than ";
    text += std::to_string(n) + (n == 1 ? " sender" : " senders");
    Line(now, text);
  }
  w.open = false;
  w.shown = 0;
  w.hidden = 0;
  w.senders.clear();
}

bool TEventLog::Admit(TKind kind, std::string_view address, std::int64_t now) {
  TWindow& w = windows_[kind];
  // A window at least a second old is summarised before this event is counted, so the event opens
  // a fresh window; e.g. with start 10000, an event at 11000 closes it and opens one at 11000.
  if (w.open && now - w.start >= 1000) Close(kind, now);
  if (!w.open) {
    w.open = true;
    w.start = now;
  }
  // Dropped datagrams get a budget of zero, so every one is hidden and only counted.
  const int budget = kind == kDropped ? 0 : linesPerSecond;
  if (w.shown < budget) {
    ++w.shown;
    return true;
  }
  ++w.hidden;
  // The set is keyed by address (by nickname for chat) and stops at senderCap, so a flood from
  // many addresses cannot grow it without end.
  if (w.senders.size() < senderCap) w.senders.emplace(address);
  return false;
}

void TEventLog::Flush() {
  bool any = false;
  // The clock is read only when some window is open, which keeps frequent calls cheap.
  for (const TWindow& w : windows_) any = any || w.open;
  if (!any) return;
  const std::int64_t now = Now();
  for (int k = 0; k < kKinds; ++k) {
    const TWindow& w = windows_[k];
    if (w.open && now - w.start >= 1000) Close(static_cast<TKind>(k), now);
  }
}

void TEventLog::Started(std::string_view ownAddress, int port, std::string_view folder) {
  Line(Now(), "srvKV listening on UDP port " + std::to_string(port) +
                  " of every address (own address " + Address(ownAddress) + "), files in " +
                  std::string(folder));
}

void TEventLog::RoundWon(int round, std::string_view nick, int slot, int hits,
                         std::string_view match) {
  Line(Now(), "round " + std::to_string(round) + " won by " + Shown(nick) + " in tank " +
                  std::to_string(slot) + " with " + std::to_string(hits) + " hits; " +
                  std::string(match));
}

void TEventLog::MatchWon(int number, std::string_view nick, int slot, int rounds, int nextSeconds) {
  Line(Now(), "match " + std::to_string(number) + " won by " + Shown(nick) + " in tank " +
                  std::to_string(slot) + " with " + std::to_string(rounds) +
                  (rounds == 1 ? " round" : " rounds") + "; a new match in " +
                  std::to_string(nextSeconds) + " s");
}

void TEventLog::Registered(std::string_view nick, std::string_view address) {
  const std::int64_t now = Now();
  if (Admit(kRegistered, address, now))
    Line(now, "registered " + Shown(nick) + " from " + Address(address));
}

void TEventLog::Joined(std::string_view nick, int gameNumber, std::string_view address) {
  const std::int64_t now = Now();
  if (!Admit(kJoined, address, now)) return;
  // Numbers 1..4 name a tank and 5 on name the line, so 7 reads as place 3.
  const std::string where = gameNumber <= 4
                                ? "joined tank " + std::to_string(gameNumber)
                                : "joined the line, place " + std::to_string(gameNumber - 4) + ",";
  Line(now, Shown(nick) + " " + where + " from " + Address(address));
}

void TEventLog::Promoted(std::string_view nick, int slot, std::string_view address) {
  const std::int64_t now = Now();
  if (Admit(kSeated, address, now))
    Line(now, Shown(nick) + " moved from the line into tank " + std::to_string(slot) + " at " +
                  Address(address));
}

void TEventLog::TookOver(std::string_view nick, int slot, std::string_view botNick,
                         std::string_view address) {
  const std::int64_t now = Now();
  if (Admit(kSeated, address, now))
    Line(now, Shown(nick) + " took tank " + std::to_string(slot) + " from " + Shown(botNick) +
                  " from " + Address(address));
}

void TEventLog::Command(std::string_view command, std::string_view answer) {
  Line(Now(), "operator: " + std::string(command) + ": " + std::string(answer));
}

void TEventLog::Left(std::string_view nick, std::string_view address) {
  const std::int64_t now = Now();
  if (Admit(kLeft, address, now)) Line(now, Shown(nick) + " left from " + Address(address));
}

void TEventLog::TakenOver(std::string_view nick, int gameNumber, std::string_view oldAddress,
                          std::string_view newAddress) {
  const std::int64_t now = Now();
  // A takeover counts against the joins' budget and is keyed by the new address.
  if (!Admit(kJoined, newAddress, now)) return;
  const std::string what = gameNumber <= 4
                               ? "tank " + std::to_string(gameNumber)
                               : "place " + std::to_string(gameNumber - 4) + " in the line";
  Line(now, Shown(nick) + " took over " + what + " at " + Address(newAddress) + " from " +
                Address(oldAddress));
}

void TEventLog::Chat(std::string_view nick, std::string_view text) {
  const std::int64_t now = Now();
  // No address is given, so the nickname serves as the key and the summary's senders are distinct
  // nicknames.
  if (Admit(kChat, nick, now)) Line(now, Shown(nick) + " says: " + Cp1252ToUtf8(text));
}

void TEventLog::Silent(std::string_view nick, std::string_view address) {
  const std::int64_t now = Now();
  if (Admit(kSilent, address, now))
    Line(now, Shown(nick) + " dropped: no answer to the ping at " + Address(address));
}

void TEventLog::Refused(std::string_view nick, std::string_view address, std::string_view reason) {
  const std::int64_t now = Now();
  if (Admit(kRefused, address, now))
    Line(now, "log-in refused for " + Shown(nick) + " from " + Address(address) + ": " +
                  std::string(reason));
}

void TEventLog::DatagramDropped(std::string_view address) {
  Admit(kDropped, address, Now());
}

void TEventLog::Saved(std::size_t players, std::int64_t ms) {
  Line(Now(), "cadastro.txt saved: " + std::to_string(players) + " players, " + std::to_string(ms) +
                  " ms");
}

void TEventLog::BotsInPlay(int count) {
  Line(Now(), "computer-driven tanks in play: " + std::to_string(count));
}

void TEventLog::Stopping() {
  const std::int64_t now = Now();
  // Open windows are summarised now whatever their age, so the last second's counts still reach
  // the console at shutdown.
  for (int k = 0; k < kKinds; ++k)
    if (windows_[k].open) Close(static_cast<TKind>(k), now);
  Line(now, "srvKV stopping: writing mapa.tbl and cadastro.txt");
}

}  // namespace kv
