// Attacks from the same LAN that need no flood to hurt: datagrams forged with a seated player's
// address, damaged rows, a registry grown to the size its load refuses, crashes between a
// registration's answer and its save, clients that vanish, names that look like the
// computer-driven tanks'. A recording port shows what goes out; the clock is the test's.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "protocol/wire/Wire.h"
#include "server/base/AtomicFile.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

class HostileLanTest : public LoadedServerTest {
 protected:
  TServerSetup MakeSetup() override {
    TServerSetup setup = ServerTest::MakeSetup();
    setup.clockMs = [this] { return now; };
    setup.maxOnline = maxOnline;
    setup.checker = &checker;
    setup.saver = saver.get();
    if (stepJournal) setup.journal = &journalSteps;
    return setup;
  }
  void Datagram(const std::string& bytes, const std::string& from) {
    server->UDP1DataReceived(bytes, from);
    checker.RunAll();
  }
  std::vector<std::string> SentTo(const std::string& host) const { return port.To(host); }
  static std::string Ip(int i) { return "127.0.1." + std::to_string(2 + i); }
  int Row(const std::string& nick) { return server->Cad().FindNick(UpperAscii(nick)); }
  int Hull(int slot) { return server->Battle().Tank(slot).hullAngle; }

  std::int64_t now = 50'000;
  std::size_t maxOnline = 512;
  TStepWorker checker;
  // Saves land only when a test says so; a crash drops those not landed with the process.
  std::unique_ptr<TStepWorker> saver = std::make_unique<TStepWorker>();
  // The journal's lines reach the disk when a test says so (with stepJournal; else at once).
  TStepWorker journalSteps;
  bool stepJournal = false;
  void Crash() {
    server.reset();
    rooms.reset();
    saver = std::make_unique<TStepWorker>();
    Make();
  }
  // The rooms go before the workers they posted to.
  void TearDown() override {
    server.reset();
    rooms.reset();
  }
};

TEST_F(HostileLanTest, ASecondNicknameFromASeatedAddressReachesNobodyThere) {
  Datagram("#-/ana|pw|png:", "127.0.0.5");
  Datagram("#-/carol|pw|png:", "127.0.0.6");
  Datagram("#-/carol|pw|off:", "127.0.0.6");
  ASSERT_EQ(server->Cad().Jg(Row("ana")), 1);
  ASSERT_FALSE(server->Cad().Online(Row("carol")));
  port.sent.clear();
  const int rows = server->Cad().RowCount();

  // Forged with ana's address: a new nickname and a known one (right password and all), as a
  // log-in, a ping, a key and a leave.
  for (const char* nick : {"bob", "carol"})
    for (const char* command : {"png:", "kdr:1", "kdr:2", "off:"})
      Datagram(BuildEnvelope(nick, "pw", command), "127.0.0.5");
  EXPECT_EQ(SentTo("127.0.0.5"), std::vector<std::string>{});
  EXPECT_EQ(server->Cad().RowCount(), rows);
  EXPECT_FALSE(server->Cad().Online(Row("carol")));
  EXPECT_EQ(server->Cad().OnlineRows(), std::vector<int>{Row("ana")});
  EXPECT_EQ(server->Seating().Seat(1).row, Row("ana"));

  // Her keys still steer her tank.
  const int hull = Hull(1);
  Datagram("#-/ana|pw|kdr:1", "127.0.0.5");
  EXPECT_EQ(Hull(1), (hull + 16) % 256);

  // Once she has left, another nickname plays from that address.
  Datagram("#-/ana|pw|off:", "127.0.0.5");
  port.sent.clear();
  Datagram("#-/bob|pw|png:", "127.0.0.5");
  EXPECT_EQ(server->Cad().Jg(Row("bob")), 1);
  EXPECT_NE(std::find(port.sent.begin(), port.sent.end(), TSent{"127.0.0.5", "jog:1"}),
            port.sent.end());
}

TEST_F(HostileLanTest, OneAddressHoldsOnePlaceOfTheOnlineLimit) {
  maxOnline = 8;
  Make();
  rooms->store.Load();
  // Twenty registrations from one address that answers every ping for every nickname it sent:
  // one session, the rest unanswered.
  const auto answerAll = [&] {
    for (int i = 0; i < 20; ++i)
      Datagram(BuildEnvelope("r" + std::to_string(i), "pw", "png:"), "127.0.0.5");
  };
  answerAll();
  for (int cycle = 0; cycle < 2; ++cycle) {
    rooms->seating.PingCycle();
    answerAll();
    rooms->seating.PingCycle();
  }
  EXPECT_EQ(server->Cad().OnlineRows(), std::vector<int>{Row("r0")});
  EXPECT_EQ(server->Cad().RowCount(), 2);
  // Newcomers from elsewhere find their places, up to the limit.
  for (int i = 0; i < 7; ++i) {
    Datagram(BuildEnvelope("n" + std::to_string(i), "pw", "png:"), Ip(i));
    EXPECT_TRUE(server->Cad().Online(Row("n" + std::to_string(i)))) << i;
  }
  EXPECT_EQ(server->Cad().OnlineRows().size(), 8u);
}

class HeldChecksTest : public HostileLanTest {
 protected:
  // The checker runs only when the test says so: the guesses' checks stay out.
  void Datagram(const std::string& bytes, const std::string& from) {
    server->UDP1DataReceived(bytes, from);
  }
};

TEST_F(HeldChecksTest, GuessesForgedWithAPlayersAddressNeverDelayHerCommands) {
  AddPlayer("ana", HashPassword("SEGREDO", rooms->logIn.Cost()), "", "0");
  AddPlayer("vera", HashPassword("CERTA", rooms->logIn.Cost()), "", "0");
  Datagram("#-/ana|segredo|png:", "127.0.0.5");
  checker.RunAll();
  ASSERT_EQ(server->Cad().Jg(1), 1);
  port.sent.clear();

  // A thousand guesses from her address, for her nickname and another, with checks left out;
  // her keys and pings come among them.
  int hull = Hull(1), applied = 0;
  for (int i = 0; i < 1000; ++i) {
    Datagram(BuildEnvelope(i % 2 ? "ana" : "vera", "guess" + std::to_string(i), "png:"),
             "127.0.0.5");
    if (i % 50 == 49) {
      Datagram("#-/ana|segredo|kdr:1", "127.0.0.5");
      applied += Hull(1) == (hull + 16) % 256;
      hull = Hull(1);
      Datagram("#-/ana|segredo|png:", "127.0.0.5");
    }
  }
  EXPECT_EQ(applied, 20);
  // The guesses took one turn at a time, within their address's bounds.
  EXPECT_LE(checker.Outstanding(), 1u);
  EXPECT_LE(rooms->logIn.Admission().Queued(), rooms->logIn.Admission().budgets.queuePerSender);
  checker.RunAll();
  EXPECT_EQ(SentTo("127.0.0.5"), std::vector<std::string>{});
  EXPECT_EQ(server->Cad().Jg(1), 1);
  EXPECT_TRUE(server->Cad().Online(1));
}

TEST_F(HostileLanTest, ANewcomerIsRegisteredWithinFiveSecondsOfARegistrationFlood) {
  // Forty addresses send a hundred new nicknames a second between them, each leaving at once
  // when it got a row so that its address is free for the next; a newcomer's client asks for
  // its nickname every two seconds from the tenth second on.
  const std::int64_t start = now;
  std::int64_t firstAsk = 0, inAfter = -1;
  int flooded = 0;
  for (int step = 0; step < 3000 && inAfter < 0; ++step) {
    now = start + 10LL * step;
    const std::string from = "127.0.2." + std::to_string(1 + step % 40);
    const std::string nick = "f" + std::to_string(step);
    Datagram(BuildEnvelope(nick, "pw", "srv:"), from);
    if (Row(nick) > 0) {
      ++flooded;
      Datagram(BuildEnvelope(nick, "pw", "off:"), from);
    }
    if (now - start >= 10'000 && (now - start) % 2000 == 0) {
      if (firstAsk == 0) firstAsk = now;
      Datagram("#-/novato|pw|srv:", "127.0.0.9");
      if (Row("novato") > 0) inAfter = now - firstAsk;
    }
  }
  std::printf("newcomer in after %lld ms; the flood got %d rows\n", static_cast<long long>(inAfter),
              flooded);
  ASSERT_GE(inAfter, 0) << "the newcomer never got in";
  EXPECT_LE(inAfter, 5000);
  // The common rate holds: the burst, then about one a second.
  EXPECT_LE(flooded, 30 + static_cast<int>((now - start) / 1000) + 1);
}

TEST_F(HeldChecksTest, AfterARestartAPlayerAtHerLastAddressGetsInThroughGuesses) {
  AddPlayer("ana", HashPassword("SEGREDO", rooms->logIn.Cost()), "", "0");
  Datagram("#-/ana|segredo|png:", "127.0.0.5");
  checker.RunAll();
  Datagram("#-/ana|segredo|off:", "127.0.0.5");  // she leaves cleanly: her Ip is cleared
  ASSERT_EQ(server->Cad().Cell(colIp, 1), "");
  server->FormDestroy();
  Crash();  // a new process: nothing verified, nothing in memory
  server->FormCreate();
  ASSERT_EQ(server->Cad().Cell(colIp, 1), "");
  port.sent.clear();

  // Thirty guesses a second from ten addresses, and one a second forged with her address. The
  // checker answers one check each 50 ms; her client asks every 2 s, from the first second on.
  const std::int64_t start = now;
  std::int64_t inAfter = -1;
  for (int step = 0; step < 1000 && inAfter < 0; ++step) {  // 10 ms steps
    now = start + 10LL * step;
    if (step % 3 == 0)
      Datagram(BuildEnvelope("ana", "x" + std::to_string(step), "srv:"), Ip(step % 10));
    if (step % 100 == 50)
      Datagram(BuildEnvelope("ana", "forjada" + std::to_string(step), "png:"), "127.0.0.5");
    if (step % 200 == 100) Datagram("#-/ana|segredo|srv:", "127.0.0.5");
    if (step % 5 == 4) checker.RunNext();
    if (server->Cad().Online(1) && server->Cad().Cell(colIp, 1) == "127.0.0.5")
      inAfter = now - start;
  }
  ASSERT_GE(inAfter, 0) << "she never got in";
  EXPECT_LE(inAfter, 5000);
  // Nothing told her client that her nickname was taken, nor to go.
  for (const std::string& m : SentTo("127.0.0.5")) {
    EXPECT_NE(m, std::string(kSysNickTaken));
    EXPECT_NE(m, "off:");
  }
}

TEST_F(HeldChecksTest, AfterARestartHerLastAddressHearsNoRefusalAndSkipsTheGuessesTurn) {
  AddPlayer("ana", HashPassword("SEGREDO", rooms->logIn.Cost()), "", "0");
  Datagram("#-/ana|segredo|png:", "127.0.0.5");
  checker.RunAll();
  Datagram("#-/ana|segredo|off:", "127.0.0.5");
  server->FormDestroy();
  Crash();
  server->FormCreate();
  ASSERT_EQ(server->Cad().Cell(colIp, 1), "");
  port.sent.clear();
  // A wrong password forged with her address is checked and not answered; from elsewhere it is.
  Datagram("#-/ana|errada|png:", "127.0.0.5");
  checker.RunAll();
  EXPECT_EQ(SentTo("127.0.0.5"), std::vector<std::string>{});
  Datagram("#-/ana|errada|png:", Ip(3));
  checker.RunAll();
  EXPECT_EQ(SentTo(Ip(3)), (std::vector<std::string>{std::string(kSysNickTaken), "off:"}));
  // A guess from elsewhere holds her nickname's turn; her own log-in does not wait for it.
  Datagram("#-/ana|x|png:", Ip(1));
  ASSERT_EQ(checker.Outstanding(), 1u);
  Datagram("#-/ana|segredo|png:", "127.0.0.5");
  EXPECT_EQ(checker.Outstanding(), 2u);
  checker.RunAll();
  EXPECT_TRUE(server->Cad().Online(1));
  EXPECT_EQ(server->Cad().Cell(colIp, 1), "127.0.0.5");
}

TEST_F(HostileLanTest, ADamagedPontosNeverLeavesAHalfSeatedPlayer) {
  // A short line such as ",x,pw," loads with an empty Pontos.
  const std::vector<std::string> damaged = {"", "12a", "99999999999"};
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    const int row = AddPlayer("p" + std::to_string(i), "pw", "", "0");
    rooms->cad.SetCell(colPontos, row, damaged[i]);
  }
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    const std::size_t notes = port.notes.size();
    Datagram(BuildEnvelope("p" + std::to_string(i), "pw", "png:"), Ip(static_cast<int>(i)));
    const int slot = static_cast<int>(i) + 1;
    EXPECT_EQ(server->Cad().Jg(static_cast<int>(i) + 1), slot) << i;
    EXPECT_EQ(server->Seating().Seat(slot).row, static_cast<int>(i) + 1);
    EXPECT_EQ(server->Seating().Seat(slot).points, 0);
    EXPECT_TRUE(server->Battle().Present(slot));
    ASSERT_EQ(port.notes.size(), notes + 2);  // joined, and the damaged cell
    EXPECT_NE(port.notes.back().find("\"p" + std::to_string(i) + "\" has Pontos \"" + damaged[i] +
                                     "\", which is no number: played as 0"),
              std::string::npos)
        << port.notes.back();
    // The cell stays as the file had it.
    EXPECT_EQ(server->Cad().Cell(colPontos, static_cast<int>(i) + 1), damaged[i]);
  }
  EXPECT_EQ(port.errors, std::vector<std::string>{});
  // The next player gets the free tank, and each one's keys steer their own.
  Datagram("#-/novo|pw|png:", Ip(9));
  EXPECT_EQ(server->Cad().Jg(Row("novo")), 4);
  const int hull1 = Hull(1), hull4 = Hull(4);
  Datagram("#-/p0|pw|kdr:1", Ip(0));
  EXPECT_EQ(Hull(1), (hull1 + 16) % 256);
  EXPECT_EQ(Hull(4), hull4);
}

TEST_F(HostileLanTest, AConfirmedRegistrationOutlivesACrashBeforeItsSave) {
  Datagram("#-/velho|pw|png:", Ip(0));
  saver->RunAll();  // velho is in the file
  ASSERT_FALSE(std::filesystem::exists(rooms->store.JournalPath()));
  Datagram("#-/novo|segredo|png:", Ip(1));
  Datagram("#-/outra|pw|png:", Ip(2));
  const std::vector<std::string> toNovo = SentTo(Ip(1));
  ASSERT_NE(std::find(toNovo.begin(), toNovo.end(), "jog:2"), toNovo.end());  // confirmed
  // The save never lands: the process dies here. A line cut short by the crash follows.
  {
    std::ofstream(rooms->store.JournalPath(), std::ios::binary | std::ios::app)
        << ",cortado,$argon2id$v=19$m=8";
  }
  const std::string novoSenha(server->Cad().Player(Row("novo")).senha);
  EXPECT_EQ(ReadAll(Path("cadastro.txt")).find("novo"), std::string::npos);
  Crash();
  server->FormCreate();
  ASSERT_EQ(server->Cad().RowCount(), 4);
  EXPECT_EQ(server->Cad().Nick(2), "novo");
  EXPECT_EQ(server->Cad().Nick(3), "outra");
  EXPECT_EQ(server->Cad().Player(2).senha, novoSenha);
  EXPECT_FALSE(server->Cad().Online(2));
  EXPECT_EQ(Row("cortado"), 0);
  bool told = false;
  for (const std::string& n : port.notes)
    told = told || n.find("cadastro.txt.journal: 2 registrations taken back") != std::string::npos;
  EXPECT_TRUE(told);
  // The rows taken back go into the next save, and the journal goes with it.
  saver->RunAll();
  EXPECT_NE(ReadAll(Path("cadastro.txt")).find(",novo,"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(rooms->store.JournalPath()));
  // She logs in with her password.
  Datagram("#-/novo|segredo|png:", Ip(1));
  EXPECT_TRUE(server->Cad().Online(2));
}

TEST_F(HostileLanTest, ARegistrationIsAnsweredOnlyOnceItsLineIsOnTheDisk) {
  stepJournal = true;
  Make();
  rooms->store.Load();
  // Two registrations of one nickname from two addresses, then another: all three hashed.
  Datagram("#-/novo|um|png:", Ip(0));
  Datagram("#-/NOVO|dois|png:", Ip(1));
  Datagram("#-/outra|pw|png:", Ip(2));
  ASSERT_EQ(journalSteps.Outstanding(), 3u);
  // No row and no answer while the lines are on their way; the addresses' datagrams wait.
  EXPECT_EQ(server->Cad().RowCount(), 1);
  EXPECT_EQ(port.sent, std::vector<TSent>{});
  Datagram("#-/novo|um|kdr:1", Ip(0));
  EXPECT_EQ(port.sent, std::vector<TSent>{});

  ASSERT_TRUE(journalSteps.RunNext());
  const std::string line = ReadAll(rooms->store.JournalPath());
  EXPECT_EQ(line.substr(0, 17), ",novo,$argon2id$v");
  EXPECT_EQ(line.substr(line.size() - 28), ",127.0.1.2,0,300,300,15,0,\r\n") << line;
  ASSERT_EQ(Row("novo"), 1);
  EXPECT_TRUE(server->Cad().Online(1));
  EXPECT_EQ(server->Cad().Jg(1), 1);
  const std::vector<std::string> toNovo = SentTo(Ip(0));
  EXPECT_NE(std::find(toNovo.begin(), toNovo.end(), "jog:1"), toNovo.end());
  EXPECT_EQ(Hull(1), 16);  // the key that waited behind the registration, in its order

  // The second line comes back after the row is there: that one is a wrong password now.
  ASSERT_TRUE(journalSteps.RunNext());
  checker.RunAll();
  EXPECT_EQ(server->Cad().RowCount(), 2);
  EXPECT_EQ(SentTo(Ip(1)), (std::vector<std::string>{std::string(kSysNickTaken), "off:"}));
  ASSERT_TRUE(journalSteps.RunNext());
  EXPECT_EQ(Row("outra"), 2);

  // A crash before any save: the rows come back with the passwords that were answered.
  stepJournal = false;
  Crash();
  server->FormCreate();
  ASSERT_EQ(server->Cad().RowCount(), 3);
  EXPECT_EQ(server->Cad().Nick(1), "novo");
  EXPECT_EQ(server->Cad().Nick(2), "outra");
  Datagram("#-/novo|um|png:", Ip(5));
  EXPECT_TRUE(server->Cad().Online(1));
  Datagram("#-/novo|dois|png:", Ip(6));
  EXPECT_EQ(SentTo(Ip(6)), (std::vector<std::string>{std::string(kSysNickTaken), "off:"}));
}

TEST_F(HostileLanTest, AJournalCutBeforeItsFirstLineEndsHoldsNobody) {
  // A kill between the journal's creation and its first whole line leaves these.
  for (const std::string journal : {"", ",cortado,$argon2id$v=19$m=8"}) {
    WriteAll(Path("cadastro.txt"), kHeader + ",velho,pw,,0,300,300,15,0,\r\n");
    WriteAll(rooms->store.JournalPath(), journal);
    Crash();
    rooms->store.Load();
    EXPECT_EQ(server->Cad().RowCount(), 2) << journal;
    EXPECT_EQ(Row("cortado"), 0);
    EXPECT_FALSE(std::filesystem::exists(rooms->store.JournalPath())) << journal;
    EXPECT_EQ(port.errors, std::vector<std::string>{});
  }
}

TEST_F(HostileLanTest, ARegistrationDuringASaveStaysInTheJournalForTheNext) {
  Datagram("#-/a|pw|png:", Ip(0));  // its save starts and is held
  Datagram("#-/b|pw|png:", Ip(1));  // comes while it runs
  saver->RunNext();                 // the save with a only lands
  const std::string journal = ReadAll(rooms->store.JournalPath());
  EXPECT_EQ(journal.find(",a,"), std::string::npos);
  EXPECT_EQ(journal.substr(0, 3), ",b,");
  saver->RunAll();
  EXPECT_FALSE(std::filesystem::exists(rooms->store.JournalPath()));
  EXPECT_NE(ReadAll(Path("cadastro.txt")).find(",b,"), std::string::npos);
}

TEST_F(HostileLanTest, StaleTemporaryFilesOfOursAreRemovedAtStartAndNothingElse) {
  namespace fs = std::filesystem;
  QTemporaryDir outside;
  const std::string elsewhere = outside.path().toStdString() + "/precious";
  WriteAll(elsewhere, "keep me");
  const std::vector<std::string> ours = {"cadastro.txt.tmp.AbCd1234", "cadastro.txt.tmp.zz9Z0000",
                                         "mapa.tbl.tmp.Q1w2E3r4", "lugares.txt.tmp.L7g4r3s0"};
  for (const std::string& name : ours) WriteAll(Path(name.c_str()), std::string(1000, 'x'));
  // Not ours by name, not regular files, or reaching another file.
  const std::vector<std::string> kept = {"cadastro.txt.tmp.short",    "cadastro.txt.tmp.AbCd12345",
                                         "cadastro.txt.tmp.Ab-d1234", "outro.txt.tmp.AbCd1234",
                                         "cadastro.txt.tmp.Link0000", "cadastro.txt.tmp.Dir00000",
                                         "cadastro.txt.tmp.Hard0000"};
  for (std::size_t i = 0; i < 4; ++i) WriteAll(Path(kept[i].c_str()), "x");
  fs::create_symlink(elsewhere, Path(kept[4].c_str()));
  fs::create_directory(Path(kept[5].c_str()));
  fs::create_hard_link(elsewhere, Path(kept[6].c_str()));

  Make();
  server->FormCreate();
  for (const std::string& name : ours) EXPECT_FALSE(fs::exists(Path(name.c_str()))) << name;
  for (const std::string& name : kept)
    EXPECT_TRUE(fs::exists(fs::symlink_status(Path(name.c_str())))) << name;
  EXPECT_EQ(ReadAll(elsewhere), "keep me");
  ASSERT_FALSE(port.notes.empty());
  EXPECT_NE(port.notes.front().find("removed 4 temporary files left by an earlier run (4000 "
                                    "bytes): "),
            std::string::npos)
      << port.notes.front();
  // Nothing left to say at the next start.
  port.notes.clear();
  Make();
  server->FormCreate();
  for (const std::string& n : port.notes) EXPECT_EQ(n.find("temporary"), std::string::npos) << n;
}

TEST_F(HostileLanTest, NearTheSizeLimitRegistrationsAreRefusedAndTheFileReloads) {
  std::string file = kHeader;
  for (int i = 0; file.size() < 60'000; ++i)
    file += ",antigo" + std::to_string(i) + ",pw,,0,300,300,15,0,\r\n";
  WriteAll(Path("cadastro.txt"), file);
  constexpr std::size_t kLimit = 64 * 1024;
  Make();
  rooms->store.maxFileBytes = kLimit;
  rooms->store.Load();
  const int loaded = server->Cad().RowCount();
  int registered = 0, i = 0;
  for (; i < 60; ++i) {
    now += 1000;  // the registration budget is not what stops them
    Datagram(BuildEnvelope("novo" + std::to_string(i), "pw", "png:"), Ip(i));
    if (Row("novo" + std::to_string(i)) == 0) break;
    ++registered;
    Datagram(BuildEnvelope("novo" + std::to_string(i), "pw", "off:"), Ip(i));
  }
  ASSERT_GT(registered, 0);
  ASSERT_LT(i, 60);
  EXPECT_EQ(SentTo(Ip(i)), (std::vector<std::string>{"sys:Servidor cheio", "off:"}));
  // Told once, however many try.
  Datagram("#-/mais|pw|png:", Ip(70));
  EXPECT_EQ(SentTo(Ip(70)), (std::vector<std::string>{"sys:Servidor cheio", "off:"}));
  int told = 0;
  for (const std::string& n : port.notes) told += n.find("registrations are refused") != n.npos;
  EXPECT_EQ(told, 1);
  // Known players still log in; every row is kept, and the file loads with the same limit.
  Datagram("#-/antigo1|pw|png:", Ip(80));
  EXPECT_TRUE(server->Cad().Online(Row("antigo1")));
  server->FormDestroy();
  for (const std::string& e : port.errors)
    EXPECT_EQ(e.find("cadastro.txt"), std::string::npos) << e;
  EXPECT_FALSE(rooms->store.FinalSaveFailed());
  EXPECT_LE(ReadAll(Path("cadastro.txt")).size(), kLimit);
  Make();
  rooms->store.maxFileBytes = kLimit;
  rooms->store.Load();
  EXPECT_EQ(server->Cad().RowCount(), loaded + registered);
}

TEST_F(HostileLanTest, ASaveThatWouldPassTheLimitIsNotWritten) {
  Datagram("#-/ana|pw|png:", Ip(0));
  Datagram("#-/bea|pw|png:", Ip(1));
  saver->RunAll();
  const std::string before = ReadAll(Path("cadastro.txt"));
  ASSERT_NE(before.find(",bea,"), std::string::npos);
  // Cells grown in place since, say: the file would now pass the limit.
  rooms->store.maxFileBytes = before.size() - 1;
  port.errors.clear();
  server->FormDestroy();
  EXPECT_TRUE(rooms->store.FinalSaveFailed());
  int told = 0;
  for (const std::string& e : port.errors)
    told += e.find("which no load reads back, so it is not written over") != std::string::npos;
  EXPECT_EQ(told, 1);
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), before);
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();
}

TEST_F(HostileLanTest, AClientThatFallsSilentIsPingedThenItsTankGoesToTheLine) {
  const std::vector<std::string> nicks = {"ana", "bia", "cid", "dora", "eva"};
  for (std::size_t i = 0; i < nicks.size(); ++i)
    Datagram(BuildEnvelope(nicks[i], "pw", "png:"), Ip(static_cast<int>(i)));
  ASSERT_EQ(server->Cad().Jg(Row("ana")), 1);
  ASSERT_EQ(server->Cad().Jg(Row("eva")), 5);  // first in line
  // Ana's client is gone; the others answer every "png:" as a client does.
  std::int64_t anaPinged = 0, anaDropped = 0;
  const std::int64_t start = now;
  for (int step = 0; step < 150 && !anaDropped; ++step) {
    now += 100;
    port.sent.clear();
    server->Timer1Timer();
    for (const TSent& s : port.sent) {
      if (s.bytes != "png:") continue;
      if (s.host == Ip(0)) {
        if (!anaPinged) anaPinged = now - start;
        continue;
      }
      const int k = s.host.back() - '2';
      Datagram(BuildEnvelope(nicks[static_cast<std::size_t>(k)], "pw", "png:"), s.host);
    }
    if (!server->Cad().Online(Row("ana"))) anaDropped = now - start;
  }
  EXPECT_GE(anaPinged, TLiveness::kPingAfterMs);
  EXPECT_LE(anaPinged, TLiveness::kPingAfterMs + 500);
  EXPECT_GE(anaDropped, TLiveness::kDropAfterMs);
  EXPECT_LE(anaDropped, TLiveness::kDropAfterMs + 500);
  // Eva has ana's tank; the players who answered keep theirs.
  EXPECT_EQ(server->Cad().Jg(Row("eva")), 1);
  EXPECT_EQ(server->Seating().Seat(1).row, Row("eva"));
  for (const char* nick : {"bia", "cid", "dora"}) EXPECT_TRUE(server->Cad().Online(Row(nick)));
  EXPECT_EQ(server->Cad().Jg(Row("ana")), 0);
}

TEST_F(HostileLanTest, NamesThatReadAsAComputerDrivenTanksAreRefused) {
  const std::vector<std::string> lookAlikes = {"Rob\xF4 1",
                                               "ROB\xD4 2",
                                               "rob\xD4 3",
                                               "Rob\xC3\xB4 4",
                                               "Rob\xC3\x94 1",
                                               "Rob\xF4 1 ",
                                               " Rob\xF4 1",
                                               "Rob\xF4\xA0"
                                               "1",
                                               "Rob\xF4 01",
                                               "Robo 1",
                                               "ROBO1",
                                               "Rob\xF6  2",
                                               "Rob\xC3\xB4\xC2\xA0"
                                               "3"};
  int k = 0;
  for (const std::string& nick : lookAlikes) {
    port.sent.clear();
    Datagram(BuildEnvelope(nick, "pw", "png:"), Ip(k++));
    EXPECT_EQ(port.sent,
              (std::vector<TSent>{{Ip(k - 1), std::string(kSysNickTaken)}, {Ip(k - 1), "off:"}}))
        << nick;
  }
  EXPECT_EQ(server->Cad().RowCount(), 1);
  // Names that only come near are anybody's.
  for (const char* nick : {"Rob\xF4 5", "Rob\xF4 12", "Roberto 1", "Rob\xF4", "Rob\xF4 0"})
    Datagram(BuildEnvelope(nick, "pw", "png:"), Ip(k++));
  EXPECT_EQ(server->Cad().RowCount(), 6);
}

// ---- a holder dropped for silence leaves no ghost ----

class GhostTest : public HostileLanTest {
 protected:
  TServerSetup MakeSetup() override {
    TServerSetup setup = HostileLanTest::MakeSetup();
    setup.bots = bots;
    return setup;
  }
  // Timer1 for ms, in steps of 100 ms; every player in answering (address -> nickname) answers
  // her "png:" as a client does, everybody else stays silent.
  void Ticks(std::int64_t ms, const std::map<std::string, std::string>& answering) {
    for (std::int64_t t = 0; t < ms; t += 100) {
      now += 100;
      port.sent.clear();
      server->Timer1Timer();
      for (const TSent& sent : port.sent)
        if (sent.bytes == "png:" && answering.contains(sent.host))
          Datagram(BuildEnvelope(answering.at(sent.host), "pw", "png:"), sent.host);
    }
  }
  static bool Has(const std::vector<std::string>& got, const std::string& message) {
    return std::find(got.begin(), got.end(), message) != got.end();
  }
  int bots = 4;
};

TEST_F(GhostTest, ADroppedHoldersTankGoesBackToTheComputer) {
  server->FormCreate();
  ASSERT_EQ(server->Seating().BotsInPlay(), 4);
  Datagram("#-/ana|pw|png:", Ip(0));
  ASSERT_EQ(server->Cad().Jg(Row("ana")), 4);  // the highest computer-driven tank gave way
  ASSERT_EQ(server->Seating().BotsInPlay(), 3);

  // Her client is gone; nobody waits in the line.
  Ticks(TLiveness::kDropAfterMs + 1000, {});
  EXPECT_FALSE(server->Cad().Online(Row("ana")));
  EXPECT_EQ(server->Cad().Jg(Row("ana")), 0);
  EXPECT_EQ(server->Seating().BotsInPlay(), 4);
  EXPECT_TRUE(server->Seating().Seat(4).bot);
  EXPECT_EQ(server->Seating().Seat(4).nick, BotNick(4));

  // She starts her client again at the same address: seated like anybody else.
  port.sent.clear();
  Datagram("#-/ana|pw|srv:", Ip(0));
  EXPECT_EQ(server->Cad().Jg(Row("ana")), 4);
  EXPECT_TRUE(Has(SentTo(Ip(0)), "jog:4"));
  EXPECT_EQ(server->Seating().BotsInPlay(), 3);
}

TEST_F(GhostTest, WithoutComputerDrivenTanksTheSlotIsLeftEmptyForTheNextComer) {
  bots = 0;
  Make();
  rooms->store.Load();
  server->FormCreate();
  Datagram("#-/ana|pw|png:", Ip(0));
  Datagram("#-/bia|pw|png:", Ip(1));
  ASSERT_EQ(server->Cad().Jg(Row("ana")), 1);
  Ticks(TLiveness::kDropAfterMs + 1000, {{Ip(1), "bia"}});
  EXPECT_EQ(server->Cad().Jg(Row("ana")), 0);
  EXPECT_FALSE(server->Battle().Present(1));  // no tank that nobody steers, nobody is told of
  EXPECT_EQ(server->Cad().Jg(Row("bia")), 2);
  EXPECT_TRUE(server->Cad().Online(Row("bia")));

  // The next datagram of hers, whatever it is, joins her into the free slot.
  port.sent.clear();
  Datagram("#-/ana|pw|kup:1", Ip(0));
  EXPECT_EQ(server->Cad().Jg(Row("ana")), 1);
  EXPECT_TRUE(Has(SentTo(Ip(0)), "jog:1"));
}

// ---- registrations the registry cannot keep are refused ----

TEST_F(HostileLanTest, NoRegistrationWhileTheFileCannotBeCreated) {
  // The folder of the file is gone (as root too, nothing can be created there).
  server.reset();
  rooms.reset();
  TServerSetup setup = MakeSetup();
  setup.exeDir = dir + "gone/";
  rooms = std::make_unique<TRooms>(setup);
  server = std::make_unique<TProvenServer>(port, *rooms);
  EXPECT_FALSE(server->FormCreate());
  port.sent.clear();
  port.notes.clear();
  for (int i = 0; i < 3; ++i) {
    Datagram(BuildEnvelope("novo" + std::to_string(i), "pw", "png:"), Ip(i));
    EXPECT_EQ(SentTo(Ip(i)), (std::vector<std::string>{std::string(kSysRegistryDown), "off:"}));
  }
  EXPECT_EQ(server->Cad().RowCount(), 1);
  int told = 0;
  for (const std::string& n : port.notes)
    told += n.find("registrations are refused while cadastro.txt cannot be kept: Cannot create") !=
            std::string::npos;
  EXPECT_EQ(told, 1);
  // Nothing this run did reaches a file: the stop says so.
  server->FormDestroy();
  EXPECT_TRUE(server->FinalSaveFailed());
}

TEST_F(HostileLanTest, NoRegistrationWhileNeitherSaveNorJournalLands) {
  Datagram("#-/ana|pw|png:", Ip(0));
  saver->RunAll();
  ASSERT_GT(Row("ana"), 0);
  port.notes.clear();
  {
    const TFileSizeLimit full;          // every write fails half way, even as root
    Datagram("#-/bia|pw|png:", Ip(1));  // its line fails; the row waits for the save
    ASSERT_GT(Row("bia"), 0);
    saver->RunAll();  // and the save fails too: nothing keeps a new row now
    Datagram("#-/cid|pw|png:", Ip(2));
    EXPECT_EQ(SentTo(Ip(2)), (std::vector<std::string>{std::string(kSysRegistryDown), "off:"}));
    Datagram("#-/dan|pw|png:", Ip(3));
    EXPECT_EQ(SentTo(Ip(3)), (std::vector<std::string>{std::string(kSysRegistryDown), "off:"}));
    EXPECT_EQ(Row("cid"), 0);
    EXPECT_EQ(Row("dan"), 0);
    // Known players still log in.
    Datagram("#-/ana|pw|off:", Ip(0));
    Datagram("#-/ana|pw|png:", Ip(0));
    EXPECT_TRUE(server->Cad().Online(Row("ana")));
  }
  int told = 0;
  for (const std::string& n : port.notes) told += n.find("registrations are refused") != n.npos;
  EXPECT_EQ(told, 1);
  // The disk takes writes again: the next save lands (bia with it), and registrations resume.
  server->SaveSoon();
  saver->RunAll();
  EXPECT_NE(ReadAll(Path("cadastro.txt")).find(",bia,"), std::string::npos);
  Datagram("#-/cid|pw|png:", Ip(2));
  saver->RunAll();
  EXPECT_GT(Row("cid"), 0);
  told = 0;
  for (const std::string& n : port.notes) told += n.find("registrations are taken") != n.npos;
  EXPECT_EQ(told, 1);
}

// ---- nicknames ----

TEST_F(HostileLanTest, TheEmptyNicknamesConfirmedRegistrationOutlivesACrash) {
  Datagram("#-/velho|pw|png:", Ip(0));
  saver->RunAll();
  Datagram("#-/|segredo|png:", Ip(1));
  const int row = Row("");
  ASSERT_GT(row, 0);
  ASSERT_NE(SentTo(Ip(1)).size(), 0u);
  const std::string senha(server->Cad().Player(row).senha);
  Crash();  // before its save
  server->FormCreate();
  ASSERT_EQ(server->Cad().RowCount(), 3);
  EXPECT_EQ(Row(""), 2);
  EXPECT_EQ(server->Cad().Player(2).senha, senha);
  saver->RunAll();
  EXPECT_NE(ReadAll(Path("cadastro.txt")).find("\r\n,,$argon2id$"), std::string::npos);
  Datagram("#-/|segredo|png:", Ip(1));
  EXPECT_TRUE(server->Cad().Online(2));
}

TEST_F(HostileLanTest, NewNicknamesWithControlBytesOrBeyondThirtyTwoBytesAreRefused) {
  const std::string badChars(kSysBadChars), tooLong(kSysNickTooLong);
  const struct {
    std::string nick, refusal;  // refusal empty: registered
  } cases[] = {
      {"a\tb", badChars},
      {"\x1B[31mana", badChars},
      {std::string("an\0a", 4), badChars},
      {"ana\x7F", badChars},
      {"\x01", badChars},
      {"\x1F"
       "x",
       badChars},
      {std::string(33, 'n'), tooLong},
      {std::string(2000, 'n'), tooLong},
      {std::string(32, 'n'), ""},
      {"Jo\xE3o \xA0\x80\x9F\xFF", ""},  // cp1252 letters and signs are anybody's
      {"", ""},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(k);
    now += 1000;
    const int rows = server->Cad().RowCount();
    Datagram(BuildEnvelope(c.nick, "pw", "png:"), Ip(k));
    if (c.refusal.empty()) {
      EXPECT_EQ(server->Cad().RowCount(), rows + 1);
      EXPECT_GT(Row(c.nick), 0);
    } else {
      EXPECT_EQ(SentTo(Ip(k)), (std::vector<std::string>{c.refusal, "off:"}));
      EXPECT_EQ(server->Cad().RowCount(), rows);
    }
    ++k;
  }
  // Rows already stored log in as ever, whatever their nicknames.
  const std::string longer(40, 'v');
  AddPlayer(longer, "pw", "", "0");
  AddPlayer("tab\there", "pw", "", "0");
  Datagram(BuildEnvelope(longer, "pw", "png:"), Ip(20));
  Datagram(BuildEnvelope("tab\there", "pw", "png:"), Ip(21));
  EXPECT_TRUE(server->Cad().Online(Row(longer)));
  EXPECT_TRUE(server->Cad().Online(Row("tab\there")));
}

TEST(ErrorTextTest, SystemMessagesAndConsoleSafeReports) {
  EXPECT_EQ(ErrnoText(ENOSPC), std::strerror(ENOSPC));
  EXPECT_EQ(ErrnoText(ENOSPC), "No space left on device");
  TRecordingPort port;
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  ReportFailure(port, "'" + all + "' is not a valid integer value");
  ASSERT_EQ(port.errors.size(), 1u);
  for (unsigned char c : port.errors[0]) {
    EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
    // The five bytes cp1252 leaves unused would reach the console as C1 controls.
    for (unsigned char unused : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_NE(c, unused);
  }
  EXPECT_EQ(port.errors[0].size(), all.size() + 31);               // byte for byte, blanked or not
  EXPECT_NE(port.errors[0].find("\x80 \x82"), std::string::npos);  // € and ‚ stay, 0x81 goes
}

}  // namespace
}  // namespace kv::test
