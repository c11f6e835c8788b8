/*
 * Builds the board shown when a match ends. Note waits for a complete "mch:" naming a valid slot,
 * then copies the winner and one row per present tank out of the mirror's match figures, sorted.
 * Board hands that copy back only during the kBoardMs after it was taken. TitleText builds the
 * heading from the winner's name.
 */
#include "client/core/MatchBoard.h"

#include <algorithm>
#include <variant>

#include "client/core/HitFeed.h"
#include "protocol/wire/Wire.h"

namespace kv {

// True only when nick equals, byte for byte, what BotNick gives for that same slot.
bool IsBotSlot(int slot, const std::string& nick) {
  return nick == BotNick(slot);
}

std::vector<TBoardRow> BoardRows(const TWorldState& world,
                                 const std::function<std::string(int)>& nickOf) {
  std::vector<TBoardRow> rows;
  // Slots run 1..kSlots because index 0 of the world's arrays is unused; a slot whose tank is not
  // present gets no row.
  for (int n = 1; n <= kSlots; ++n) {
    const auto i = static_cast<std::size_t>(n);
    if (world.tankViews[i].present == 0) continue;
    std::string nick = nickOf(n);
    const bool bot = IsBotSlot(n, nick);
    rows.push_back({n, std::move(nick), world.matchScores[i], bot});
  }
  // A stable sort keeps the slot order among ties. Two rows with 1 round and 4 hits given each,
  // for slots 2 and 3, stay as 2 then 3.
  std::stable_sort(rows.begin(), rows.end(), [](const TBoardRow& a, const TBoardRow& b) {
    if (a.figures.rounds != b.figures.rounds) return a.figures.rounds > b.figures.rounds;
    return a.figures.given > b.figures.given;
  });
  return rows;
}

void TMatchEnd::Note(const TDecodedMessage& decoded, const TWorldState& world,
                     const std::function<std::string(int)>& nickOf, std::int64_t nowMs) {
  const auto* mch = std::get_if<TMchMessage>(&decoded.message);
  // Any other message, an incomplete one or an out-of-range winner slot leaves the earlier board
  // in place.
  if (mch == nullptr || !decoded.Complete() || mch->slot < 1 || mch->slot > kSlots) return;
  board_ = TMatchBoard{mch->slot, std::string(mch->nick), BoardRows(world, nickOf), nowMs};
}

std::optional<TMatchBoard> TMatchEnd::Board(std::int64_t nowMs) const {
  // The window is half-open: at nowMs equal to atMs + 10000 no board is shown any more.
  if (board_ && nowMs - board_->atMs < kBoardMs) return board_;
  return std::nullopt;
}

std::string TMatchEnd::TitleText(const TMatchBoard& board) {
  return THitFeed::Name(board.winner, board.winnerNick) + " venceu a partida!";
}

}  // namespace kv
