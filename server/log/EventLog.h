#pragma once
// The operator's console: one line on standard error per event, opening with the local date and
// time, e.g.
//
//   2026-12-13 20:16:41 "ana" joined tank 2 from 127.0.0.2
//
// Passwords and their hashes never reach a line. Nicknames are shown as text (cp1252 to UTF-8,
// control bytes as spaces, long ones cut). A flood must not turn into a flood of lines that the
// tick waits on: each kind of player event writes at most linesPerSecond lines a second, and what
// goes past that is counted and summarised once the second is over ("312 datagrams dropped in the
// last second, 41 senders"). Dropped datagrams are only ever summarised.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "protocol/wire/Clock.h"

namespace kv {

class TEventLog {
 public:
  // kSeated: a player of the line promoted, or one taking a computer-driven tank's slot; they
  // have their own budget so that a second of many joins still tells who plays now.
  enum TKind { kRegistered, kJoined, kSeated, kLeft, kSilent, kRefused, kDropped, kChat, kKinds };

  // Where a line goes, without its newline; null: standard error.
  std::function<void(const std::string&)> write;
  // Milliseconds since the epoch; null: the system clock.
  TClock clockMs;
  // Lines per kind and second before the rest are only counted (datagram drops: none).
  int linesPerSecond = 5;
  // Different senders counted per summary; beyond it the summary says "more than".
  std::size_t senderCap = 4096;

  void Started(std::string_view ownAddress, int port, std::string_view folder);
  void Registered(std::string_view nick, std::string_view address);
  // gameNumber 1..4 is a tank, 5 and up the line (5 the head).
  void Joined(std::string_view nick, int gameNumber, std::string_view address);
  // A player of the line given tank slot (1..4).
  void Promoted(std::string_view nick, int slot, std::string_view address);
  // A player who found every tank taken and took slot from the computer-driven tank botNick.
  void TookOver(std::string_view nick, int slot, std::string_view botNick,
                std::string_view address);
  void Left(std::string_view nick, std::string_view address);
  // A seated or waiting player logged in from a new address and took the seat over from the old.
  void TakenOver(std::string_view nick, int gameNumber, std::string_view oldAddress,
                 std::string_view newAddress);
  // A chat line relayed to the players online (text already cleaned).
  void Chat(std::string_view nick, std::string_view text);
  // No answer to the last ping.
  void Silent(std::string_view nick, std::string_view address);
  void Refused(std::string_view nick, std::string_view address, std::string_view reason);
  void DatagramDropped(std::string_view address);
  void Saved(std::size_t players, std::int64_t ms);
  // How many computer-driven tanks play now (said when the count changes).
  void BotsInPlay(int count);
  // A match's round: its number (from 1), the winner and the hits that won it, and where the
  // match stands after it (match, in the operator's words).
  void RoundWon(int round, std::string_view nick, int slot, int hits, std::string_view match);
  // A match won: its number since the start (from 1), the winner and the rounds that won it; the
  // next begins in nextSeconds.
  void MatchWon(int number, std::string_view nick, int slot, int rounds, int nextSeconds);
  void Stopping();
  // An operator's command (srvKV ctl, the window's menu) and its answer's first line: always
  // written, since only the operator makes them.
  void Command(std::string_view command, std::string_view answer);
  // The clock's time now.
  std::int64_t Now() const;
  // Any other line for the operator, at once (the text is ours: bytes from outside go through
  // Shown first).
  void Note(const std::string& text) { Line(Now(), text); }
  // Writes the summaries of seconds that are over. Cheap when there are none: call it often.
  void Flush();

  // "YYYY-MM-DD HH:MM:SS" in local time.
  static std::string Stamp(std::int64_t epochMs);
  // A nickname as a line shows it, in double quotes.
  static std::string Shown(std::string_view nick);

 private:
  struct TWindow {
    std::int64_t start = 0;
    bool open = false;
    int shown = 0;
    std::uint64_t hidden = 0;
    std::unordered_set<std::string> senders;
  };

  void Line(std::int64_t now, const std::string& text);
  // Whether this event of kind gets its own line; otherwise it is counted for the summary.
  bool Admit(TKind kind, std::string_view address, std::int64_t now);
  void Close(TKind kind, std::int64_t now);

  std::array<TWindow, kKinds> windows_{};
};

}  // namespace kv
