// The bans and their file: what a file gives, what a bad one does, and when a ban ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  const auto kept = [](int n) {
    return std::to_string(n) + (n == 1 ? " ban" : " bans") +
           " read and in force; the file is not written over until the server restarts";
  };
  const struct {
    std::string text;
    std::vector<std::string> banned;  // at second 100
    std::string error;
  } cases[] = {
      {"ana,0\r\nBob,150\r\n\r\ncid,99\r\n", {"ana", "Bob"}, ""},
      {"ana,0\n", {"ana"}, ""},
      // A line that does not read costs no other ban: the others are in force, and the
      // operator hears which lines did not read.
      {"ana,0\r\nbob\r\n", {"ana"}, path + " line 2: not \"nickname,seconds\"; " + kept(1)},
      {",0\r\n", {}, path + " line 1: not \"nickname,seconds\"; " + kept(0)},
      {"ana,-5\r\n", {}, path + " line 1: not \"nickname,seconds\"; " + kept(0)},
      {"ana,1x\r\n", {}, path + " line 1: not \"nickname,seconds\"; " + kept(0)},
      {"ana,0\r\nbob,-5\r\n\r\ncid,0\r\n\x01\xFF\x02\r\neva,7,0\r\n",
       {"ana", "cid", "eva,7"},
       path + " lines 2, 5: not \"nickname,seconds\"; " + kept(3)},
      {std::string("\x7F"
                   "ELF\x02\x01\x00\x00\n\x00\x00,\n",
                   13) +
           "ana,0\n",
       {"ana"},
       path + " lines 1, 2: not \"nickname,seconds\"; " + kept(1)},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    TBans bans(path);
    std::string error;
    try {
      bans.Load();
    } catch (const KvError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(bans.Writable(), c.error.empty());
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

TEST(Bans, ALineListsTenNumbersThenCountsTheRest) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.path().toStdString() + "/bans.txt";
  std::string text = "ana,0\n";
  for (int i = 0; i < 25; ++i) text += "lixo\n";
  std::ofstream(path, std::ios::binary) << text;
  TBans bans(path);
  std::string error;
  try {
    bans.Load();
  } catch (const KvError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, path +
                       " lines 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 and 15 more: not "
                       "\"nickname,seconds\"; 1 ban read and in force; the file is not written "
                       "over until the server restarts");
  EXPECT_TRUE(bans.Banned("ANA", 0));
}

TEST(Bans, WhatIsNoRegularFileIsRefusedAtOnceAndNeverWrittenOver) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string base = dir.path().toStdString() + "/";
  ASSERT_EQ(::mkfifo((base + "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((base + "folder").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("/dev/zero", (base + "zero").c_str()), 0);
  for (const char* name : {"fifo", "folder", "zero"}) {
    SCOPED_TRACE(name);
    TBans bans(base + name);
    // A FIFO with no writer would block an open without O_NONBLOCK for ever: this returns.
    try {
      bans.Load();
      ADD_FAILURE() << "loaded";
    } catch (const KvError& e) {
      EXPECT_NE(std::string(e.what()).find("is not a regular file"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("no ban is read from it"), std::string::npos);
    }
    EXPECT_FALSE(bans.Writable());
    EXPECT_THROW(bans.Ban("dan", 0), KvError);
    EXPECT_TRUE(bans.Banned("DAN", 0));  // in force until the server stops
  }
  struct stat st {};
  ASSERT_EQ(::lstat((base + "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat((base + "zero").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(Bans, LookAlikesOfABannedNameAreBannedToo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TBans bans(dir.path().toStdString() + "/bans.txt");
  bans.Load();
  bans.Ban("ana", 0);
  bans.Ban(
      "J\xD5"
      "AO ",
      0);  // "JÕAO " as the operator typed it
  // What reads as a banned name on a screen is that name: letter case, accents in cp1252 or
  // UTF-8, spaces of any kind anywhere.
  for (const std::string nick : {"ana", "ANA", "ana ", " ana", "a na", "\xE1na", "an\xE1",
                                 "\xC3\xA1na", "an\xC3\x81", "ana\xA0",
                                 "\xC2\xA0"
                                 "ana",
                                 "\xC1NA", "ana\t", "joao", "Jo\xE3o", "JO\xC3\x83O"})
    EXPECT_TRUE(bans.Banned(nick, 0)) << nick;
  for (const std::string nick : {"anab", "ann", "an", "anna", "jo", "joana", ""})
    EXPECT_FALSE(bans.Banned(nick, 0)) << nick;
  // The operator's own commands take the same spellings.
  EXPECT_TRUE(bans.Unban("\xC1na"));
  EXPECT_FALSE(bans.Banned("ANA", 0));
  bans.Ban("Joao", 100);  // renews the ban typed "JÕAO "
  ASSERT_EQ(bans.List(0).size(), 1u);
  EXPECT_EQ(bans.List(0)[0].nick,
            "J\xD5"
            "AO ");
  EXPECT_EQ(bans.List(0)[0].untilSec, 100);
}

}  // namespace
}  // namespace kv::test
