/*
 * Keeps each slot's career points and its current round's hits given and taken, and turns a tick's
 * hits into those figures. Count reads the hits a tick left behind and returns a bit mask of the
 * slots it changed. ScoreMessages turns that mask into messages. JustWon reports a winner only
 * until the next Count. The round stays over, ignoring further hits, until NewRound clears it.
 * RoundText and Fill build the round's status line from one of two word sets.
 */
#include "server/battle/Score.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

#include "protocol/wire/Wire.h"

namespace kv {

// A slot taken over starts with the points it brings and no hits or rounds won.
void TScore::TakeSlot(int n, int points) {
  figures_[static_cast<std::size_t>(n)] = TFigures{points, 0, 0};
  roundsWon_[static_cast<std::size_t>(n)] = 0;
}

// The round reported is the one under way, the count of finished rounds plus one; RestoreMatch
// undoes that, so round 3 gives back two finished rounds, and a round of 0 or less gives none.
TMatchState TScore::Match() const {
  TMatchState state;
  state.round = rounds_ + 1;
  state.target = matchHits_;
  state.roundsWon = roundsWon_;
  return state;
}

void TScore::RestoreMatch(const TMatchState& state) {
  rounds_ = state.round > 0 ? state.round - 1 : 0;
  roundsWon_ = state.roundsWon;
  // Slot 0 belongs to no tank, so it stays zero whatever the saved state holds.
  roundsWon_[0] = 0;
  // Only the round number and the rounds won come back; the round's given and taken counts start
  // from zero and no winner is set.
  for (TFigures& f : figures_) f.given = f.taken = 0;
  winner_ = justWon_ = 0;
}

unsigned TScore::Count(const std::vector<THit>& hits, const TBattle& battle, std::int64_t nowMs) {
  // Cleared on every call, so JustWon names a winner only for the tick whose hits ended the round.
  justWon_ = 0;
  unsigned changed = 0;
  for (const THit& h : hits) {
    if (winner_ != 0) break;  // the round is over: the rest of it counts nothing
    // A tank hitting itself, or a hit with an empty slot on either side, counts for nobody and
    // marks no slot as changed.
    if (h.owner == h.target || !battle.Present(h.owner) || !battle.Present(h.target)) continue;
    TFigures& shooter = figures_[static_cast<std::size_t>(h.owner)];
    // A career read from the file may stand at the top already: it stays there.
    if (shooter.points < std::numeric_limits<int>::max()) ++shooter.points;
    ++shooter.given;
    ++figures_[static_cast<std::size_t>(h.target)].taken;
    // Bit n stands for slot n: slot 2 hitting slot 3 sets 4 | 8 = 12.
    changed |= 1u << h.owner | 1u << h.target;
    // A goal of 0 means endless play. With a goal of 10, the tenth hit given ends the round, and
    // the break at the top of the loop drops that tick's later hits.
    if (matchHits_ > 0 && shooter.given >= matchHits_) {
      winner_ = justWon_ = h.owner;
      wonAtMs_ = nowMs;
      ++rounds_;
    }
  }
  return changed;
}

// One points message per changed slot, in slot order, then the round's end if this tick brought
// it; nick is asked only for the winner.
std::vector<std::string> ScoreMessages(const TScore& score, unsigned changed,
                                       const std::function<std::string(int slot)>& nick) {
  std::vector<std::string> told;
  for (int n = 1; n <= kSlots; ++n) {
    if (!(changed & 1u << n)) continue;
    const TFigures& f = score.Figures(n);
    told.push_back(MsgPts(n, f.points, f.given, f.taken));
  }
  if (const int won = score.JustWon(); won != 0) told.push_back(MsgRnd(won, nick(won)));
  return told;
}

void TScore::NewRound() {
  // Points and rounds won carry over into the next round; only the round's own hit counts and its
  // winner are cleared.
  for (TFigures& f : figures_) f.given = f.taken = 0;
  winner_ = 0;
}

int TScore::Leader(const TBattle& battle) const {
  int leader = 0;
  // Only a strictly greater count takes the lead, so a tie goes to the lower slot: slots 2 and 4
  // with 3 hits each give 2. With no hits at all the result is 0.
  for (int n = 1; n <= kSlots; ++n) {
    const int given = figures_[static_cast<std::size_t>(n)].given;
    if (battle.Present(n) && given > 0 &&
        (leader == 0 || given > figures_[static_cast<std::size_t>(leader)].given))
      leader = n;
  }
  return leader;
}

// RoundText fills the braced names round, goal, goalHits, who and hits; any other braced name is
// left in the text as written.
const TRoundWords kRoundWordsOnScreen{"",
                                      "Rodada {round} (at\xE9 {goal} {goalHits}): ",
                                      "acerto",
                                      "acertos",
                                      "nenhum acerto ainda",
                                      "{who} lidera com {hits}",
                                      "vencida por {who} com {hits}"};
const TRoundWords kRoundWordsForOperator{"round: none, endless play",
                                         "round {round} (to {goal} {goalHits}): ",
                                         "hit",
                                         "hits",
                                         "no hits yet",
                                         "{who} leads with {hits}",
                                         "won by {who} with {hits}, the next one soon"};

namespace {

// text with each "{name}" of places replaced by its value, in one pass.
std::string Fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string>> places) {
  std::string out;
  while (!text.empty()) {
    const std::size_t open = text.find('{');
    out.append(text.substr(0, open));
    if (open == std::string_view::npos) break;
    text.remove_prefix(open);
    const std::size_t close = text.find('}');
    // With no closing brace, the name is taken as empty, which no place matches.
    const std::string_view name = text.substr(1, close == std::string_view::npos ? 0 : close - 1);
    const auto* place =
        std::find_if(places.begin(), places.end(), [&](const auto& p) { return p.first == name; });
    // An unknown name or a lone brace is copied as a brace, and the scan resumes just after it, so
    // "{x}" stays in the text unchanged; values put in are never scanned again.
    if (close == std::string_view::npos || place == places.end()) {
      out += '{';
      text.remove_prefix(1);
      continue;
    }
    out += place->second;
    text.remove_prefix(close + 1);
  }
  return out;
}

}  // namespace

std::string RoundText(const TScore& score, const TBattle& battle, const TRoundWords& words,
                      const std::function<std::string(int slot)>& who) {
  const int goal = score.MatchHits();
  if (goal == 0) return std::string(words.endless);
  // The singular word is used only for exactly 1: "1 hit", "0 hits", "2 hits".
  const auto count = [&words](int n) { return n == 1 ? words.hit : words.hits; };
  std::string text =
      Fill(words.heading, {{"round", std::to_string(score.Rounds() + (score.RoundOver() ? 0 : 1))},
                           {"goal", std::to_string(goal)},
                           {"goalHits", std::string(count(goal))}});
  // Once the round is over its winner is named even if that tank has left; while it runs, only a
  // present tank can lead.
  const int leader = score.RoundOver() ? score.Winner() : score.Leader(battle);
  if (leader == 0) return text + std::string(words.noHits);
  const int given = score.Figures(leader).given;
  return text + Fill(score.RoundOver() ? words.won : words.leads,
                     {{"who", who(leader)},
                      {"hits", std::to_string(given) + " " + std::string(count(given))}});
}

}  // namespace kv
