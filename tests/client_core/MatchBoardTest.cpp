// The board of a match just won: taken from the figures of the "mch:" tick, in the match's order,
// for ten seconds, and unchanged by what comes after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/MatchBoard.h"
#include "client/core/Mirror.h"
#include "protocol/wire/ServerMessage.h"
#include "protocol/wire/Wire.h"

namespace kv {
namespace {

// Slots 1, 2 and 4 held (4 by a computer-driven tank), with their match figures; 3 is free but
// still has figures from a holder who left.
class MatchBoard : public ::testing::Test {
 protected:
  MatchBoard() {
    for (const std::string& m :
         {MsgTnk(1, 1, 600, 600, 0, 0, 0, 15), MsgTnk(2, 1, 900, 900, 0, 0, 0, 15),
          MsgTnk(3, 0, 0, 0, 0, 0, 0, 0), MsgTnk(4, 1, 1200, 1200, 0, 0, 0, 15),
          MsgMsc(1, 1, 6, 9, 6), MsgMsc(2, 3, 9, 4, 9), MsgMsc(3, 2, 8, 8, 8),
          MsgMsc(4, 1, 7, 9, 7)})
      Take(m);
  }
  void Take(const std::string& bytes) {
    const TDecodedMessage d = DecodeServerMessage(bytes);
    if (const auto* t = std::get_if<TTnkMessage>(&d.message)) mirror.Apply(*t, d.fields);
    if (const auto* c = std::get_if<TMscMessage>(&d.message)) mirror.Apply(*c, d.fields);
    end.Note(d, mirror.State(), nickOf, nowMs);
  }
  const std::function<std::string(int)> nickOf = [](int n) {
    return n == 4 ? BotNick(4) : std::vector<std::string>{"", "ana", "bob", "cid", ""}[n];
  };
  TWorldMirror mirror;
  TMatchEnd end;
  std::int64_t nowMs = 50000;
};

TEST_F(MatchBoard, TheWinningTicksFiguresInTheMatchsOrderForTenSeconds) {
  EXPECT_FALSE(end.Board(nowMs));
  Take(MsgMch(2, "bob"));
  const auto board = end.Board(nowMs);
  ASSERT_TRUE(board);
  EXPECT_EQ(TMatchEnd::TitleText(*board), "bob venceu a partida!");
  // Most rounds first; a tie on rounds goes to the most hits given; the free slot is not on it.
  EXPECT_EQ(board->rows, (std::vector<TBoardRow>{{2, "bob", {true, 3, 9, 4, 9}, false},
                                                 {4, "Rob\xF4 4", {true, 1, 7, 9, 7}, true},
                                                 {1, "ana", {true, 1, 6, 9, 6}, false}}));

  // The new match's figures at 0 change nothing on it; it goes after ten seconds.
  Take(MsgMst(1, 5, 3));
  Take(MsgMsc(2, 0, 0, 0, 0));
  EXPECT_EQ(end.Board(nowMs + TMatchEnd::kBoardMs - 1), board);
  EXPECT_FALSE(end.Board(nowMs + TMatchEnd::kBoardMs));
  end.Clear();
  EXPECT_FALSE(end.Board(nowMs));
}

TEST_F(MatchBoard, AnAnnouncementThatDoesNotReadShowsNoBoard) {
  for (const char* bad : {"mch:x|bob", "mch:0|bob", "mch:5|bob", "mch:"}) {
    Take(bad);
    EXPECT_FALSE(end.Board(nowMs)) << bad;
  }
  // A winner without a nickname is named by the tank.
  Take("mch:1|");
  ASSERT_TRUE(end.Board(nowMs));
  EXPECT_EQ(TMatchEnd::TitleText(*end.Board(nowMs)), "tanque 1 venceu a partida!");
}

// Only the nickname the server gives a computer-driven tank in that very slot marks one.
TEST(MatchBoardBots, TheComputerDrivenTanksAreKnownByTheirSlotsNickname) {
  const struct {
    int slot;
    std::string nick;
    bool bot;
  } cases[] = {{3, "Rob\xF4 3", true},  {1, "Rob\xF4 1", true}, {2, "Rob\xF4 3", false},
               {3, "rob\xF4 3", false}, {3, "Robo 3", false},   {3, "", false}};
  for (const auto& c : cases) EXPECT_EQ(IsBotSlot(c.slot, c.nick), c.bot) << c.slot << c.nick;
}

}  // namespace
}  // namespace kv
