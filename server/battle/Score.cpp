#include "server/battle/Score.h"

#include <limits>

namespace kv {

void TScore::TakeSlot(int n, int points) {
  figures_[static_cast<std::size_t>(n)] = TFigures{points, 0, 0};
}

unsigned TScore::Count(const std::vector<THit>& hits, const TBattle& battle, std::int64_t nowMs) {
  justWon_ = 0;
  unsigned changed = 0;
  for (const THit& h : hits) {
    if (winner_ != 0) break;  // the round is over: the rest of it counts nothing
    if (h.owner == h.target || !battle.Present(h.owner) || !battle.Present(h.target)) continue;
    TFigures& shooter = figures_[static_cast<std::size_t>(h.owner)];
    // A career read from the file may stand at the top already: it stays there.
    if (shooter.points < std::numeric_limits<int>::max()) ++shooter.points;
    ++shooter.given;
    ++figures_[static_cast<std::size_t>(h.target)].taken;
    changed |= 1u << h.owner | 1u << h.target;
    if (matchHits_ > 0 && shooter.given >= matchHits_) {
      winner_ = justWon_ = h.owner;
      wonAtMs_ = nowMs;
      ++rounds_;
    }
  }
  return changed;
}

void TScore::NewRound() {
  for (TFigures& f : figures_) f.given = f.taken = 0;
  winner_ = 0;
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

}  // namespace kv
