// The log-in with slow work on a worker: a test worker runs each job when told, so the tests see
// what the server does while a check is out and after it comes back.
#include <sys/stat.h>

#include <algorithm>

#include "protocol/wire/Wire.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

class LogInTest : public LoadedServerTest {
 protected:
  TServerSetup MakeSetup() override {
    TServerSetup setup = ServerTest::MakeSetup();
    setup.checker = &checker;
    if (stepSaves) setup.saver = &saver;
    setup.clockMs = [this] { return now; };
    return setup;
  }
  // From now on saves wait in saver until the test runs them.
  void StepSaves() {
    stepSaves = true;
    Make();
    rooms->store.Load();
  }
  // The registration of the real log-in once the checker has hashed the password.
  void Register(const std::string& nick, const std::string& pw, const std::string& ip) {
    const std::string upper = UpperAscii(pw);
    rooms->logIn.Register(nick, HashPassword(upper, rooms->logIn.Cost()), upper, ip);
  }
  // A player with a stored hash that this process has not verified yet.
  int AddHashed(const std::string& nick, const std::string& pw, const std::string& jg) {
    return AddPlayer(nick, HashPassword(UpperAscii(pw), rooms->logIn.Cost()), "10.0.0.1", jg);
  }
  std::vector<std::string> SentTo(const std::string& host) const {
    std::vector<std::string> out;
    for (const TSent& s : port.sent)
      if (s.host == host) out.push_back(s.bytes);
    return out;
  }
  void Datagram(const std::string& bytes, const std::string& from) {
    server->UDP1DataReceived(bytes, from);
  }
  // The console's save lines, without their time stamp and duration.
  std::vector<std::string> SaveNotes() const {
    std::vector<std::string> out;
    for (const std::string& n : port.notes) {
      const std::size_t at = n.find("cadastro.txt saved: ");
      if (at != std::string::npos) out.push_back(n.substr(at, n.find(',', at) - at));
    }
    return out;
  }
  TStepWorker checker;
  TStepWorker saver;
  bool stepSaves = false;
  std::int64_t now = 50'000;
};

using Msgs = std::vector<std::string>;
const Msgs kAnswer = {"srv:192.168.0.10", "nik:2|ana", "fot:2|ana"};

TEST_F(LogInTest, AHeldSenderKeepsItsOrderWhileOthersGoOn) {
  const int ana = AddHashed("ana", "segredo", "2");
  const int bob = AddHashed("bob", "pw", "1");
  rooms->logIn.Credentials().Remember(bob, server->Cad().Cell(colSenha, bob), "PW", true);
  rooms->seating.PutInSlot(ana, 2, "ana");
  port.sent.clear();

  Datagram("#-/ana|segredo|srv:", "127.0.0.5");  // answered at once, its log-in waits
  Datagram("#-/ana|errado|png:", "127.0.0.5");   // queued behind it
  Datagram("#-/ana|segredo|srv:", "127.0.0.5");  // queued too
  Datagram("#-/bob|pw|png:", "127.0.0.6");       // another sender: handled at once
  EXPECT_EQ(SentTo("127.0.0.5"), kAnswer);
  EXPECT_EQ(server->Cad().Cell(colMarker, ana), "");
  EXPECT_EQ(server->Cad().Cell(colMarker, bob), ">");
  EXPECT_EQ(server->Cad().Cell(colIp, bob), "127.0.0.6");
  EXPECT_EQ(checker.Outstanding(), 1u);

  ASSERT_TRUE(checker.RunNext());  // right password: logged in; the wrong one now waits
  EXPECT_EQ(server->Cad().Cell(colMarker, ana), ">");
  EXPECT_EQ(server->Cad().Cell(colIp, ana), "127.0.0.5");
  EXPECT_EQ(SentTo("127.0.0.5"), kAnswer);
  EXPECT_EQ(checker.Outstanding(), 1u);

  // Refused, but from the address of an online player (ana herself), so not answered: the
  // refusal would send her "off:". Then the last discovery, whose check is cached: from the
  // address she now plays from, so she is told her tank again.
  ASSERT_TRUE(checker.RunNext());
  Msgs want = kAnswer;
  want.insert(want.end(), kAnswer.begin(), kAnswer.end());
  const TTank& t = server->Battle().Tank(2);
  for (const std::string& m :
       {MsgTnk(2, t.present, t.x, t.y, t.throttle, t.hullAngle, t.turretAngle, t.ammo), MsgJog(2),
        MsgNik(2, "ana"), MsgFot(2, "ana"), MsgMtlJoin(), std::string("pts:2|0|0|0|")})
    want.push_back(m);
  EXPECT_EQ(SentTo("127.0.0.5"), want);
  EXPECT_EQ(checker.Outstanding(), 0u);
  EXPECT_EQ(server->DroppedDatagrams(), 1u);
}

TEST_F(LogInTest, VerdictsAreRememberedUntilThePasswordChanges) {
  const int ana = AddHashed("ana", "segredo", "2");
  Datagram("#-/ana|segredo|png:", "127.0.0.5");
  checker.RunAll();  // one check of a nickname at a time
  Datagram("#-/ana|errado|png:", "127.0.0.6");
  checker.RunAll();
  port.sent.clear();
  // Known verdicts, whatever the case of a..z or the sender: no slow work.
  Datagram("#-/ANA|SeGrEdO|png:", "127.0.0.7");
  Datagram("#-/ana|ERRADO|png:", "127.0.0.8");
  EXPECT_EQ(checker.Outstanding(), 0u);
  EXPECT_EQ(server->Cad().Cell(colIp, ana), "127.0.0.7");
  EXPECT_EQ(SentTo("127.0.0.8"), (Msgs{std::string(kSysNickTaken), "off:"}));
  // A new password for the row: the old verdicts no longer count.
  rooms->cad.SetCell(colSenha, ana, HashPassword("NOVA", rooms->logIn.Cost()));
  now += 1000;  // ana's nickname had its two checks this second
  Datagram("#-/ana|segredo|png:", "127.0.0.9");
  EXPECT_EQ(checker.Outstanding(), 1u);
  checker.RunAll();
  EXPECT_EQ(SentTo("127.0.0.9"), (Msgs{std::string(kSysNickTaken), "off:"}));
}

TEST_F(LogInTest, RegistrationHashesOnTheWorkerAndTheFirstToFinishWins) {
  Datagram("#-/Novo|um|png:", "127.0.0.7");
  Datagram("#-/NOVO|dois|png:", "127.0.0.8");  // the same nickname from elsewhere, meanwhile
  EXPECT_EQ(server->Cad().RowCount(), 1);
  EXPECT_EQ(checker.Outstanding(), 2u);
  ASSERT_TRUE(checker.RunNext());
  ASSERT_EQ(server->Cad().RowCount(), 2);
  EXPECT_EQ(server->Cad().Cell(colNick, 1), "Novo");
  EXPECT_EQ(server->Cad().Cell(colIp, 1), "127.0.0.7");
  EXPECT_TRUE(VerifyPasswordHash(server->Cad().Cell(colSenha, 1), "UM"));
  std::vector<std::string> senhas;
  EXPECT_EQ(WithoutSenha(ReadAll(Path("cadastro.txt")), &senhas),
            kHeader + ",Novo,#,127.0.0.7,0,300,300,15,0,\r\n");
  // The second one's hash is of no use now: its password is checked against the new row.
  ASSERT_TRUE(checker.RunNext());
  EXPECT_EQ(checker.Outstanding(), 1u);
  checker.RunAll();
  EXPECT_EQ(server->Cad().RowCount(), 2);
  EXPECT_EQ(SentTo("127.0.0.8"), (Msgs{std::string(kSysNickTaken), "off:"}));
  // The player who registered is known at once afterwards.
  Datagram("#-/novo|UM|png:", "127.0.0.9");
  EXPECT_EQ(checker.Outstanding(), 0u);
  EXPECT_EQ(server->Cad().Cell(colIp, 1), "127.0.0.9");
}

TEST_F(LogInTest, BudgetsDropAndCountWhatIsBeyondThem) {
  AddHashed("ana", "segredo", "2");
  // The budgets of one sender here, not those of one nickname.
  rooms->logIn.Admission().budgets.knownPerNickPerSecond = 100;
  const std::uint64_t slowPerSecond =
      static_cast<std::uint64_t>(rooms->logIn.Admission().budgets.slowPerSecond);
  // Slow checks: a few per sender per second.
  for (std::uint64_t i = 0; i <= slowPerSecond; ++i) {
    Datagram("#-/ana|tentativa" + std::to_string(i) + "|png:", "127.0.0.5");
    checker.RunAll();
  }
  EXPECT_EQ(SentTo("127.0.0.5").size(), 2 * slowPerSecond);
  EXPECT_EQ(server->DroppedDatagrams(), 1u);
  now += 1000;
  Datagram("#-/ana|outra|png:", "127.0.0.5");
  EXPECT_EQ(checker.Outstanding(), 1u);
  checker.RunAll();

  // Discoveries: each brings several datagrams back.
  const int perSecond = rooms->logIn.Admission().budgets.discoveriesPerSecond;
  port.sent.clear();
  for (int i = 0; i <= perSecond; ++i) Datagram("#-/ana|segredo|srv:", "127.0.0.6");
  checker.RunAll();
  const Msgs answers = SentTo("127.0.0.6");
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "srv:192.168.0.10"), perSecond);
  EXPECT_EQ(server->DroppedDatagrams(), 2u);

  // Datagrams waiting behind one check.
  Datagram("#-/ana|mais|png:", "127.0.0.7");
  const std::size_t bound = rooms->logIn.Admission().budgets.queuePerSender;
  for (std::size_t i = 0; i < bound + 5; ++i) Datagram("#-/ana|segredo|png:", "127.0.0.7");
  EXPECT_EQ(server->DroppedDatagrams(), 7u);
  checker.RunAll();
  EXPECT_EQ(rooms->logIn.Admission().Queued(), 0u);
}

TEST_F(LogInTest, BackgroundSavesCoalesceAndTheFinalSaveWaitsForThem) {
  StepSaves();
  Register("a", "1", "127.0.0.2");
  Register("b", "2", "127.0.0.3");
  Register("c", "3", "127.0.0.4");
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), kHeader);  // nothing written on this thread
  EXPECT_EQ(saver.Outstanding(), 1u);
  ASSERT_TRUE(saver.RunNext());  // the first snapshot; the other two are folded into one more
  EXPECT_EQ(WithoutSenha(ReadAll(Path("cadastro.txt"))),
            kHeader + ",a,#,127.0.0.2,0,300,300,15,0,\r\n");
  EXPECT_EQ(saver.Outstanding(), 1u);
  saver.RunAll();
  EXPECT_EQ(SaveNotes(), (Msgs{"cadastro.txt saved: 1 players", "cadastro.txt saved: 3 players"}));

  // A plain password from an older file stays plain through saves, and logs in at once.
  const int old = AddPlayer("velho", "Antigo", "", "2");
  rooms->store.RequestSave();
  Register("d", "4", "127.0.0.5");  // pending behind that save
  rooms->store.SaveNow();           // runs both background saves first, then writes once more
  EXPECT_EQ(saver.Outstanding(), 0u);
  EXPECT_EQ(SaveNotes().size(), 5u);
  std::vector<std::string> senhas;
  EXPECT_EQ(WithoutSenha(ReadAll(Path("cadastro.txt")), &senhas),
            kHeader +
                ",a,#,127.0.0.2,0,300,300,15,0,\r\n,b,#,127.0.0.3,0,300,300,15,0,\r\n"
                ",c,#,127.0.0.4,0,300,300,15,0,\r\n,velho,#,,0,300,300,15,2,\r\n"
                ",d,#,127.0.0.5,0,300,300,15,0,\r\n");
  ASSERT_EQ(senhas.size(), 5u);
  EXPECT_EQ(senhas[3], "Antigo");
  EXPECT_EQ(server->Cad().Cell(colSenha, old), "Antigo");
  Datagram("#-/VELHO|antigo|png:", "127.0.0.9");
  EXPECT_EQ(checker.Outstanding(), 1u);  // its hash, made behind the log-in's back
  EXPECT_EQ(server->Cad().Cell(colIp, old), "127.0.0.9");
}

TEST_F(LogInTest, APlainPasswordIsHashedAtItsNextLogInAndNeverByASave) {
  WriteAll(Path("cadastro.txt"), kHeader +
                                     ",velho,Antigo,,0,300,300,15,0,\r\n"
                                     ",outro,Plano,,5,300,300,15,0,\r\n"
                                     ",terceiro,x,,0,300,300,15,0,\r\n");
  rooms->store.Load();
  // A wrong password hashes nothing; the right one logs in at once and hands the hash over.
  // ("off:" from a player out of the game only logs in.)
  Datagram("#-/velho|errada|off:", "127.0.0.2");
  EXPECT_EQ(checker.Outstanding(), 0u);
  Datagram("#-/VELHO|antigo|off:", "127.0.0.2");
  Datagram("#-/velho|ANTIGO|off:", "127.0.0.2");  // one hash per row, however many log-ins
  EXPECT_EQ(checker.Outstanding(), 1u);
  EXPECT_EQ(server->Cad().Marker(1), TMarker::Online);
  EXPECT_EQ(server->Cad().Cell(colIp, 1), "127.0.0.2");  // logged in before the hash exists
  EXPECT_EQ(server->Cad().Cell(colSenha, 1), "Antigo");
  ASSERT_TRUE(checker.RunNext());
  const std::string field = server->Cad().Cell(colSenha, 1);
  EXPECT_TRUE(VerifyPasswordHash(field, "ANTIGO"));
  // Known good from now on: no check goes to the checker.
  Datagram("#-/velho|antigo|off:", "127.0.0.2");
  EXPECT_EQ(checker.Outstanding(), 0u);

  // The save writes that hash; the other rows stay plain, for the older loader to read.
  rooms->store.SaveNow();
  std::vector<std::string> senhas;
  EXPECT_EQ(WithoutSenha(ReadAll(Path("cadastro.txt")), &senhas),
            kHeader +
                ",velho,#,127.0.0.2,0,300,300,15,0,\r\n,outro,#,,5,300,300,15,0,\r\n"
                ",terceiro,#,,0,300,300,15,0,\r\n");
  EXPECT_EQ(senhas, (Msgs{field, "Plano", "x"}));

  // A hash that comes back after the row changed its password is not applied; shutdown hashes
  // nothing and waits for no hash.
  Datagram("#-/outro|plano|off:", "127.0.0.3");
  EXPECT_EQ(checker.Outstanding(), 1u);
  rooms->cad.SetCell(colSenha, 2, "Novo");
  checker.RunAll();
  EXPECT_EQ(server->Cad().Cell(colSenha, 2), "Novo");
  Datagram("#-/terceiro|x|off:", "127.0.0.4");
  EXPECT_EQ(checker.Outstanding(), 1u);
  server->FormDestroy();
  EXPECT_EQ(checker.Outstanding(), 1u);
  senhas.clear();
  WithoutSenha(ReadAll(Path("cadastro.txt")), &senhas);
  EXPECT_EQ(senhas, (Msgs{field, "Novo", "x"}));
}

TEST_F(LogInTest, AFailedBackgroundSaveIsReportedAndChangesNothing) {
  StepSaves();
  const int old = AddPlayer("velho", "antigo", "", "0");
  rooms->store.RequestSave();
  {
    TFileSizeLimit limit;  // the write cannot finish
    saver.RunAll();
  }
  ASSERT_EQ(port.errors.size(), 1u);
  EXPECT_NE(port.errors[0].find("cadastro.txt"), std::string::npos) << port.errors[0];
  EXPECT_TRUE(port.notes.empty());
  EXPECT_EQ(server->Cad().Cell(colSenha, old), "antigo");
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), kHeader);
}

}  // namespace
}  // namespace kv::test
