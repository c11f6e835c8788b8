// The bans and their file: what a file gives, what a bad one does, and when a ban ends.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "protocol/wire/Wire.h"
#include "server/door/Bans.h"
#include "tests/common/Files.h"

namespace kv::test {
namespace {

TEST(Bans, FileLoadsOrIsToldAndKept) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.path().toStdString() + "/bans.txt";
  const struct {
    std::string text;
    std::vector<std::string> banned;  // at second 100
    std::string error;
  } cases[] = {
      {"ana,0\r\nBob,150\r\n\r\ncid,99\r\n", {"ana", "Bob"}, ""},
      {"ana,0\n", {"ana"}, ""},
      {"ana,0\r\nbob\r\n", {}, path + " line 2: not \"nickname,seconds\""},
      {",0\r\n", {}, path + " line 1: not \"nickname,seconds\""},
      {"ana,-5\r\n", {}, path + " line 1: not \"nickname,seconds\""},
      {"ana,1x\r\n", {}, path + " line 1: not \"nickname,seconds\""},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary) << c.text;
    TBans bans(path);
    std::string error;
    try {
      bans.Load();
    } catch (const KvError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.text;
    std::vector<std::string> banned;
    for (const TBan& b : bans.List(100)) banned.push_back(b.nick);
    EXPECT_EQ(banned, c.banned) << c.text;
    // A file that could not be read is never written over: the ban holds in memory only.
    if (!c.error.empty()) {
      EXPECT_THROW(bans.Ban("dan", 0), KvError);
      EXPECT_TRUE(bans.Banned("DAN", 100));
      EXPECT_EQ(ReadAll(path), c.text);
    }
  }
}

TEST(Bans, LetterCaseExpiryAndTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.path().toStdString() + "/bans.txt";
  TBans bans(path);
  bans.Load();  // none yet
  bans.Ban("Ana", 0);
  bans.Ban("bob", 200);
  EXPECT_EQ(ReadAll(path), "Ana,0\r\nbob,200\r\n");
  EXPECT_TRUE(bans.Banned("BOB", 199));
  EXPECT_FALSE(bans.Banned("BOB", 200));  // ended, and forgotten
  EXPECT_TRUE(bans.Banned("ANA", 1000));
  EXPECT_FALSE(bans.Banned("CID", 0));
  bans.Ban("ANA", 300);  // renewed, keeping its place and spelling
  EXPECT_FALSE(bans.Unban("bob"));
  EXPECT_EQ(ReadAll(path), "Ana,300\r\n");
  EXPECT_TRUE(bans.Unban("ana"));
  EXPECT_EQ(ReadAll(path), "");

  TBans again(path);
  bans.Ban("cid", 0);
  again.Load();
  ASSERT_EQ(again.List(0).size(), 1u);
  EXPECT_EQ(again.List(0)[0].nick, "cid");
}

}  // namespace
}  // namespace kv::test
