#pragma once
// The board of a match just won, shown over the view for kBoardMs after "mch:": the winner, then
// every held slot's figures over the match (rounds won, hits given and taken, career points
// gained) as the "msc:" messages of that tick told them, the most rounds first. The board is a
// copy taken at the "mch:": what comes later (a new match's figures at 0) does not change it.
// No Qt.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/Mirror.h"
#include "protocol/wire/ServerMessage.h"

namespace kv {

struct TBoardRow {
  int slot = 0;
  std::string nick;  // cp1252, as the slot's panel showed it
  TSlotMatch figures;
  bool bot = false;  // a computer-driven tank (its nickname is one only they play under)
  bool operator==(const TBoardRow&) const = default;
};

struct TMatchBoard {
  int winner = 0;          // slot
  std::string winnerNick;  // as "mch:" names it
  std::vector<TBoardRow> rows;
  std::int64_t atMs = 0;
  bool operator==(const TMatchBoard&) const = default;
};

// Whether slot's nickname is that of the computer-driven tank in that slot.
bool IsBotSlot(int slot, const std::string& nick);

// The held slots of world, the most rounds won first, then the most hits given, then by slot.
std::vector<TBoardRow> BoardRows(const TWorldState& world,
                                 const std::function<std::string(int)>& nickOf);

class TMatchEnd {
 public:
  static constexpr std::int64_t kBoardMs = 10000;

  // One decoded server message, after the mirror took it. nickOf(n) is panel n's nickname.
  void Note(const TDecodedMessage& decoded, const TWorldState& world,
            const std::function<std::string(int)>& nickOf, std::int64_t nowMs);
  // The board shown at nowMs, if any.
  std::optional<TMatchBoard> Board(std::int64_t nowMs) const;
  // The game is over for this client: no board.
  void Clear() { board_.reset(); }

  // "ana venceu a partida!" (cp1252)
  static std::string TitleText(const TMatchBoard& board);

 private:
  std::optional<TMatchBoard> board_;
};

}  // namespace kv
