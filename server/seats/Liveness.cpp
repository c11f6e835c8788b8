#include "server/seats/Liveness.h"

#include <algorithm>

namespace kv {

void TLiveness::Heard(int row, std::int64_t nowMs) {
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                                   [](const TEntry& e, int r) { return e.row < r; });
  if (it != rows_.end() && it->row == row)
    it->heard = it->pinged = nowMs;
  else
    rows_.insert(it, TEntry{row, nowMs, nowMs});
}

void TLiveness::Check(const TRegistry& cad, std::int64_t nowMs, std::vector<int>& ping,
                      std::vector<int>& drop) {
  ping.clear();
  drop.clear();
  if (checked_ && nowMs - lastCheck_ < kCheckEveryMs && nowMs >= lastCheck_) return;
  checked_ = true;
  lastCheck_ = nowMs;
  // Rows no longer online are forgotten on the way.
  next_.clear();
  auto it = rows_.begin();
  for (int row : cad.OnlineRows()) {
    while (it != rows_.end() && it->row < row) ++it;
    if (it == rows_.end() || it->row != row) {
      // Online before anything of it was heard here: its silence counts from now.
      next_.push_back(TEntry{row, nowMs, nowMs});
      continue;
    }
    TEntry& e = next_.emplace_back(*it);
    if (nowMs < e.heard) e.heard = e.pinged = nowMs;  // the clock went back
    const std::int64_t silent = nowMs - e.heard;
    if (silent >= kDropAfterMs) {
      drop.push_back(row);
    } else if (silent >= kPingAfterMs &&
               (e.pinged == e.heard || nowMs - e.pinged >= kPingEveryMs)) {
      e.pinged = nowMs;
      ping.push_back(row);
    }
  }
  rows_.swap(next_);
}

}  // namespace kv
