#include <gtest/gtest.h>

#include "client/core/Mirror.h"

namespace kv {
namespace {

// The fields read before a bad one land, the rest keep their values; a slot or index outside the
// mirror changes nothing and says so.
TEST(WorldMirror, TypedUpdatesLandFieldByField) {
  TWorldMirror m;
  EXPECT_TRUE(m.Apply(TTnkMessage{3, 1, 800, 900, 1, 300, 16, 25}, 8));
  EXPECT_TRUE(m.Apply(TTnkMessage{3, 0, 700, 0, 0, 0, 0, 0}, 3));  // y was bad
  const TTankView& t = m.State().tankViews[3];
  EXPECT_EQ(t.present, 0);
  EXPECT_EQ(t.x, 700);
  EXPECT_EQ(t.y, 900);
  EXPECT_EQ(t.hullAngle, 44);  // the low eight bits of 300
  EXPECT_EQ(t.ammo, 25);
  EXPECT_FALSE(m.Apply(TTnkMessage{5, 1, 1, 1, 1, 1, 1, 1}, 8));
  EXPECT_TRUE(m.Apply(TTnkMessage{}, 0));  // the slot itself was bad: nothing to place

  EXPECT_TRUE(m.Apply(TTroMessage{195, 10, 20, 3}, 4));
  EXPECT_TRUE(m.Apply(TTroMessage{195, 11, 0, 0}, 2));
  const TBulletView& b = m.State().bulletViews[39];
  EXPECT_EQ(b.x, 11);
  EXPECT_EQ(b.y, 20);
  EXPECT_EQ(b.life, 3);
  for (const int bad : {-5, 7, 200}) EXPECT_FALSE(m.Apply(TTroMessage{bad, 1, 1, 1}, 4)) << bad;

  m.Apply(TBlsMessage{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, 10);
  m.Apply(TBlsMessage{{11, 12, 13}}, 3);
  EXPECT_EQ(m.State().cratePositions[0].x, 11);
  EXPECT_EQ(m.State().cratePositions[1].x, 13);
  EXPECT_EQ(m.State().cratePositions[1].y, 4);
  EXPECT_EQ(m.State().cratePositions[4].y, 10);

  // A slot's figures: unknown until its first "pts:", then field by field like the rest.
  EXPECT_EQ(m.State().scores[2], TSlotScore{});
  EXPECT_TRUE(m.Apply(TPtsMessage{2, 17, 3, 1}, 4));
  EXPECT_EQ(m.State().scores[2], (TSlotScore{true, 17, 3, 1}));
  EXPECT_TRUE(m.Apply(TPtsMessage{2, 18, 4, 0}, 3));  // taken was bad
  EXPECT_EQ(m.State().scores[2], (TSlotScore{true, 18, 4, 1}));
  EXPECT_TRUE(m.Apply(TPtsMessage{3, 0, 0, 0}, 1));  // only the slot read: still unknown
  EXPECT_FALSE(m.State().scores[3].known);
  for (const int bad : {0, 5, -1}) EXPECT_FALSE(m.Apply(TPtsMessage{bad, 1, 1, 1}, 4)) << bad;
  EXPECT_EQ(m.State().scores[0], TSlotScore{});
  m.ForgetScores();
  for (const TSlotScore& s : m.State().scores) EXPECT_EQ(s, TSlotScore{});
  EXPECT_EQ(m.State().tankViews[3].x, 700);  // the rest of the world stays

  TWorldMirror fresh;
  const TWorldState before = fresh.State();
  fresh.MarkPresent(0);
  fresh.MarkPresent(5);
  EXPECT_EQ(fresh.State().tankViews[0].present, before.tankViews[0].present);
  fresh.MarkPresent(2);
  EXPECT_EQ(fresh.State().tankViews[2].present, 1);
  EXPECT_EQ(CameraSlot(0), 1);
  EXPECT_EQ(CameraSlot(4), 4);
  EXPECT_EQ(CameraSlot(5), 1);
}

// The match's state and each slot's match figures: unknown until told, field by field like the
// rest, and forgotten with the scores when the game ends.
TEST(WorldMirror, TheMatchLandsFieldByFieldAndIsForgottenWithTheScores) {
  TWorldMirror m;
  EXPECT_EQ(m.State().match, TMatchView{});
  m.Apply(TMstMessage{2, 5, 3}, 3);
  EXPECT_EQ(m.State().match, (TMatchView{true, 2, 5, 3}));
  m.Apply(TMstMessage{3, 9, 9}, 1);  // the round alone was read
  EXPECT_EQ(m.State().match, (TMatchView{true, 3, 5, 3}));
  m.Apply(TMstMessage{7, 7, 7}, 0);  // nothing read: nothing changes
  EXPECT_EQ(m.State().match, (TMatchView{true, 3, 5, 3}));

  EXPECT_TRUE(m.Apply(TMscMessage{4, 2, 11, 7, 11}, 5));
  EXPECT_EQ(m.State().matchScores[4], (TSlotMatch{true, 2, 11, 7, 11}));
  EXPECT_TRUE(m.Apply(TMscMessage{4, 3, 12, 8, 12}, 3));  // taken was bad
  EXPECT_EQ(m.State().matchScores[4], (TSlotMatch{true, 3, 12, 7, 11}));
  EXPECT_TRUE(m.Apply(TMscMessage{1, 1, 1, 1, 1}, 1));  // only the slot: still unknown
  EXPECT_FALSE(m.State().matchScores[1].known);
  for (const int bad : {0, 5, -1}) EXPECT_FALSE(m.Apply(TMscMessage{bad, 1, 1, 1, 1}, 5)) << bad;
  EXPECT_EQ(m.State().matchScores[0], TSlotMatch{});

  m.ForgetScores();
  EXPECT_EQ(m.State().match, TMatchView{});
  for (const TSlotMatch& s : m.State().matchScores) EXPECT_EQ(s, TSlotMatch{});
}

}  // namespace
}  // namespace kv
