// The hit feed and the round's banner from the server's messages: who hit whom (the "sng:" and
// the next "tro:" at life 1, its index naming the shooter), newest first, four at most, 3 s each.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/core/HitFeed.h"
#include "protocol/wire/Wire.h"

namespace kv {
namespace {

// The "tro:" index of bullet k of slot n: record 10(n - 1) + k, five index steps a record.
int IndexOf(int slot, int k = 0) {
  return 5 * (10 * (slot - 1) + k);
}

std::string NickOf(int n) {
  static const char* const nicks[] = {"", "ana", "bob", "", "Rob\xF4 4"};
  return nicks[n];
}

struct TFeedRun {
  THitFeed feed;
  std::int64_t now = 50000;
  int clockReads = 0;
  void Hear(const std::string& datagram) {
    feed.Note(
        DecodeServerMessage(datagram),
        [this] {
          ++clockReads;
          return now;
        },
        NickOf);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const TFeedLine& line : feed.Lines(now)) texts.push_back(THitFeed::LineText(line));
    return texts;
  }
};

TEST(HitFeed, TableOfTicks) {
  struct {
    const char* name;
    std::vector<std::string> datagrams;
    std::vector<std::string> lines;
  } cases[] = {
      {"a hit: its bullet names the shooter",
       {MsgSng(2), MsgTro(IndexOf(1, 3), 900, 900, 1)},
       {"ana acertou bob"}},
      {"the last bullet of slot 4 (index 195), on a slot without a nickname",
       {MsgSng(3), MsgTro(195, 900, 900, 1)},
       {"Rob\xF4 4 acertou tanque 3"}},
      {"one bullet on two overlapping tanks: two lines",
       {MsgSng(1), MsgSng(4), MsgTro(IndexOf(2, 9), 900, 900, 1)},
       {"bob acertou Rob\xF4 4", "bob acertou ana"}},
      {"a tank's own bullet counts nothing and is not told",
       {MsgSng(2), MsgTro(IndexOf(2), 900, 900, 1)},
       {}},
      {"own bullet on two tanks: only the other one",
       {MsgSng(2), MsgSng(1), MsgTro(IndexOf(2), 900, 900, 1)},
       {"bob acertou ana"}},
      {"a bullet that dies of age is no hit", {MsgTro(IndexOf(1), 900, 900, 1)}, {}},
      {"the hit's bullet report was lost: forgotten with the tick",
       {MsgSng(2), MsgMtl(), MsgTro(IndexOf(1), 900, 900, 1)},
       {}},
      {"another bullet's report first ends the wait",
       {MsgSng(2), MsgTro(IndexOf(1), 900, 900, 30), MsgTro(IndexOf(3), 900, 900, 1)},
       {}},
      {"a bad report ends the wait too",
       {MsgSng(2), "tro:5|900|x|1|...", MsgTro(IndexOf(1), 900, 900, 1)},
       {}},
      {"bad hits and bullets outside the records name nobody",
       {"sng:x", MsgTro(IndexOf(1), 900, 900, 1), MsgSng(0), MsgTro(IndexOf(1), 9, 9, 1), MsgSng(5),
        MsgTro(IndexOf(1), 9, 9, 1), MsgSng(2), MsgTro(200, 9, 9, 1), MsgSng(2),
        MsgTro(7, 9, 9, 1)},
       {}},
      {"newest on top, four at most",
       {MsgSng(2), MsgTro(IndexOf(1), 0, 0, 1), MsgSng(1), MsgTro(IndexOf(2), 0, 0, 1), MsgSng(4),
        MsgTro(IndexOf(1), 0, 0, 1), MsgSng(3), MsgTro(IndexOf(2), 0, 0, 1), MsgSng(1),
        MsgTro(IndexOf(4), 0, 0, 1)},
       {"Rob\xF4 4 acertou ana", "bob acertou tanque 3", "ana acertou Rob\xF4 4",
        "bob acertou ana"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFeedRun run;
    for (const std::string& d : c.datagrams) run.Hear(d);
    EXPECT_EQ(run.Texts(), c.lines);
    // The clock is read only for what is shown.
    EXPECT_EQ(run.clockReads > 0, !c.lines.empty());
  }
}

TEST(HitFeed, LinesAndTheBannerLastThreeSeconds) {
  TFeedRun run;
  run.Hear(MsgSng(2));
  run.Hear(MsgTro(IndexOf(1), 0, 0, 1));
  run.now += 2000;
  run.Hear(MsgSng(1));
  run.Hear(MsgTro(IndexOf(2), 0, 0, 1));
  run.Hear(MsgRnd(2, "bob|b"));
  EXPECT_EQ(run.Texts(), (std::vector<std::string>{"bob acertou ana", "ana acertou bob"}));
  ASSERT_TRUE(run.feed.Banner(run.now));
  EXPECT_EQ(THitFeed::BannerText(*run.feed.Banner(run.now)), "bob|b venceu a rodada!");
  EXPECT_EQ(run.feed.Banner(run.now)->slot, 2);
  run.now += 999;  // 2999 ms after the first line
  EXPECT_EQ(run.Texts().size(), 2u);
  run.now += 1;
  EXPECT_EQ(run.Texts(), (std::vector<std::string>{"bob acertou ana"}));
  run.now += 1999;
  EXPECT_TRUE(run.feed.Banner(run.now));
  run.now += 1;
  EXPECT_TRUE(run.Texts().empty());
  EXPECT_FALSE(run.feed.Banner(run.now));

  // A round whose slot does not read, or lies outside 1..4, shows nothing; a clear forgets all.
  TFeedRun other;
  for (const char* d : {"rnd:x|ana", "rnd:0|ana", "rnd:5|ana"}) other.Hear(d);
  EXPECT_FALSE(other.feed.Banner(other.now));
  EXPECT_TRUE(other.feed.Empty());
  other.Hear(MsgRnd(1, ""));
  EXPECT_EQ(THitFeed::BannerText(*other.feed.Banner(other.now)), "tanque 1 venceu a rodada!");
  other.Hear(MsgSng(2));
  other.feed.Clear();
  other.Hear(MsgTro(IndexOf(1), 0, 0, 1));  // the hit before the clear waits no more
  EXPECT_TRUE(other.feed.Empty());
}

}  // namespace
}  // namespace kv
