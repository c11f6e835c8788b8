/*
 * Decides, at most once per kCheckEveryMs, which online registry rows to ping and which to drop,
 * judged by how long each has gone unheard. rows_ keeps, per row, when it was last heard and last
 * pinged; entries for rows that went offline or lie past the registry's end are pruned first.
 */
#include "Liveness.h"

namespace kv {

void TLiveness::Check(const TRegistry& cad, std::int64_t nowMs, std::vector<int>& ping,
                      std::vector<int>& drop) {
  ping.clear();
  drop.clear();
  // A clock that went back (now before the last check) forces a check at once instead of waiting.
  if (checked_ && nowMs - lastCheck_ < kCheckEveryMs && nowMs >= lastCheck_) return;
  checked_ = true;
  lastCheck_ = nowMs;
  for (auto it = rows_.begin(); it != rows_.end();)
    it = it->first < cad.RowCount() && cad.Online(it->first) ? std::next(it) : rows_.erase(it);
  for (int row : cad.OnlineRows()) {
    // Online before anything of it was heard here: its silence counts from now.
    const auto [it, added] = rows_.try_emplace(row, TEntry{nowMs, nowMs});
    if (added) continue;
    TEntry& e = it->second;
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
}

}  // namespace kv
