#pragma once
// The score of each slot: its holder's career points (a person's are the registry's Pontos) and
// the hits given and taken since the holder took the slot, or since the round began in a match.
//
// A hit counts when a bullet from one slot's ten records lands on the tank of another slot while
// both slots are held: the shooter's slot gains a point and a hit given, the other a hit taken.
// A tank's own bullets never count. So over all slots the hits given always equal those taken.
//
// A match (srvKV --match N) is played in rounds: the hit that first brings a slot to N hits given
// wins the round for it. Hits count nothing for kRoundPauseMs after that; then the server starts
// the next round (new places for the tanks) and every slot's hits go back to 0. Career points
// carry on from round to round.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/wire/GameRules.h"
#include "server/battle/Battle.h"

namespace kv {

struct TFigures {
  int points = 0;
  int given = 0;
  int taken = 0;
  bool operator==(const TFigures&) const = default;
};

// Where a match stands, as the seats' file keeps it across a restart: the round in play (1 the
// first), the hits that win a round (0: endless play) and the rounds each slot has won.
struct TMatchState {
  int round = 1;
  int target = 0;
  std::array<int, kSlots + 1> roundsWon{};  // [1..4]; [0] unused
  bool operator==(const TMatchState&) const = default;
};

constexpr int kMinMatchHits = 1, kMaxMatchHits = 100;
constexpr std::int64_t kRoundPauseMs = 3000;

class TScore {
 public:
  // matchHits: the hits that win a round (1..100), or 0 for endless play.
  explicit TScore(int matchHits = 0) : matchHits_(matchHits) {}

  int MatchHits() const { return matchHits_; }
  const TFigures& Figures(int n) const { return figures_[static_cast<std::size_t>(n)]; }

  // Slot n (1..4) has a new holder with these career points; its hits and rounds won start at 0.
  void TakeSlot(int n, int points);

  // Counts one tick's hits; the slots held are those present in battle. Returns bit n (1 << n)
  // for each slot whose figures changed. nowMs dates a round won by one of these hits.
  unsigned Count(const std::vector<THit>& hits, const TBattle& battle, std::int64_t nowMs);

  // The slot that won the round in the last Count, or 0.
  int JustWon() const { return justWon_; }
  // Whether a round is won and its pause not yet over: hits count nothing meanwhile.
  bool RoundOver() const { return winner_ != 0; }
  int Winner() const { return winner_; }
  // Whether the pause after a won round is over at nowMs.
  bool RoundDue(std::int64_t nowMs) const {
    return winner_ != 0 && nowMs - wonAtMs_ >= kRoundPauseMs;
  }
  // The next round: every slot's hits back to 0 (the caller places the tanks anew).
  void NewRound();
  // Rounds won so far.
  int Rounds() const { return rounds_; }

  // The held slot with the most hits given (the lowest slot on a tie), 0 when none has any.
  int Leader(const TBattle& battle) const;

  // The rounds slot n's holder has won in this match.
  int RoundsWon(int n) const { return roundsWon_[static_cast<std::size_t>(n)]; }
  void SetRoundsWon(int n, int rounds) { roundsWon_[static_cast<std::size_t>(n)] = rounds; }
  // The match as it stands; a round won and still in its pause counts as over, so the next
  // start begins the round after it.
  TMatchState Match() const;
  // The match taken back after a restart: the round in play and each slot's rounds won. The
  // target is this server's own (state.target is not read); the round starts with no hits.
  void RestoreMatch(const TMatchState& state);
  // When the round now paused was won.
  std::int64_t WonAtMs() const { return wonAtMs_; }
  // The score set where a replay's keyframe found it.
  void Restore(int n, const TFigures& figures) { figures_[static_cast<std::size_t>(n)] = figures; }
  void RestoreRound(int winner, std::int64_t wonAtMs, int rounds) {
    winner_ = winner;
    wonAtMs_ = wonAtMs;
    rounds_ = rounds;
    justWon_ = 0;
  }

 private:
  int matchHits_;
  std::array<TFigures, kSlots + 1> figures_{};  // [1..4]
  int winner_ = 0;
  int justWon_ = 0;
  std::int64_t wonAtMs_ = 0;
  int rounds_ = 0;
  std::array<int, kSlots + 1> roundsWon_{};  // [1..4]
};

// A tick's messages of the score, in their order: "pts:" of each slot whose bit (1 << n) is in
// changed, in slot order, then "rnd:" when the last Count won a round. nick(n) names slot n's
// holder.
std::vector<std::string> ScoreMessages(const TScore& score, unsigned changed,
                                       const std::function<std::string(int slot)>& nick);

// The words of the round's line, in one language: each a text with places in braces, filled
// once (a nickname that holds braces stays as it is).
struct TRoundWords {
  std::string_view endless;  // no rounds (a match of 0 hits)
  std::string_view heading;  // {round}, {goal} and {goalHits} (the word for that many hits)
  std::string_view hit, hits;
  std::string_view noHits;  // nobody has hit yet
  std::string_view leads;   // {who} and {hits} (a count and its word)
  std::string_view won;     // {who} and {hits}
};
// The srvKV window's, on screen (cp1252): "Rodada 2 (até 5 acertos): ana lidera com 3 acertos".
extern const TRoundWords kRoundWordsOnScreen;
// The operator's commands': "round 2 (to 5 hits): "ana" leads with 3 hits".
extern const TRoundWords kRoundWordsForOperator;

// The round in play (or just won) and who leads it (or won it), in words; who(n) names slot n's
// holder as the words' reader sees it.
std::string RoundText(const TScore& score, const TBattle& battle, const TRoundWords& words,
                      const std::function<std::string(int slot)>& who);

}  // namespace kv
