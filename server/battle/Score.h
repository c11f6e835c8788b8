#pragma once
// The score of each slot: its holder's career points (a person's are the registry's Pontos) and
// the hits given and taken since the holder took the slot, or since the round began in a match.
//
// A hit counts when a bullet from one slot's ten records lands on the tank of another slot while
// both slots are held and a person holds one of the tanks in play: the shooter's slot gains a
// point and a hit given, the other a hit taken. A tank's own bullets never count, and nothing
// counts while only computer-driven tanks play. So over all slots the hits given always equal
// those taken.
//
// A match (srvKV --match N --rounds K) is played in rounds: the hit that first brings a slot to N
// hits given wins the round for it, and the first slot to win K rounds wins the match. Hits count
// nothing for kRoundPauseMs after a round (kMatchPauseMs after a match); then the server starts
// the next round (new places for the tanks) and every slot's hits go back to 0; after a match,
// every slot's match figures go back to 0 too. Career points carry on throughout.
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

// A slot's figures over the match so far (since its holder took the slot, when that came later).
struct TMatchFigures {
  int rounds = 0;  // rounds won
  int given = 0;   // hits given and taken over the match's rounds
  int taken = 0;
  int gained = 0;  // career points gained
  bool operator==(const TMatchFigures&) const = default;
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
constexpr int kMinMatchRounds = 1, kMaxMatchRounds = 100, kDefaultMatchRounds = 3;
constexpr std::int64_t kRoundPauseMs = 3000;
// After a match: the players read its board meanwhile.
constexpr std::int64_t kMatchPauseMs = 10000;

class TScore {
 public:
  // matchHits: the hits that win a round (1..100), or 0 for endless play; matchRounds: the
  // rounds that win a match (1..100).
  explicit TScore(int matchHits = 0, int matchRounds = kDefaultMatchRounds)
      : matchHits_(matchHits), matchRounds_(matchRounds) {}

  int MatchHits() const { return matchHits_; }
  int MatchRounds() const { return matchRounds_; }
  bool InMatch() const { return matchHits_ > 0; }
  const TFigures& Figures(int n) const { return figures_[static_cast<std::size_t>(n)]; }
  const TMatchFigures& MatchFigures(int n) const { return match_[static_cast<std::size_t>(n)]; }

  // Slot n (1..4) has a new holder with these career points (bot: a computer-driven tank); its
  // hits and match figures (rounds won among them) start at 0.
  void TakeSlot(int n, int points, bool bot = false);
  bool Bot(int n) const { return bot_[static_cast<std::size_t>(n)]; }
  // Whether a person holds one of the tanks in play: only then does a hit count.
  bool Counting(const TBattle& battle) const;

  // Counts one tick's hits; the slots held are those present in battle. Returns bit n (1 << n)
  // for each slot whose figures changed. nowMs dates a round won by one of these hits.
  unsigned Count(const std::vector<THit>& hits, const TBattle& battle, std::int64_t nowMs);

  // The slot that won the round in the last Count, or 0; the slot whose round won the match too.
  int JustWon() const { return justWon_; }
  int JustWonMatch() const { return justWonMatch_; }
  // Whether a round is won and its pause not yet over: hits count nothing meanwhile.
  bool RoundOver() const { return winner_ != 0; }
  int Winner() const { return winner_; }
  // Whether that round also won the match (the pause is the match's).
  bool MatchOver() const { return matchWinner_ != 0; }
  int MatchWinner() const { return matchWinner_; }
  // Whether the pause after a won round is over at nowMs.
  bool RoundDue(std::int64_t nowMs) const {
    return winner_ != 0 && nowMs - wonAtMs_ >= (matchWinner_ != 0 ? kMatchPauseMs : kRoundPauseMs);
  }
  // The next round: every slot's hits back to 0 (the caller places the tanks anew); after a won
  // match, a new match from round 1 with every slot's match figures at 0. True for a new match.
  bool NewRound();
  // The round in play (or just won) in this match, from 1.
  int Round() const { return round_; }
  // The rounds of this match before the one that starts next (Match().round - 1): in a round's
  // pause the round just won counts.
  int Rounds() const { return Match().round - 1; }
  // Matches won since the start.
  int Matches() const { return matches_; }
  // The rounds slot n's holder has won in this match.
  int RoundsWon(int n) const { return MatchFigures(n).rounds; }
  void SetRoundsWon(int n, int rounds) { match_[static_cast<std::size_t>(n)].rounds = rounds; }

  // The held slot with the most hits given (the lowest slot on a tie), 0 when none has any.
  int Leader(const TBattle& battle) const;
  // The held slots in the match's order: the most rounds won first, then the lowest slot.
  std::vector<int> Standing(const TBattle& battle) const;

  // The match as it stands; a round won and still in its pause counts as over, so the next
  // start begins the round after it.
  TMatchState Match() const;
  // The match taken back after a restart: the round in play and each slot's rounds won. The
  // target is this server's own (state.target is not read); the round starts with no hits.
  void RestoreMatch(const TMatchState& state);

  // When the round now paused was won.
  std::int64_t WonAtMs() const { return wonAtMs_; }
  // The score set where a replay's keyframe found it.
  void Restore(int n, const TFigures& figures, bool bot = false) {
    figures_[static_cast<std::size_t>(n)] = figures;
    bot_[static_cast<std::size_t>(n)] = bot;
  }
  // The round where a replay's keyframe found it: the slot that won the round now paused (0: a
  // round in play) and when, the round in play or just won (from 1), the slot whose round won
  // the match too (0, or winner), and the matches won since the start.
  void RestoreRound(int winner, std::int64_t wonAtMs, int round, int matchWinner, int matches) {
    winner_ = winner;
    wonAtMs_ = wonAtMs;
    round_ = round;
    matchWinner_ = matchWinner;
    matches_ = matches;
    justWon_ = justWonMatch_ = 0;
  }
  // Slot n's figures over the match, where a replay's keyframe found them.
  void RestoreMatchFigures(int n, const TMatchFigures& figures) {
    match_[static_cast<std::size_t>(n)] = figures;
  }

 private:
  int matchHits_;
  int matchRounds_;
  std::array<TFigures, kSlots + 1> figures_{};     // [1..4]
  std::array<TMatchFigures, kSlots + 1> match_{};  // [1..4]
  std::array<bool, kSlots + 1> bot_{};             // [1..4]
  int winner_ = 0;
  int justWon_ = 0;
  int matchWinner_ = 0;
  int justWonMatch_ = 0;
  std::int64_t wonAtMs_ = 0;
  int round_ = 1;
  int matches_ = 0;
};

// A tick's messages of the score, in their order: "pts:" of each slot whose bit (1 << n) is in
// changed, in slot order; in a match, at a new round (newRound), "mst:" and every held slot's
// "msc:"; "rnd:" when the last Count won a round, then every held slot's "msc:", then "mch:" when
// it won the match. nick(n) names slot n's holder.
std::vector<std::string> ScoreMessages(const TScore& score, const TBattle& battle, unsigned changed,
                                       bool newRound,
                                       const std::function<std::string(int slot)>& nick);

// The words of the round's line, in one language: each a text with places in braces, filled
// once (a nickname that holds braces stays as it is).
struct TRoundWords {
  std::string_view endless;  // no rounds (a match of 0 hits)
  std::string_view heading;  // {round}, {goal} and {goalHits} (the word for that many hits)
  std::string_view hit, hits;
  std::string_view noHits;    // nobody has hit yet
  std::string_view leads;     // {who} and {hits} (a count and its word)
  std::string_view won;       // {who} and {hits}
  std::string_view next;      // after a won round's words, while the match goes on
  std::string_view noPerson;  // no person holds a tank: nothing counts
  std::string_view between;   // between the round's words and the match's
  std::string_view match;     // {goal} and {goalRounds}, then the standing
  std::string_view round, rounds;
  std::string_view standing;  // one slot's: {who} and {rounds} (a bare count)
  std::string_view matchWon;  // after the standing: {who}
};
// The srvKV window's, on screen (cp1252): "Rodada 2 (até 5 acertos): ana lidera com 3 acertos ·
// partida até 3 rodadas: ana 1, bob 0".
extern const TRoundWords kRoundWordsOnScreen;
// The operator's commands' and the console's: "round 2 (to 5 hits): "ana" leads with 3 hits;
// match to 3 rounds: "ana" 1, "bob" 0".
extern const TRoundWords kRoundWordsForOperator;

// The round in play (or just won) and who leads it (or won it), then the match's standing, in
// words; who(n) names slot n's holder as the words' reader sees it.
std::string RoundText(const TScore& score, const TBattle& battle, const TRoundWords& words,
                      const std::function<std::string(int slot)>& who);
// The match's part alone: "match to 3 rounds: "ana" 1, "bob" 0" (and who won it); "" in endless
// play.
std::string MatchText(const TScore& score, const TBattle& battle, const TRoundWords& words,
                      const std::function<std::string(int slot)>& who);

}  // namespace kv
