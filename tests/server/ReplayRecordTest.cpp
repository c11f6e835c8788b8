// The server's recording: every tick as the players got it and what it took in, in files that
// compute again tick for tick; files per match and per hour, the folder within its size, the
// last minutes saved on request, and nothing at all with recording off.
#include <gtest/gtest.h>
#include <utime.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "replay/ReplayFile.h"
#include "server/record/Archive.h"
#include "server/record/Rerun.h"
#include "tests/server/ReplayGames.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using replay::TBlock;
using replay::TReplayReader;
using test::TReplayTable;

std::vector<replay::TTickRecord> AllTicks(const TReplayReader& r) {
  std::vector<replay::TTickRecord> ticks;
  for (std::size_t i = 0; i < r.Blocks(); ++i) {
    TBlock b = r.Block(i);
    ticks.insert(ticks.end(), b.ticks.begin(), b.ticks.end());
  }
  return ticks;
}

TEST(ReplayRecord, EveryTickIsRecordedAsSentAndComputesAgain) {
  for (const test::TReplayGame& game : test::ReplayGames()) {
    SCOPED_TRACE(game.name);
    TReplayTable table(game);
    table.Play();
    table.Close();
    const std::vector<std::string> files = table.Files();
    ASSERT_FALSE(files.empty());
    std::vector<replay::TTickRecord> ticks;
    bool rounds = false, hits = false;
    // A match won, a new one begun after it, and files that start mid-match: with rounds won,
    // and in the pause after a won match.
    bool matchWon = false, newMatch = false, startsMidMatch = false, startsInMatchPause = false;
    for (const std::string& f : files) {
      const TReplayReader r = TReplayReader::Open(f);
      EXPECT_TRUE(r.Complete()) << f << ": " << r.Damage();
      EXPECT_EQ(r.Header().serverName, "golden");
      EXPECT_EQ(r.Header().matchHits, game.matchHits);
      EXPECT_EQ(r.Header().matchRounds, game.matchRounds);
      const replay::TKeyframe& first = r.Block(0).keyframe;
      for (const replay::TMatchSlotState& m : first.match)
        startsMidMatch = startsMidMatch || m.rounds > 0;
      startsInMatchPause = startsInMatchPause || first.round.matchWinner != 0;
      const TReplayCheck check = CheckReplay(r);
      EXPECT_TRUE(check.same) << f << " tick " << check.tick << ": " << check.how;
      EXPECT_EQ(check.ticks, r.EndTick() - r.FirstTick());
      for (const replay::TTickRecord& t : AllTicks(r)) {
        ticks.push_back(t);
        rounds = rounds || t.messages.find("rnd:") != std::string::npos;
        hits = hits || t.messages.find("sng:") != std::string::npos;
        newMatch = newMatch || (matchWon && t.messages.find("\nmst:1|") != std::string::npos);
        matchWon = matchWon || t.messages.find("\nmch:") != std::string::npos;
      }
    }
    // One file after the other, every tick once, in order (a slot is held from the first).
    ASSERT_EQ(ticks.size(), static_cast<std::size_t>(game.ticks));
    for (std::size_t t = 0; t < ticks.size(); ++t) ASSERT_EQ(ticks[t].tick, t);
    EXPECT_TRUE(hits);
    EXPECT_EQ(rounds, game.matchHits > 0);
    // A match's file ends with the block in which a round was won.
    if (game.matchHits > 0) {
      EXPECT_GT(files.size(), 1u);
    }
    EXPECT_EQ(matchWon, game.matchHits > 0);
    EXPECT_EQ(newMatch, game.matchHits > 0);
    EXPECT_EQ(startsMidMatch, game.matchHits > 0);
    EXPECT_EQ(startsInMatchPause, game.matchHits > 0);
    // What the first player got in each tick is the record: one frame once it asked for them.
    int compared = 0;
    for (std::size_t t = 0; t < ticks.size(); ++t) {
      if (table.sent[t].rfind("frm:", 0) != 0) continue;
      EXPECT_EQ(table.sent[t], "frm:" + ticks[t].messages) << t;
      ++compared;
    }
    EXPECT_GT(compared, game.ticks / 2);
  }
}

// The inputs are what the check computes from: a changed key, a changed message, a changed
// keyframe is found at its tick.
TEST(ReplayRecord, TheCheckFindsTheFirstTickThatDiffers) {
  TReplayTable table(test::ReplayGames()[0]);
  table.Play();
  table.Close();
  ASSERT_EQ(table.Files().size(), 1u);
  const TReplayReader r = TReplayReader::Open(table.Files()[0]);
  std::vector<TBlock> blocks;
  for (std::size_t i = 0; i < r.Blocks(); ++i) blocks.push_back(r.Block(i));
  ASSERT_GE(blocks.size(), 4u);

  auto rewrite = [&](const std::vector<TBlock>& changed) {
    const std::string path = table.dir + "changed.kvr";
    fs::remove(path);
    replay::TReplayWriter w(path, r.Header(), 1);
    for (const TBlock& b : changed) w.Append(b.keyframe, b.ticks);
    w.Finish();
    return CheckReplay(TReplayReader::Open(path));
  };
  ASSERT_TRUE(rewrite(blocks).same);

  {
    // A turn that never came: the tank's heading in that tick's "tnk:" is not the record's.
    std::vector<TBlock> b = blocks;
    replay::TTickRecord* hit = nullptr;
    for (replay::TTickRecord& t : b[1].ticks)
      for (auto it = t.inputs.begin(); it != t.inputs.end() && !hit; ++it)
        if (it->kind == replay::TInputKind::key && it->code == "kdr") {
          t.inputs.erase(it);
          hit = &t;
          break;
        }
    ASSERT_NE(hit, nullptr);
    const TReplayCheck c = rewrite(b);
    EXPECT_FALSE(c.same);
    EXPECT_EQ(c.tick, hit->tick);
    EXPECT_NE(c.how.find("tnk:"), std::string::npos) << c.how;
  }
  {
    // A message that was not what the battle computes: that tick, that message, both texts.
    std::vector<TBlock> b = blocks;
    replay::TTickRecord& t = b[2].ticks[7];
    const std::size_t at = t.messages.find("tnk:3|");
    ASSERT_NE(at, std::string::npos);
    const std::string was = t.messages.substr(at, t.messages.find('\n', at) - at);
    t.messages.insert(at + 6, "9");
    const TReplayCheck c = rewrite(b);
    EXPECT_FALSE(c.same);
    EXPECT_EQ(c.tick, t.tick);
    EXPECT_EQ(c.how,
              "message 3: recorded \"tnk:3|9" + was.substr(6) + "\", computed \"" + was + "\"");
  }
  {
    // A keyframe whose generator stands elsewhere than the battle's.
    std::vector<TBlock> b = blocks;
    b[3].keyframe.generator.draws += 1;
    const TReplayCheck c = rewrite(b);
    EXPECT_FALSE(c.same);
    EXPECT_EQ(c.tick, b[3].keyframe.tick);
    EXPECT_NE(c.how.find("the keyframe differs: generator's draws"), std::string::npos) << c.how;
  }
  {
    // A file with a block missing in its middle.
    std::vector<TBlock> b = blocks;
    b.erase(b.begin() + 2);
    const TReplayCheck c = rewrite(b);
    EXPECT_FALSE(c.same);
    EXPECT_NE(c.how.find("was due"), std::string::npos) << c.how;
  }
}

TEST(ReplayRecord, NoRecordingWritesNothing) {
  TReplayTable table(test::ReplayGames()[0], false);
  table.Play();
  std::string path, error;
  table.server->SaveReplay(60, [&](const std::string& p, const std::string& e) {
    path = p;
    error = e;
  });
  table.Close();
  EXPECT_FALSE(fs::exists(table.dir + "replays"));
  EXPECT_EQ(path, "");
  EXPECT_EQ(error, "recording is off (--no-record)");
}

TEST(ReplayRecord, SaveReplayKeepsTheLastSecondsInAFileOfTheirOwn) {
  TReplayTable table(test::ReplayGames()[0]);
  table.Play();  // 900 ticks: 36 s
  std::string path, error;
  table.server->SaveReplay(10, [&](const std::string& p, const std::string& e) {
    path = p;
    error = e;
  });
  EXPECT_EQ(error, "");
  ASSERT_NE(path, "");
  EXPECT_NE(path.find("-saved.kvr"), std::string::npos) << path;
  const TReplayReader r = TReplayReader::Open(path);
  EXPECT_TRUE(r.Complete());
  // The blocks that hold the last 10 s, up to the last tick played.
  EXPECT_EQ(r.EndTick(), 900u);
  EXPECT_LE(r.FirstTick(), 900u - 250u);
  EXPECT_GT(r.FirstTick(), 900u - 250u - 2 * replay::kKeyframeTicks);
  const TReplayCheck check = CheckReplay(r);
  EXPECT_TRUE(check.same) << check.tick << ": " << check.how;
  table.Close();
}

TEST(ReplayRecord, EndlessPlayStartsAFileEachHour) {
  TReplayTable table({"hours", 0, 3, 2, 0, 400});
  table.server->FormCreate();
  for (int t = 0; t < 400; ++t) {
    table.server->Timer1Timer();
    table.steadyMs += 40;
    // Half way the wall clock jumps an hour, as an hour of play would have moved it.
    table.wallMs += t == 200 ? TReplayArchive::kFileMs : 40;
  }
  table.Close();
  const std::vector<std::string> files = table.Files();
  ASSERT_EQ(files.size(), 2u);
  std::uint32_t end = 0;
  for (const std::string& f : files) {
    const TReplayReader r = TReplayReader::Open(f);
    EXPECT_EQ(r.FirstTick(), end);
    end = r.EndTick();
    EXPECT_TRUE(CheckReplay(r).same);
  }
  EXPECT_EQ(end, 400u);
}

TEST(ReplayRecord, AFieldNobodyHoldsIsNotWritten) {
  TReplayTable table({"empty", 0, 3, 0, 0, 300});
  table.Play();
  table.Close();
  EXPECT_TRUE(table.Files().empty());
}

// The folder within its size: the oldest files go, the newest and the one being written stay.
TEST(ReplayArchive, TrimKeepsTheNewestFilesWithinTheSize) {
  QTemporaryDir tmp;
  const std::string dir = tmp.path().toStdString() + "/";
  const struct {
    const char* name;
    std::size_t bytes;
    int ageSeconds;
  } files[] = {{"a.kvr", 400, 400},
               {"b.kvr", 400, 300},
               {"c.kvr", 400, 200},
               {"d.kvr", 400, 100},
               {"notes.txt", 5000, 500}};
  for (const auto& f : files) {
    std::ofstream(dir + f.name) << std::string(f.bytes, 'x');
    const fs::file_time_type t =
        fs::file_time_type::clock::now() - std::chrono::seconds(f.ageSeconds);
    fs::last_write_time(dir + f.name, t);
  }
  TReplayArchive archive(dir, replay::THeader{}, 1000);
  archive.Trim();
  EXPECT_FALSE(fs::exists(dir + "a.kvr"));
  EXPECT_FALSE(fs::exists(dir + "b.kvr"));
  EXPECT_TRUE(fs::exists(dir + "c.kvr"));
  EXPECT_TRUE(fs::exists(dir + "d.kvr"));
  EXPECT_TRUE(fs::exists(dir + "notes.txt"));  // not a replay: never counted, never removed
}

TEST(ReplayArchive, TheFileBeingWrittenIsNeverTrimmed) {
  QTemporaryDir tmp;
  const std::string dir = tmp.path().toStdString() + "/";
  TReplayArchive archive(dir, replay::THeader{}, 1);  // a folder of one byte
  TRecordedBlock block;
  block.held = true;
  block.wallMs = 1'765'000'000'000;
  block.ticks.push_back({0, 0, {}, "mtl\n"});
  archive.Add(block);
  const std::string open = archive.OpenPath();
  ASSERT_NE(open, "");
  archive.Trim();
  EXPECT_TRUE(fs::exists(open));
  archive.Close();
  archive.Trim();
  EXPECT_FALSE(fs::exists(open));
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// The golden replays: short games recorded once and kept, computed again by today's battle.
// A change to the rules or the score that changes what players saw fails here (and in the
// check of srvKV --check-replay that ./test runs on the same files). Written again with
//   KV_WRITE_GOLDEN_REPLAYS=tests/data/replays kvtest_server --gtest_filter='ReplayGolden.*'
TEST(ReplayGolden, WrittenOnlyWhenAsked) {
  const char* out = std::getenv("KV_WRITE_GOLDEN_REPLAYS");
  if (!out) GTEST_SKIP() << "KV_WRITE_GOLDEN_REPLAYS names no folder";
  for (const test::TReplayGame& game : test::ReplayGames()) {
    TReplayTable table(game);
    table.Play();
    table.Close();
    int k = 0;
    for (const std::string& f : table.Files()) {
      const std::string to =
          std::string(out) + "/" + game.name + "-" + std::to_string(++k) + ".kvr";
      fs::copy_file(f, to, fs::copy_options::overwrite_existing);
    }
  }
}

TEST(ReplayGolden, EveryGoldenReplayComputesAgainTickForTick) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(std::string(KV_TEST_DATA_DIR) + "/replays"))
    if (e.path().extension() == ".kvr") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 2u);
  // What the files must hold for the check to guard the match's rules: a match won, and files
  // that start mid-match (rounds won) and in the pause after a won match.
  bool matchWon = false, startsMidMatch = false, startsInMatchPause = false;
  for (const std::string& f : files) {
    const TReplayReader r = TReplayReader::Open(f);
    EXPECT_TRUE(r.Complete()) << f;
    const TReplayCheck check = CheckReplay(r);
    EXPECT_TRUE(check.same) << f << " tick " << check.tick << ": " << check.how;
    EXPECT_GT(check.ticks, 0u) << f;
    const replay::TKeyframe& first = r.Block(0).keyframe;
    for (const replay::TMatchSlotState& m : first.match)
      startsMidMatch = startsMidMatch || m.rounds > 0;
    startsInMatchPause = startsInMatchPause || first.round.matchWinner != 0;
    for (const replay::TTickRecord& t : AllTicks(r))
      matchWon = matchWon || t.messages.find("\nmch:") != std::string::npos;
  }
  EXPECT_TRUE(matchWon);
  EXPECT_TRUE(startsMidMatch);
  EXPECT_TRUE(startsInMatchPause);
}

}  // namespace
}  // namespace kv
