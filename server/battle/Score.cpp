#include "server/battle/Score.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

#include "protocol/wire/Wire.h"

namespace kv {

void TScore::TakeSlot(int n, int points, bool bot) {
  const auto i = static_cast<std::size_t>(n);
  figures_[i] = TFigures{points, 0, 0};
  match_[i] = TMatchFigures{};
  bot_[i] = bot;
}

bool TScore::Counting(const TBattle& battle) const {
  for (int n = 1; n <= kSlots; ++n)
    if (battle.Present(n) && !bot_[static_cast<std::size_t>(n)]) return true;
  return false;
}

TMatchState TScore::Match() const {
  TMatchState state;
  state.target = matchHits_;
  // A won match still in its pause is over: the next start begins a new one.
  if (matchWinner_ != 0) return state;
  state.round = round_ + (winner_ != 0 ? 1 : 0);
  for (int n = 1; n <= kSlots; ++n)
    state.roundsWon[static_cast<std::size_t>(n)] = match_[static_cast<std::size_t>(n)].rounds;
  return state;
}

void TScore::RestoreMatch(const TMatchState& state) {
  round_ = state.round > 0 ? state.round : 1;
  for (int n = 1; n <= kSlots; ++n)
    match_[static_cast<std::size_t>(n)].rounds = state.roundsWon[static_cast<std::size_t>(n)];
  for (TFigures& f : figures_) f.given = f.taken = 0;
  winner_ = justWon_ = matchWinner_ = justWonMatch_ = 0;
}

unsigned TScore::Count(const std::vector<THit>& hits, const TBattle& battle, std::int64_t nowMs) {
  justWon_ = justWonMatch_ = 0;
  // Computer-driven tanks among themselves play for nobody: no points, no rounds, no match.
  if (hits.empty() || !Counting(battle)) return 0;
  unsigned changed = 0;
  for (const THit& h : hits) {
    if (winner_ != 0) break;  // the round is over: the rest of it counts nothing
    if (h.owner == h.target || !battle.Present(h.owner) || !battle.Present(h.target)) continue;
    TFigures& shooter = figures_[static_cast<std::size_t>(h.owner)];
    TMatchFigures& shooterMatch = match_[static_cast<std::size_t>(h.owner)];
    // A career read from the file may stand at the top already: it stays there.
    if (shooter.points < std::numeric_limits<int>::max()) {
      ++shooter.points;
      ++shooterMatch.gained;
    }
    ++shooter.given;
    ++shooterMatch.given;
    ++figures_[static_cast<std::size_t>(h.target)].taken;
    ++match_[static_cast<std::size_t>(h.target)].taken;
    changed |= 1u << h.owner | 1u << h.target;
    if (matchHits_ > 0 && shooter.given >= matchHits_) {
      winner_ = justWon_ = h.owner;
      wonAtMs_ = nowMs;
      if (++shooterMatch.rounds >= matchRounds_) {
        matchWinner_ = justWonMatch_ = h.owner;
        ++matches_;
      }
    }
  }
  return changed;
}

std::vector<std::string> ScoreMessages(const TScore& score, const TBattle& battle, unsigned changed,
                                       bool newRound,
                                       const std::function<std::string(int slot)>& nick) {
  std::vector<std::string> told;
  for (int n = 1; n <= kSlots; ++n) {
    if (!(changed & 1u << n)) continue;
    const TFigures& f = score.Figures(n);
    told.push_back(MsgPts(n, f.points, f.given, f.taken));
  }
  const auto matchFigures = [&] {
    for (int n = 1; n <= kSlots; ++n) {
      if (!battle.Present(n)) continue;
      const TMatchFigures& m = score.MatchFigures(n);
      told.push_back(MsgMsc(n, m.rounds, m.given, m.taken, m.gained));
    }
  };
  // A new round (or match) tells where the match stands.
  if (newRound && score.InMatch()) {
    told.push_back(MsgMst(score.Round(), score.MatchHits(), score.MatchRounds()));
    matchFigures();
  }
  if (const int won = score.JustWon(); won != 0) {
    told.push_back(MsgRnd(won, nick(won)));
    // The rounds won, and what the match's board shows when this round ended it.
    matchFigures();
    if (score.JustWonMatch() == won) told.push_back(MsgMch(won, nick(won)));
  }
  return told;
}

bool TScore::NewRound() {
  for (TFigures& f : figures_) f.given = f.taken = 0;
  winner_ = 0;
  if (matchWinner_ == 0) {
    ++round_;
    return false;
  }
  matchWinner_ = 0;
  for (TMatchFigures& m : match_) m = TMatchFigures{};
  round_ = 1;
  return true;
}

int TScore::Leader(const TBattle& battle) const {
  int leader = 0;
  for (int n = 1; n <= kSlots; ++n) {
    const int given = figures_[static_cast<std::size_t>(n)].given;
    if (battle.Present(n) && given > 0 &&
        (leader == 0 || given > figures_[static_cast<std::size_t>(leader)].given))
      leader = n;
  }
  return leader;
}

std::vector<int> TScore::Standing(const TBattle& battle) const {
  std::vector<int> slots;
  for (int n = 1; n <= kSlots; ++n)
    if (battle.Present(n)) slots.push_back(n);
  std::stable_sort(slots.begin(), slots.end(), [this](int a, int b) {
    return MatchFigures(a).rounds > MatchFigures(b).rounds;
  });
  return slots;
}

const TRoundWords kRoundWordsOnScreen{"",
                                      "Rodada {round} (at\xE9 {goal} {goalHits}): ",
                                      "acerto",
                                      "acertos",
                                      "nenhum acerto ainda",
                                      "{who} lidera com {hits}",
                                      "vencida por {who} com {hits}",
                                      "",
                                      "nada conta sem uma pessoa num tanque",
                                      " \xB7 ",
                                      "partida at\xE9 {goal} {goalRounds}",
                                      "rodada",
                                      "rodadas",
                                      "{who} {rounds}",
                                      ", vencida por {who}!"};
const TRoundWords kRoundWordsForOperator{"round: none, endless play",
                                         "round {round} (to {goal} {goalHits}): ",
                                         "hit",
                                         "hits",
                                         "no hits yet",
                                         "{who} leads with {hits}",
                                         "won by {who} with {hits}",
                                         ", the next one soon",
                                         "nothing counts while no person holds a tank",
                                         "; ",
                                         "match to {goal} {goalRounds}",
                                         "round",
                                         "rounds",
                                         "{who} {rounds}",
                                         ", won by {who}, a new one soon"};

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
    const std::string_view name = text.substr(1, close == std::string_view::npos ? 0 : close - 1);
    const auto* place =
        std::find_if(places.begin(), places.end(), [&](const auto& p) { return p.first == name; });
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

std::string MatchText(const TScore& score, const TBattle& battle, const TRoundWords& words,
                      const std::function<std::string(int slot)>& who) {
  if (!score.InMatch()) return {};
  const int goal = score.MatchRounds();
  std::string text =
      Fill(words.match, {{"goal", std::to_string(goal)},
                         {"goalRounds", std::string(goal == 1 ? words.round : words.rounds)}});
  const std::vector<int> standing = score.Standing(battle);
  for (std::size_t i = 0; i < standing.size(); ++i)
    text +=
        (i == 0 ? ": " : ", ") +
        Fill(words.standing, {{"who", who(standing[i])},
                              {"rounds", std::to_string(score.MatchFigures(standing[i]).rounds)}});
  if (score.MatchOver()) text += Fill(words.matchWon, {{"who", who(score.MatchWinner())}});
  return text;
}

std::string RoundText(const TScore& score, const TBattle& battle, const TRoundWords& words,
                      const std::function<std::string(int slot)>& who) {
  const int goal = score.MatchHits();
  if (goal == 0) return std::string(words.endless);
  const auto count = [&words](int n) { return n == 1 ? words.hit : words.hits; };
  std::string text = Fill(words.heading, {{"round", std::to_string(score.Round())},
                                          {"goal", std::to_string(goal)},
                                          {"goalHits", std::string(count(goal))}});
  if (score.RoundOver()) {
    const int given = score.Figures(score.Winner()).given;
    text += Fill(words.won, {{"who", who(score.Winner())},
                             {"hits", std::to_string(given) + " " + std::string(count(given))}});
    if (!score.MatchOver()) text += words.next;
  } else if (!score.Counting(battle)) {
    text += words.noPerson;
  } else if (const int leader = score.Leader(battle); leader == 0) {
    text += words.noHits;
  } else {
    const int given = score.Figures(leader).given;
    text += Fill(words.leads, {{"who", who(leader)},
                               {"hits", std::to_string(given) + " " + std::string(count(given))}});
  }
  return text + std::string(words.between) + MatchText(score, battle, words, who);
}

}  // namespace kv
