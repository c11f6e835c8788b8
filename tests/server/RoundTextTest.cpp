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
  EXPECT_EQ(both(score), (Lines{"Rodada 1 (at\xE9 2 acertos): nenhum acerto ainda",
                                "round 1 (to 2 hits): no hits yet"}));
  score.Count({{2, 1}}, battle, 0);
  EXPECT_EQ(both(score), (Lines{"Rodada 1 (at\xE9 2 acertos): bob lidera com 1 acerto",
                                "round 1 (to 2 hits): bob leads with 1 hit"}));
  score.Count({{1, 2}, {1, 2}}, battle, 0);
  EXPECT_EQ(both(score),
            (Lines{"Rodada 1 (at\xE9 2 acertos): vencida por {who}{hits} com 2 acertos",
                   "round 1 (to 2 hits): won by {who}{hits} with 2 hits, the next one soon"}));

  TScore single(1);
  EXPECT_EQ(both(single), (Lines{"Rodada 1 (at\xE9 1 acerto): nenhum acerto ainda",
                                 "round 1 (to 1 hit): no hits yet"}));
}

}  // namespace
}  // namespace kv
