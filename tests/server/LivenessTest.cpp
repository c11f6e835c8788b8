// Who has gone quiet, row by row, as the registry's online rows come and go between checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/registry/Registry.h"
#include "server/seats/Liveness.h"

namespace kv {
namespace {

using Rows = std::vector<int>;

class Liveness : public ::testing::Test {
 protected:
  Liveness() {
    for (int i = 0; i < 6; ++i) {
      TPlayerRow p;
      p.nick = "p" + std::to_string(i);
      p.ip = "10.0.0." + std::to_string(i + 1);
      p.marker = i == 4 ? TMarker::Offline : TMarker::Online;  // row 5 offline
      cad.AppendRow(p);
    }
  }
  // The rows to ping and to drop at now (ms).
  std::pair<Rows, Rows> Check(std::int64_t now) {
    Rows ping, drop;
    live.Check(cad, now, ping, drop);
    return {ping, drop};
  }
  TRegistry cad;
  TLiveness live;
};

TEST_F(Liveness, EachOnlineRowIsPingedAndDroppedOnItsOwnSilence) {
  EXPECT_EQ(Check(0), (std::pair<Rows, Rows>{}));  // the online rows' silence starts here
  live.Heard(2, 1000);
  live.Heard(6, 2500);
  live.Heard(5, 2000);  // offline: heard, then forgotten at the next check
  EXPECT_EQ(Check(3000), (std::pair<Rows, Rows>{{1, 3, 4}, {}}));
  EXPECT_EQ(Check(3100), (std::pair<Rows, Rows>{}));  // checks come at most every 250 ms
  EXPECT_EQ(Check(4000), (std::pair<Rows, Rows>{{2}, {}}));
  EXPECT_EQ(Check(5000), (std::pair<Rows, Rows>{{1, 3, 4}, {}}));  // again, 2 s on
  EXPECT_EQ(Check(5500), (std::pair<Rows, Rows>{{6}, {}}));
  // Row 3 goes offline, row 5 comes online, rows 4 and 2 are heard.
  cad.SetMarker(3, TMarker::Offline);
  cad.SetMarker(5, TMarker::Online);
  live.Heard(4, 6000);
  live.Heard(2, 9000);
  EXPECT_EQ(Check(9000), (std::pair<Rows, Rows>{{1, 4, 6}, {}}));
  // Row 3 back online: its silence counts from now, not from before it left.
  cad.SetMarker(3, TMarker::Online);
  EXPECT_EQ(Check(10000), (std::pair<Rows, Rows>{{}, {1}}));
  EXPECT_EQ(Check(12500), (std::pair<Rows, Rows>{{2, 4, 5}, {1, 6}}));
  EXPECT_EQ(Check(13000), (std::pair<Rows, Rows>{{3}, {1, 6}}));
  // The clock went back: silence counts from the earlier time (row 1, heard before it, stays
  // pinged later than that and waits).
  EXPECT_EQ(Check(500), (std::pair<Rows, Rows>{}));
  EXPECT_EQ(Check(3500), (std::pair<Rows, Rows>{{2, 3, 4, 5, 6}, {}}));
}

}  // namespace
}  // namespace kv
