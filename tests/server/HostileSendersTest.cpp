// Senders that mean harm: refusals forged with an online player's address, crowds of new
// nicknames, more players than the server takes. A recording port shows what goes out.
#include <algorithm>

#include "protocol/wire/Wire.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

class HostileSendersTest : public LoadedServerTest {
 protected:
  TServerSetup MakeSetup() override {
    TServerSetup setup = ServerTest::MakeSetup();
    setup.clockMs = [this] { return now; };
    setup.maxOnline = maxOnline;
    return setup;
  }
  void Datagram(const std::string& bytes, const std::string& from) {
    server->UDP1DataReceived(bytes, from);
  }
  std::vector<std::string> SentTo(const std::string& host) const {
    std::vector<std::string> out;
    for (const TSent& s : port.sent)
      if (s.host == host) out.push_back(s.bytes);
    return out;
  }
  static std::string Ip(int i) {
    return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(2 + i % 250);
  }
  std::int64_t now = 50'000;
  std::size_t maxOnline = 512;
};

TEST_F(HostileSendersTest, RefusalFromAnOnlinePlayersAddressIsNotAnswered) {
  Datagram("#-/ana|pw|png:", "127.0.0.2");  // registered, in slot 1
  ASSERT_EQ(server->Cad().Jg(1), 1);
  port.sent.clear();
  const std::uint64_t dropped = server->DroppedDatagrams();

  // Forged with ana's address: her nickname with a wrong password, a nickname the file cannot
  // hold, and another player's nickname with a wrong password.
  Datagram("#-/bob|x|png:", "127.0.0.3");
  port.sent.clear();
  for (const char* forged : {"#-/ana|wrong|png:", "#-/a,b|pw|png:", "#-/bob|wrong|png:"})
    Datagram(forged, "127.0.0.2");
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(server->DroppedDatagrams(), dropped + 3);
  EXPECT_EQ(server->Cad().OnlineRows(), (std::vector<int>{1, 2}));
  EXPECT_EQ(server->Cad().Jg(1), 1);

  // The real player's next datagram plays on.
  const int hullBefore = server->Battle().Tank(1).hullAngle;
  Datagram("#-/ana|pw|kdr:1", "127.0.0.2");
  EXPECT_EQ(server->Battle().Tank(1).hullAngle, (hullBefore + 16) % 256);
  // From an address where nobody is online, the same refusal is answered as ever.
  port.sent.clear();
  Datagram("#-/ana|wrong|png:", "127.0.0.9");
  EXPECT_EQ(port.sent,
            (std::vector<TSent>{{"127.0.0.9", std::string(kSysNickTaken)}, {"127.0.0.9", "off:"}}));
}

TEST_F(HostileSendersTest, RegistrationsComeAtOneASecondAfterABurstOfThirty) {
  // (seconds since the first, new nicknames sent then, how many of them are registered)
  const struct {
    int atSecond, sent, registered;
  } steps[] = {{0, 35, 30}, {0, 1, 0}, {1, 3, 1}, {5, 10, 4}, {100, 40, 30}, {100, 1, 0}};
  int sender = 0, rows = 1;
  for (const auto& s : steps) {
    now = 50'000 + 1000LL * s.atSecond;
    const std::uint64_t dropped = server->DroppedDatagrams();
    for (int i = 0; i < s.sent; ++i, ++sender) {
      // Different senders, so that no per-sender budget is what stops them.
      Datagram(BuildEnvelope("n" + std::to_string(sender), "pw", "png:"), Ip(sender));
    }
    rows += s.registered;
    EXPECT_EQ(server->Cad().RowCount(), rows) << "at second " << s.atSecond;
    EXPECT_EQ(server->DroppedDatagrams(), dropped + (s.sent - s.registered));
  }
  // Those turned away were told nothing; the rest were joined.
  EXPECT_TRUE(SentTo(Ip(31)).empty());
  EXPECT_EQ(server->Cad().Nick(30), "n29");
}

TEST_F(HostileSendersTest, BeyondTheOnlineLimitALogInIsRefusedAndNothingRegistered) {
  maxOnline = 3;
  Make();
  rooms->store.Load();
  for (int i = 0; i < 3; ++i) Datagram(BuildEnvelope("p" + std::to_string(i), "pw", "png:"), Ip(i));
  // A fourth new nickname: refused, and not registered.
  Datagram("#-/velho|pw|png:", Ip(9));
  ASSERT_EQ(server->Cad().RowCount(), 4);
  ASSERT_EQ(server->Cad().OnlineRows().size(), 3u);
  EXPECT_EQ(SentTo(Ip(9)), (std::vector<std::string>{"sys:Servidor cheio", "off:"}));
  rooms->cad.SetCell(colMarker, 1, "");  // p0 goes offline (say, unanswered pings)
  rooms->cad.SetIp(1, "");
  Datagram("#-/velho|pw|png:", Ip(9));
  ASSERT_EQ(server->Cad().RowCount(), 5);
  ASSERT_EQ(server->Cad().OnlineRows().size(), 3u);
  port.sent.clear();

  // Full again: a new nickname and the known p0, right password and all, are refused.
  const std::uint64_t rows = server->Cad().RowCount();
  Datagram("#-/novo|pw|srv:", Ip(20));
  Datagram("#-/p0|pw|png:", Ip(21));
  EXPECT_EQ(SentTo(Ip(20)),
            (std::vector<std::string>{"srv:192.168.0.10", "nik:1|p0", "fot:1|p0", "nik:2|p1",
                                      "fot:2|p1", "nik:3|p2", "fot:3|p2", "nik:4|velho",
                                      "fot:4|velho", "sys:Servidor cheio", "off:"}));
  EXPECT_EQ(SentTo(Ip(21)), (std::vector<std::string>{"sys:Servidor cheio", "off:"}));
  EXPECT_EQ(static_cast<std::uint64_t>(server->Cad().RowCount()), rows);
  EXPECT_FALSE(server->Cad().Online(1));

  // Those online keep playing, and log in again as ever.
  port.sent.clear();
  Datagram("#-/p1|pw|png:", Ip(1));
  Datagram("#-/velho|pw|srv:", Ip(9));
  EXPECT_EQ(SentTo(Ip(1)), std::vector<std::string>{});
  // velho searched again from where he plays: his answer names the seats and his tank.
  const std::vector<std::string> velho = SentTo(Ip(9));
  EXPECT_NE(std::find(velho.begin(), velho.end(), "jog:4"), velho.end());
  EXPECT_EQ(velho.back(), "pts:4|0|0|0|");
  EXPECT_EQ(server->Cad().OnlineRows().size(), 3u);
}

// Slow checks with a worker that runs each when told, so that the test sees which are out.
class SlowCheckTurnsTest : public HostileSendersTest {
 protected:
  TServerSetup MakeSetup() override {
    TServerSetup setup = HostileSendersTest::MakeSetup();
    setup.checker = &checker;
    return setup;
  }
  int AddHashed(const std::string& nick, const std::string& pw, const std::string& ip) {
    return AddPlayer(nick, HashPassword(UpperAscii(pw), rooms->logIn.Cost()), ip, "0");
  }
  TStepWorker checker;
};

TEST_F(SlowCheckTurnsTest, GuessesForOneNicknameAreCheckedOneAtATimeTwiceASecond) {
  AddHashed("ana", "segredo", "127.0.9.9");
  // (second, guesses sent from as many new addresses, checks that start)
  const struct {
    int atMs, guesses, checked;
  } steps[] = {{0, 10, 1}, {100, 10, 1}, {200, 10, 0}, {1000, 10, 1}, {1100, 10, 1}, {1200, 10, 0}};
  int sender = 0;
  for (const auto& s : steps) {
    now = 50'000 + s.atMs;
    const std::uint64_t dropped = server->DroppedDatagrams();
    for (int i = 0; i < s.guesses; ++i, ++sender)
      Datagram(BuildEnvelope("ANA", "guess" + std::to_string(sender), "png:"), Ip(sender));
    EXPECT_EQ(checker.Outstanding(), static_cast<std::size_t>(s.checked)) << "at ms " << s.atMs;
    EXPECT_EQ(server->DroppedDatagrams(), dropped + (s.guesses - s.checked));
    checker.RunAll();  // each refused
  }
  // The player at the row's own address is not held back by those guesses.
  Datagram(BuildEnvelope("ana", "errada", "png:"), Ip(900));
  Datagram(BuildEnvelope("ana", "segredo", "png:"), "127.0.9.9");
  EXPECT_EQ(checker.Outstanding(), 1u);
  checker.RunAll();
  EXPECT_TRUE(server->Cad().Online(1));
}

TEST_F(SlowCheckTurnsTest, GuessesForManyNicknamesLeaveRoomForNewcomersAndUsualAddresses) {
  for (int n = 0; n < 20; ++n)
    AddHashed("v" + std::to_string(n), "certa", "10.9.9." + std::to_string(n));
  AddHashed("ana", "segredo", "127.0.9.9");
  const TBudgets& b = rooms->logIn.Admission().budgets;
  // Guesses for twenty nicknames from a hundred addresses: they hold the known share only.
  for (int i = 0; i < 100; ++i)
    Datagram(BuildEnvelope("v" + std::to_string(i % 20), "x" + std::to_string(i), "png:"), Ip(i));
  EXPECT_EQ(checker.Outstanding(), b.knownTotal);
  // A newcomer and a player at her usual address still start their checks.
  Datagram("#-/novo|pw|srv:", "127.0.8.1");
  Datagram("#-/ana|segredo|png:", "127.0.9.9");
  EXPECT_EQ(checker.Outstanding(), b.knownTotal + 2);
  checker.RunAll();
  EXPECT_TRUE(server->Cad().Online(server->Cad().FindNick("ANA")));
  const int novo = server->Cad().FindNick("NOVO");
  ASSERT_GT(novo, 0);
  EXPECT_TRUE(server->Cad().Online(novo));
  // The share frees as the checks come back: the next guesses take their turns.
  for (int i = 100; i < 200; ++i)
    Datagram(BuildEnvelope("v" + std::to_string(i % 20), "x" + std::to_string(i), "png:"), Ip(i));
  EXPECT_EQ(checker.Outstanding(), b.knownTotal);
}

}  // namespace
}  // namespace kv::test
