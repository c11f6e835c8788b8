// The round's line, built once for the window (Portuguese, cp1252) and for the operator's
// commands (English): the same facts in either language, a nickname as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/battle/Score.h"
#include "tests/server/BattleFixture.h"

namespace kv {
namespace {

TEST(RoundText, TheSameFactsInEitherLanguage) {
  TBattle battle(7u);
  SetScene(battle, [](TField& f) { f.tanks[1].present = f.tanks[2].present = 1; });
  // Slot 1's holder has a name with braces in it: it is shown as it is, never filled in.
  const auto who = [](int n) { return n == 1 ? std::string("{who}{hits}") : std::string("bob"); };
  const auto both = [&](const TScore& score) {
    return std::vector<std::string>{RoundText(score, battle, kRoundWordsOnScreen, who),
                                    RoundText(score, battle, kRoundWordsForOperator, who)};
  };
  using Lines = std::vector<std::string>;

  EXPECT_EQ(both(TScore(0)), (Lines{"", "round: none, endless play"}));

  TScore score(2);
  score.TakeSlot(1, 0);
  score.TakeSlot(2, 0);
  EXPECT_EQ(
      both(score),
      (Lines{"Rodada 1 (at\xE9 2 acertos): nenhum acerto ainda \xB7 partida at\xE9 3 rodadas: "
             "{who}{hits} 0, bob 0",
             "round 1 (to 2 hits): no hits yet; match to 3 rounds: {who}{hits} 0, bob 0"}));
  score.Count({{2, 1}}, battle, 0);
  EXPECT_EQ(both(score), (Lines{"Rodada 1 (at\xE9 2 acertos): bob lidera com 1 acerto \xB7 partida "
                                "at\xE9 3 rodadas: {who}{hits} 0, bob 0",
                                "round 1 (to 2 hits): bob leads with 1 hit; match to 3 rounds: "
                                "{who}{hits} 0, bob 0"}));
  score.Count({{1, 2}, {1, 2}}, battle, 0);
  EXPECT_EQ(
      both(score),
      (Lines{"Rodada 1 (at\xE9 2 acertos): vencida por {who}{hits} com 2 acertos \xB7 partida "
             "at\xE9 3 rodadas: {who}{hits} 1, bob 0",
             "round 1 (to 2 hits): won by {who}{hits} with 2 hits, the next one soon; match "
             "to 3 rounds: {who}{hits} 1, bob 0"}));
  score.NewRound();
  EXPECT_EQ(both(score)[1],
            "round 2 (to 2 hits): no hits yet; match to 3 rounds: {who}{hits} 1, bob 0");

  TScore single(1);
  EXPECT_EQ(both(single),
            (Lines{"Rodada 1 (at\xE9 1 acerto): nenhum acerto ainda \xB7 partida at\xE9 3 rodadas: "
                   "{who}{hits} 0, bob 0",
                   "round 1 (to 1 hit): no hits yet; match to 3 rounds: {who}{hits} 0, bob 0"}));

  // A round that wins the match: the standing by rounds won, then who won it.
  TScore once(1, 1);
  once.Count({{2, 1}}, battle, 0);
  EXPECT_EQ(
      both(once),
      (Lines{"Rodada 1 (at\xE9 1 acerto): vencida por bob com 1 acerto \xB7 partida at\xE9 1 "
             "rodada: bob 1, {who}{hits} 0, vencida por bob!",
             "round 1 (to 1 hit): won by bob with 1 hit; match to 1 round: bob 1, {who}{hits} "
             "0, won by bob, a new one soon"}));

  // Computer-driven tanks alone: nothing counts, and the line says so.
  TScore bots(2);
  bots.TakeSlot(1, 0, true);
  bots.TakeSlot(2, 0, true);
  EXPECT_EQ(both(bots),
            (Lines{"Rodada 1 (at\xE9 2 acertos): nada conta sem uma pessoa num tanque \xB7 partida "
                   "at\xE9 3 rodadas: {who}{hits} 0, bob 0",
                   "round 1 (to 2 hits): nothing counts while no person holds a tank; match to 3 "
                   "rounds: {who}{hits} 0, bob 0"}));
}

}  // namespace
}  // namespace kv
