// Seats that outlive a restart: "lugares.txt" written every few seconds and at shutdown, read at
// start, and for 30 s each saved tank and place in the line kept for its holder, on the test's
// clock.
#include <algorithm>
#include <filesystem>
#include <map>

#include "protocol/wire/Wire.h"
#include "replay/ReplayFile.h"
#include "server/record/Rerun.h"
#include "server/seats/SeatsFile.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

using Msgs = std::vector<std::string>;

class SeatsKeptTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Players registered in an earlier run, each with a plain password (it logs in at once).
    std::string registry = kHeader;
    for (const char* nick : {"ana", "bob", "cid", "dan", "eva", "fay", "gus"})
      registry += std::string(",") + nick + ",pw,,0,300,300,15,0,\r\n";
    WriteAll(Path("cadastro.txt"), registry);
  }
  TServerSetup MakeSetup() override {
    TServerSetup setup = ServerTest::MakeSetup();
    setup.clockMs = [this] { return now; };
    setup.bots = bots;
    setup.matchHits = matchHits;
    setup.record = record;
    return setup;
  }
  // A start over the folder as it is now, on the test's clock.
  void Start() {
    Make();
    rooms->events.clockMs = [this] { return now; };
    port.sent.clear();
    port.notes.clear();
    playing.clear();
    ASSERT_TRUE(server->FormCreate());
    port.sent.clear();
  }
  // nick logs in from 127.0.0.<host> (any command joins a player who is not in the game).
  void LogIn(const std::string& nick, int host) {
    server->UDP1DataReceived("#-/" + nick + "|pw|png:", Ip(host));
    playing[nick] = host;
  }
  // The clock moves on by ms, the ticks run, and everybody who logged in answers as a client
  // does (nobody is dropped for silence).
  void Wait(std::int64_t ms) {
    for (std::int64_t step; ms > 0; ms -= step) {
      step = std::min<std::int64_t>(ms, 2000);
      for (const auto& [nick, host] : playing)
        server->UDP1DataReceived("#-/" + nick + "|pw|png:", Ip(host));
      now += step;
      server->Timer1Timer();
    }
  }
  static std::string Ip(int host) { return "127.0.0." + std::to_string(host); }
  int Jg(const std::string& nick) const {
    return rooms->cad.Jg(rooms->cad.FindNick(UpperAscii(nick)));
  }
  std::vector<std::string> Notes(const std::string& marker) const {
    std::vector<std::string> out;
    for (const std::string& n : port.notes)
      if (const std::size_t at = n.find(marker); at != std::string::npos)
        out.push_back(n.substr(at));
    return out;
  }
  std::string SeatsFile() const { return ReadAll(Path("lugares.txt")); }

  std::int64_t now = 1'000'000;
  std::map<std::string, int> playing;  // nickname -> host
  int bots = 0;
  int matchHits = 0;
  bool record = false;
};

// A whole restart: tanks 1..4 held and two waiting; the next run gives each her own back, in
// whatever order they come, keeps the line's order, and after 30 s lets the rest go on as usual.
TEST_F(SeatsKeptTest, ARestartGivesEachHerTankAndPlaceBack) {
  Start();
  const Msgs first = {"ana", "bob", "cid", "dan", "eva", "fay"};
  for (std::size_t k = 0; k < first.size(); ++k) LogIn(first[k], 10 + static_cast<int>(k));
  ASSERT_EQ(Jg("dan"), 4);
  ASSERT_EQ(Jg("fay"), 6);
  // ana drives and turns a little; bob fires twice.
  server->UDP1DataReceived("#-/ana|pw|kdr:1", Ip(10));
  server->UDP1DataReceived("#-/ana|pw|ktr:1", Ip(10));
  server->UDP1DataReceived("#-/bob|pw|ksp:2", Ip(11));
  server->UDP1DataReceived("#-/bob|pw|ksp:2", Ip(11));
  const TTank ana = rooms->battle.Tank(1), bob = rooms->battle.Tank(2), dan = rooms->battle.Tank(4);
  ASSERT_EQ(ana.hullAngle, 16);
  ASSERT_EQ(ana.turretAngle, 32);
  ASSERT_EQ(bob.ammo, 13);
  server->FormDestroy();
  const auto line = [](int n, const TTank& t, const std::string& nick) {
    return "tanque," + std::to_string(n) + "," + std::to_string(t.x) + "," + std::to_string(t.y) +
           "," + std::to_string(t.hullAngle) + "," + std::to_string(t.turretAngle) + "," +
           std::to_string(t.ammo) + "," + nick + "\r\n";
  };
  const TTank cid = rooms->battle.Tank(3);
  EXPECT_EQ(SeatsFile(), "srvKV lugares 1\r\npartida,1,0,0,0,0,0\r\n" + line(1, ana, "ana") +
                             line(2, bob, "bob") + line(3, cid, "cid") + line(4, dan, "dan") +
                             "fila,eva\r\nfila,fay\r\n");

  // The next run: dan first, then fay, a newcomer, eva, ana; bob and cid never come.
  now += 60'000;
  Start();
  EXPECT_EQ(
      Notes("lugares.txt:"),
      (Msgs{"lugares.txt: 4 tanks and 2 places in the line kept for their holders for 30 s"}));
  for (int n = 1; n <= kSlots; ++n) EXPECT_FALSE(rooms->battle.Present(n)) << n;
  LogIn("dan", 20);
  EXPECT_EQ(Jg("dan"), 4);
  EXPECT_EQ(port.To(Ip(20)).front(), MsgTnk(4, 1, dan.x, dan.y, 0, 0, 0, 15));
  LogIn("fay", 21);
  EXPECT_EQ(Jg("fay"), 6);  // her place: second, behind eva's kept one
  EXPECT_EQ(port.To(Ip(21)).front(), "fla:2");
  LogIn("gus", 22);  // a newcomer queues behind every kept place
  EXPECT_EQ(Jg("gus"), 7);
  EXPECT_EQ(port.To(Ip(22)).front(), "fla:3");
  LogIn("eva", 23);
  EXPECT_EQ(Jg("eva"), 5);
  EXPECT_EQ(port.To(Ip(23)).front(), "fla:1");
  Wait(29'999);
  LogIn("ana", 24);
  EXPECT_EQ(Jg("ana"), 1);
  // Where it stood and as it faced, stopped, with its rounds: the join's own messages.
  EXPECT_EQ(port.To(Ip(24)).front(), MsgTnk(1, 1, ana.x, ana.y, 0, 16, 32, ana.ammo));
  EXPECT_EQ(rooms->battle.Tank(1).dx, ana.dx);
  const TRegistry& cad = rooms->cad;
  const int anaRow = cad.FindNick("ANA");
  EXPECT_EQ(cad.Cell(colPx, anaRow), std::to_string(ana.x));
  EXPECT_EQ(cad.Cell(colMc, anaRow), std::to_string(ana.ammo));
  EXPECT_FALSE(rooms->battle.Present(2));
  EXPECT_FALSE(rooms->battle.Present(3));
  EXPECT_EQ(Notes("took back"),
            (Msgs{"took back tank 4 at 127.0.0.20, kept since the start",
                  "took back place 2 in the line at 127.0.0.21, kept since the start",
                  "took back place 1 in the line at 127.0.0.23, kept since the start",
                  "took back tank 1 at 127.0.0.24, kept since the start"}));

  // 30 s: the tanks nobody took back go to the line's head in its order; the rest close up.
  port.sent.clear();
  Wait(1);
  EXPECT_EQ(Jg("eva"), 2);
  EXPECT_EQ(Jg("fay"), 3);
  EXPECT_EQ(Jg("gus"), 5);
  EXPECT_EQ(Jg("bob"), 0);
  EXPECT_EQ(port.To(Ip(23))[1], "jog:2");
  Msgs places;  // what gus is told of his place, each move once
  for (const std::string& m : port.To(Ip(22)))
    if (m.starts_with("fla:")) places.push_back(m);
  EXPECT_EQ(places, (Msgs{"fla:2", "fla:1"}));
  EXPECT_EQ(Notes("seats kept"),
            (Msgs{"seats kept since the start and not taken back go on as usual: tank 2 (\"bob\"), "
                  "tank 3 (\"cid\")"}));
  // Too late for bob: he queues like anybody else.
  LogIn("bob", 25);
  EXPECT_EQ(Jg("bob"), 6);
}

// The file follows the game every five seconds while it changes, and is whole at shutdown; a
// crash loses at most the last five seconds.
TEST_F(SeatsKeptTest, WrittenEveryFiveSecondsWhileItChanges) {
  Start();
  LogIn("ana", 10);
  SetScene(rooms->battle, [](TField& f) {
    f.tanks[1].x = 1000;
    f.tanks[1].y = 700;
    f.tanks[1].dx = 8;
    f.tanks[1].dy = 0;
    f.tanks[1].throttle = 1;
  });
  Wait(4000);  // the ticks move her 8 pixels each
  EXPECT_EQ(SeatsFile(), "");
  Wait(1000);
  const auto text = [](int x) {
    return "srvKV lugares 1\r\npartida,1,0,0,0,0,0\r\ntanque,1," + std::to_string(x) +
           ",700,0,0,15,ana\r\n";
  };
  const int x = rooms->battle.Tank(1).x;
  EXPECT_EQ(SeatsFile(), text(x));
  Wait(4000);
  EXPECT_EQ(SeatsFile(), text(x));                      // not yet
  server->UDP1DataReceived("#-/ana|pw|kdw:1", Ip(10));  // she stops
  Wait(1000);
  const int stopped = rooms->battle.Tank(1).x;
  EXPECT_EQ(SeatsFile(), text(stopped));
  // Nothing changed: nothing is written (the file's time stays).
  WriteAll(Path("lugares.txt"), "srvKV lugares 1\r\npartida,1,0,0,0,0,0\r\n");
  Wait(5000);
  EXPECT_EQ(SeatsFile(), "srvKV lugares 1\r\npartida,1,0,0,0,0,0\r\n") << "written again";
  // (This run believes the file holds its own last text: the host's change above is kept.)
  server->FormDestroy();
  EXPECT_EQ(SeatsFile(), "srvKV lugares 1\r\npartida,1,0,0,0,0,0\r\n");
  EXPECT_TRUE(port.errors.empty());
}

// A file that does not read is told on the console, and the server starts as if there were none;
// one of another form is never written over, one of ours with a bad line is written anew.
TEST_F(SeatsKeptTest, ABadFileIsToldAndNothingIsKept) {
  const struct {
    std::string text, error;
    bool rewritten;
  } cases[] = {
      {"srvKV lugares 1\r\npartida,1,0,0,0,0,0\r\ntanque,9,808,640,0,0,15,ana\r\n",
       "lugares.txt line 3: not \"tanque,", true},
      {"bob,1797000000\r\n", "lugares.txt is not a seats file", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteAll(Path("lugares.txt"), c.text);
    Start();
    ASSERT_EQ(port.errors.size(), 1u);
    EXPECT_NE(port.errors[0].find(c.error), std::string::npos) << port.errors[0];
    EXPECT_NE(port.errors[0].find(c.rewritten ? "the next save writes it anew"
                                              : "it is not written over"),
              std::string::npos)
        << port.errors[0];
    EXPECT_FALSE(rooms->seating.Holding());
    LogIn("bob", 11);
    EXPECT_EQ(Jg("bob"), 1);  // the lowest free tank, as with no file
    Wait(5000);
    server->FormDestroy();
    port.errors.clear();
    if (c.rewritten) {
      EXPECT_TRUE(SeatsFile().starts_with("srvKV lugares 1\r\npartida,1,0,0,0,0,0\r\ntanque,1,"))
          << SeatsFile();
    } else {
      EXPECT_EQ(SeatsFile(), c.text);
    }
  }
}

// A computer-driven tank never takes a kept tank; once the hold is over, one takes what nobody
// took back. A file with nobody in it keeps nothing.
TEST_F(SeatsKeptTest, ComputerDrivenTanksWaitForTheHold) {
  bots = 4;
  WriteAll(Path("lugares.txt"),
           "srvKV lugares 1\r\npartida,1,0,0,0,0,0\r\ntanque,3,808,640,0,0,15,ana\r\n");
  Start();
  EXPECT_EQ(rooms->seating.BotSlots(), (1u << 1) | (1u << 2) | (1u << 4));
  EXPECT_TRUE(rooms->seating.Kept(3));
  Wait(30'000);
  EXPECT_EQ(rooms->seating.BotSlots(), (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4));
  EXPECT_FALSE(rooms->seating.Holding());
  // Too late for ana: she takes a computer-driven tank's place as any newcomer does.
  LogIn("ana", 10);
  EXPECT_EQ(Jg("ana"), 4);

  WriteAll(Path("lugares.txt"), "srvKV lugares 1\r\npartida,1,0,0,0,0,0\r\n");
  Start();
  EXPECT_FALSE(rooms->seating.Holding());
  EXPECT_TRUE(Notes("lugares.txt").empty());
}

// In a match the round and each slot's rounds won come back with the tank; a match of another
// length starts anew, and the seats are kept all the same.
TEST_F(SeatsKeptTest, TheMatchComesBackWithItsTanks) {
  matchHits = 5;
  const std::string file =
      "srvKV lugares 1\r\npartida,4,5,0,2,1,0\r\ntanque,2,808,640,0,0,15,ana\r\n"
      "tanque,3,816,640,0,0,15,bob\r\n";
  WriteAll(Path("lugares.txt"), file);
  Start();
  EXPECT_EQ(rooms->score.Rounds(), 3);  // round 4 is the one in play
  LogIn("ana", 10);
  EXPECT_EQ(Jg("ana"), 2);
  EXPECT_EQ(rooms->score.RoundsWon(2), 2);
  EXPECT_EQ(rooms->score.RoundsWon(3), 0);  // bob's are his, not his empty tank's
  // Saved meanwhile, bob's tank keeps them for him.
  Wait(5000);
  EXPECT_TRUE(SeatsFile().starts_with("srvKV lugares 1\r\npartida,4,5,0,2,1,0\r\n")) << SeatsFile();
  Wait(25'000);
  // bob never came: the next holder of his tank has won nothing.
  LogIn("cid", 12);
  EXPECT_EQ(Jg("cid"), 1);
  EXPECT_EQ(rooms->score.RoundsWon(3), 0);
  server->FormDestroy();
  EXPECT_TRUE(SeatsFile().starts_with("srvKV lugares 1\r\npartida,4,5,0,2,0,0\r\n")) << SeatsFile();

  matchHits = 3;
  WriteAll(Path("lugares.txt"), file);
  Start();
  EXPECT_EQ(rooms->score.Rounds(), 0);
  EXPECT_EQ(
      Notes("lugares.txt:"),
      (Msgs{"lugares.txt: the last run played to 5 hits a round, this one to 3: the rounds "
            "start anew",
            "lugares.txt: 2 tanks and 0 places in the line kept for their holders for 30 s"}));
  LogIn("bob", 11);
  EXPECT_EQ(Jg("bob"), 3);
  EXPECT_EQ(rooms->score.RoundsWon(3), 0);
}

// The replay of a run that took a match back starts where the match stood: its first keyframe
// holds the round, and her tank taken back brings its rounds won, so the game computes again.
TEST_F(SeatsKeptTest, TheReplayOfARunThatTookTheMatchBackComputesAgain) {
  matchHits = 5;
  record = true;
  WriteAll(Path("lugares.txt"),
           "srvKV lugares 1\r\npartida,4,5,0,2,1,0\r\ntanque,2,808,640,0,0,15,ana\r\n");
  Start();
  LogIn("ana", 10);
  ASSERT_EQ(Jg("ana"), 2);
  ASSERT_EQ(rooms->score.RoundsWon(2), 2);
  // Past the second keyframe, where the state computed is compared with the one recorded.
  for (std::uint32_t t = 0; t < replay::kKeyframeTicks + 10; ++t) Wait(40);
  server->FormDestroy();
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir + "replays"))
    files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u);
  const replay::TReplayReader r = replay::TReplayReader::Open(files[0]);
  ASSERT_GE(r.Blocks(), 2u);
  const replay::TBlock first = r.Block(0);
  EXPECT_EQ(first.keyframe.round.round, 4);
  EXPECT_EQ(r.Block(1).keyframe.match[1].rounds, 2);
  const TReplayCheck check = CheckReplay(r);
  EXPECT_TRUE(check.same) << "tick " << check.tick << ": " << check.how;
  EXPECT_EQ(check.ticks, r.EndTick() - r.FirstTick());
}

}  // namespace
}  // namespace kv::test
