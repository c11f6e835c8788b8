#pragma once
// Who has gone quiet. A player whose client vanished (killed, unplugged) would hold a tank until
// the two-minute ping cycle noticed; here a session that has sent nothing for a few seconds is
// pinged (a client answers every "png:"), and one silent for ten seconds is due to be dropped,
// its tank going to the next in line. The two-minute cycle goes on beside this.
#include <cstdint>
#include <vector>

#include "server/registry/Registry.h"

namespace kv {

class TLiveness {
 public:
  static constexpr std::int64_t kPingAfterMs = 3000;  // silence before the first "png:"
  static constexpr std::int64_t kPingEveryMs = 2000;  // then again while it lasts
  static constexpr std::int64_t kDropAfterMs = 10000;
  static constexpr std::int64_t kCheckEveryMs = 250;

  // A datagram of row's session came.
  void Heard(int row, std::int64_t nowMs);
  // The online rows to ping now, and those silent for kDropAfterMs; rows that are offline are
  // forgotten. Does nothing more often than every kCheckEveryMs.
  void Check(const TRegistry& cad, std::int64_t nowMs, std::vector<int>& ping,
             std::vector<int>& drop);
  void Clear() { rows_.clear(); }

 private:
  struct TEntry {
    int row = 0;
    std::int64_t heard = 0, pinged = 0;
  };
  // Ascending by row, as the registry lists its online rows: a check is one walk along both,
  // with no look-up per row (it comes during a tick, with thousands online).
  std::vector<TEntry> rows_, next_;
  std::int64_t lastCheck_ = 0;
  bool checked_ = false;
};

}  // namespace kv
