// "lugares.txt" on its own: its lines byte for byte, the lines it refuses, and which files a
// run may write over; the match's accessors on the score that fill its "partida" line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "protocol/wire/Wire.h"
#include "server/base/Worker.h"
#include "server/seats/SeatsFile.h"
#include "tests/common/Files.h"
#include "tests/server/RecordingPort.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

TSavedSeats Sample() {
  TSavedSeats s;
  s.match.round = 3;
  s.match.target = 5;
  s.match.roundsWon = {0, 1, 0, 2, 0};
  s.tanks = {{1, 808, 640, 32, 48, 12, "ana"}, {3, 400, 1848, 0, 240, 0, "b,o\xE9"}};
  s.line = {"cid", "Dan"};
  return s;
}

const std::string kSampleText =
    "srvKV lugares 1\r\n"
    "partida,3,5,1,0,2,0\r\n"
    "tanque,1,808,640,32,48,12,ana\r\n"
    "tanque,3,400,1848,0,240,0,b,o\xE9\r\n"
    "fila,cid\r\n"
    "fila,Dan\r\n";

TEST(SeatsFile, LinesByteForByteAndBack) {
  EXPECT_EQ(SeatsText(Sample()), kSampleText);
  EXPECT_EQ(ReadSeatsText(kSampleText, "lugares.txt"), Sample());
  // Nobody anywhere: the match line alone. Lines ending in LF alone, or a last line without its
  // end, read the same (a file mended by hand).
  TSavedSeats empty;
  EXPECT_EQ(SeatsText(empty), "srvKV lugares 1\r\npartida,1,0,0,0,0,0\r\n");
  EXPECT_EQ(ReadSeatsText("srvKV lugares 1\npartida,1,0,0,0,0,0\n\nfila,\nfila,x", "f").line,
            (std::vector<std::string>{"", "x"}));
  // A nickname no line can hold is left out rather than breaking the file.
  TSavedSeats odd;
  odd.line = {"a\r\nfila,b", "c"};
  EXPECT_EQ(SeatsText(odd), "srvKV lugares 1\r\npartida,1,0,0,0,0,0\r\nfila,c\r\n");
}

TEST(SeatsFile, ABadLineIsNamedAndNothingIsTaken) {
  const std::string head = "srvKV lugares 1\r\npartida,1,0,0,0,0,0\r\n";
  const struct {
    std::string text, error;
    bool foreign;
  } cases[] = {
      {",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n",
       "f is not a seats file: its first line is not \"srvKV lugares 1\"", true},
      {"srvKV lugares 2\r\n" + head.substr(17), "f is not a seats file", true},
      {"srvKV lugares 1\r\n", "f: no \"partida\" line", false},
      {"", "f: no \"partida\" line", false},
      {head + "partida,1,0,0,0,0,0\r\n", "f line 3: a second \"partida\" line", false},
      {"srvKV lugares 1\r\npartida,0,0,0,0,0,0\r\n", "f line 2: not \"partida,", false},
      {"srvKV lugares 1\r\npartida,1,101,0,0,0,0\r\n", "f line 2: not \"partida,", false},
      {"srvKV lugares 1\r\npartida,1,5,0,0,0\r\n", "f line 2: not \"partida,", false},
      {"srvKV lugares 1\r\npartida,1,5,0,0,0,0,0\r\n", "f line 2: not \"partida,", false},
      {"srvKV lugares 1\r\npartida,1,5,0,-1,0,0\r\n", "f line 2: not \"partida,", false},
      {head + "tanque,5,808,640,0,0,15,ana\r\n", "f line 3: not \"tanque,", false},
      {head + "tanque,0,808,640,0,0,15,ana\r\n", "f line 3: not \"tanque,", false},
      {head + "tanque,1,399,640,0,0,15,ana\r\n", "f line 3: not \"tanque,", false},
      {head + "tanque,1,808,1849,0,0,15,ana\r\n", "f line 3: not \"tanque,", false},
      {head + "tanque,1,808,640,256,0,15,ana\r\n", "f line 3: not \"tanque,", false},
      {head + "tanque,1,808,640,0,0,-1,ana\r\n", "f line 3: not \"tanque,", false},
      {head + "tanque,1,808,640,0,0,15\r\n", "f line 3: not \"tanque,", false},
      {head + "tanque,1,808, 640,0,0,15,ana\r\n", "f line 3: not \"tanque,", false},
      {head + "tanque,2,808,640,0,0,15,ana\r\ntanque,2,808,640,0,0,15,bob\r\n",
       "f line 4: tank 2 twice", false},
      {head + "tanque,2,808,640,0,0,15,ana\r\ntanque,1,808,640,0,0,15,bob\r\n",
       "f line 4: the tanks are not in slot order", false},
      {head + "tanque,2,808,640,0,0,15,ana\r\nfila,ANA\r\n",
       "f line 4: a nickname already seated or in line", false},
      {head + "fila,bob\r\nfila,Bob\r\n", "f line 4: a nickname already seated or in line", false},
      {head + "fila\r\n", "f line 3: neither \"partida\", \"tanque\" nor \"fila\"", false},
      {head + "lugar,1,ana\r\n", "f line 3: neither \"partida\", \"tanque\" nor \"fila\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bool foreign = !c.foreign;
    try {
      ReadSeatsText(c.text, "f", &foreign);
      ADD_FAILURE() << "read";
    } catch (const KvError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
    EXPECT_EQ(foreign, c.foreign);
  }
}

class SeatsFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
  QTemporaryDir tmp;
  std::string path = tmp.path().toStdString() + "/lugares.txt";
  TStepWorker saver;
  TRecordingPort port;
};

TEST_F(SeatsFileOnDisk, WhatARunMayWriteOver) {
  const std::string next = SeatsText(TSavedSeats{});
  // None: nothing kept, and the first save makes it.
  {
    TSeatsFile f(path, saver, port);
    EXPECT_EQ(f.Load(), std::nullopt);
    f.SaveNow(next);
    EXPECT_EQ(ReadAll(path), next);
  }
  // One of ours with a bad line: the error says the next save writes it anew, and it does.
  const struct {
    std::string text;
    bool writable;
    std::string ending;
  } cases[] = {
      {"srvKV lugares 1\r\npartida,x\r\n", true,
       "; no seat is kept, and the next save writes it anew"},
      {"anything of the host's own\r\n", false, "; no seat is kept, and it is not written over"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteAll(path, c.text);
    TSeatsFile f(path, saver, port);
    try {
      f.Load();
      ADD_FAILURE() << "loaded";
    } catch (const KvError& e) {
      EXPECT_TRUE(std::string(e.what()).ends_with(c.ending)) << e.what();
    }
    EXPECT_EQ(f.Writable(), c.writable);
    f.SaveSoon(next);
    saver.RunAll();
    if (!c.writable) {
      EXPECT_THROW(f.SaveNow(next), KvError);
    }
    EXPECT_EQ(ReadAll(path), c.writable ? next : c.text);
  }
  // A folder in its place is never read nor written.
  ::remove(path.c_str());
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  TSeatsFile f(path, saver, port);
  EXPECT_THROW(f.Load(), KvError);
  EXPECT_FALSE(f.Writable());
  EXPECT_THROW(f.SaveNow(next), KvError);
}

TEST_F(SeatsFileOnDisk, BackgroundSavesWriteOnlyWhatChangedOneAtATime) {
  TSeatsFile f(path, saver, port);
  ASSERT_EQ(f.Load(), std::nullopt);
  const std::string a = SeatsText(TSavedSeats{}), b = SeatsText(Sample());
  f.SaveSoon(a);
  f.SaveSoon(b);  // the first is on its way: this one waits for a later call
  EXPECT_EQ(saver.Outstanding(), 1u);
  saver.RunAll();
  EXPECT_EQ(ReadAll(path), a);
  f.SaveSoon(a);  // the file holds it already
  EXPECT_EQ(saver.Outstanding(), 0u);
  f.SaveSoon(b);
  saver.RunAll();
  EXPECT_EQ(ReadAll(path), b);
  // A file read at start is not written again while nothing changed.
  TSeatsFile again(path, saver, port);
  ASSERT_EQ(again.Load(), Sample());
  again.SaveSoon(b);
  EXPECT_EQ(saver.Outstanding(), 0u);
  EXPECT_TRUE(port.errors.empty());
}

TEST_F(SeatsFileOnDisk, AFailedWriteIsToldOnceAndTriedAgain) {
  TSeatsFile f(path, saver, port);
  ASSERT_EQ(f.Load(), std::nullopt);
  {
    // No file may grow past a few bytes for a while: every write fails half way.
    TFileSizeLimit limit;
    for (int k = 0; k < 3; ++k) {
      f.SaveSoon(SeatsText(Sample()));
      saver.RunAll();
    }
  }
  EXPECT_EQ(port.errors.size(), 1u);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
  f.SaveSoon(SeatsText(Sample()));
  saver.RunAll();
  EXPECT_EQ(ReadAll(path), SeatsText(Sample()));
  EXPECT_EQ(port.errors.size(), 1u);
}

TEST(MatchState, TakenAndGivenBack) {
  TScore score(5);
  EXPECT_EQ(score.Match(), (TMatchState{1, 5, {}}));
  score.SetRoundsWon(2, 3);
  TMatchState back{7, 9, {0, 1, 0, 2, 4}};
  score.RestoreMatch(back);
  // The target is the server's own; the round in play and the rounds won come back.
  EXPECT_EQ(score.Match(), (TMatchState{7, 5, {0, 1, 0, 2, 4}}));
  EXPECT_EQ(score.Round(), 7);
  EXPECT_FALSE(score.RoundOver());
  // A new holder starts with no rounds won.
  score.TakeSlot(4, 10);
  EXPECT_EQ(score.RoundsWon(4), 0);
  EXPECT_EQ(score.RoundsWon(3), 2);
}

}  // namespace
}  // namespace kv::test
