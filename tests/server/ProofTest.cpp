// Forged source addresses: what a datagram that claims somebody else's address makes the server
// send there, and the round trip by which an address that really receives gets in.
#include <numeric>

#include "protocol/wire/Wire.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

class ProofTest : public ServerTest {
 protected:
  TServerSetup MakeSetup() override {
    TServerSetup setup = ServerTest::MakeSetup();
    setup.clockMs = [this] { return now; };
    setup.bots = 4;
    return setup;
  }
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_TRUE(server->FormCreate());
    server->proveSenders = false;  // every address here proves itself, or does not
    port.sent.clear();
  }
  // Ten seconds of play: longer than a silent session lasts.
  void Play(int ms = 10000) {
    for (int t = 0; t < ms; t += 40) {
      now += 40;
      server->Timer1Timer();
    }
  }
  std::size_t BytesTo(const std::string& host) const {
    std::size_t n = 0;
    for (const TSent& s : port.sent) n += s.host == host ? s.bytes.size() : 0;
    return n;
  }
  std::int64_t now = 5'000'000;
};

TEST_F(ProofTest, NothingReachesASeatedPlayersAddressForARobotsOrABannedNickname) {
  const int ana = AddPlayer("ana", "pw", "10.0.0.5", "0", ">");
  rooms->seating.TrimBots();
  rooms->seating.JoinPlayer(ana, "ana", "10.0.0.5");
  const int slot = rooms->cad.Jg(ana);
  ASSERT_GE(slot, 1);
  server->Ban("eva", 0);
  port.sent.clear();
  for (const char* nick : {"robo1", "ROBO3", "Rob\xF4 2", "eva", "EVA"}) {
    for (const char* code : {"srv:", "png:", "kup:1", "frm:", "msg:oi"}) {
      SCOPED_TRACE(std::string(nick) + " " + code);
      server->UDP1DataReceived(BuildEnvelope(nick, "qualquer", code), "10.0.0.5");
      EXPECT_TRUE(port.To("10.0.0.5").empty()) << port.To("10.0.0.5").front();
      EXPECT_EQ(rooms->cad.Jg(ana), slot);
      EXPECT_TRUE(rooms->cad.Online(ana));
    }
  }
  // Her own datagrams go on as ever.
  server->UDP1DataReceived("#-/ana|pw|kup:" + std::to_string(slot), "10.0.0.5");
  EXPECT_EQ(server->Battle().Tank(slot).throttle, 1);
}

TEST_F(ProofTest, OneForgedDatagramGetsAtMostThreeTimesItsBytesAndRegistersNothing) {
  AddPlayer("bia", HashPassword("SEGREDO", rooms->logIn.Cost()), "10.0.0.7", "0");
  server->Ban("eva", 0);
  port.sent.clear();
  const int rows = server->Cad().RowCount();
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a new nickname's search", "#-/novo|pw|srv:"},
      {"a new nickname's frames", "#-/novo|pw|frm:"},
      {"a new nickname's ping answer", "#-/novo|pw|png:"},
      {"a new nickname's key", "#-/novo|pw|kup:1"},
      {"a known nickname with its password", "#-/bia|segredo|srv:"},
      {"a known nickname, wrong password", "#-/bia|errada|srv:"},
      {"a robot's nickname", "#-/robo1|x|srv:"},
      {"a banned nickname", "#-/eva|x|srv:"},
      {"the shortest search", "#-/srv:"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string victim = "127.0.0." + std::to_string(100 + n++);
    server->UDP1DataReceived(c.bytes, victim);
    Play();
    const std::vector<std::string> got = port.To(victim);
    EXPECT_LE(got.size(), 2u);
    EXPECT_LE(BytesTo(victim), 3 * c.bytes.size());
    // The search learns where the server is; any of them gets the one "png:" to answer.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "png:");
    if (got.size() == 2) {
      EXPECT_EQ(got[0], "srv:192.168.0.10");
    }
    EXPECT_EQ(server->Cad().RowCount(), rows);
    EXPECT_TRUE(server->Cad().OnlineRows().empty());
    EXPECT_EQ(server->Seating().BotsInPlay(), 4);
  }
}

TEST_F(ProofTest, ManyNicknamesAtManyForgedAddressesShareOneBudget) {
  // Registered beforehand, each with its password: no registration budget stands in the way.
  constexpr int kNicks = 600;
  for (int i = 0; i < kNicks; ++i)
    AddPlayer("p" + std::to_string(i), "s" + std::to_string(i), "10.1.0.1", "0");
  std::size_t received = 0;
  auto burst = [&] {
    for (int i = 0; i < kNicks; ++i) {
      const std::string bytes =
          BuildEnvelope("p" + std::to_string(i), "s" + std::to_string(i), "srv:");
      received += bytes.size();
      server->UDP1DataReceived(
          bytes, "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
    }
  };
  burst();
  const TProofBudgets& b = rooms->proof.budgets;
  auto pings = [&] {
    return std::count_if(port.sent.begin(), port.sent.end(),
                         [](const TSent& s) { return s.bytes == "png:"; });
  };
  // At once: the burst of the whole server, whatever the number of addresses.
  EXPECT_EQ(pings(), b.challengeBurst);
  // Over thirty seconds, one datagram each every eight: what a second earns, no more.
  for (int round = 1; round < 4; ++round) {
    Play(8000);
    burst();
  }
  EXPECT_LE(pings(), b.challengeBurst + 24 * b.challengesPerSecond + 1);
  std::size_t sent = 0;
  for (const TSent& s : port.sent) sent += s.bytes.size();
  EXPECT_LE(sent, 3 * received);
  EXPECT_EQ(port.sent.size(), 2 * static_cast<std::size_t>(pings()));
  EXPECT_TRUE(server->Cad().OnlineRows().empty());
  EXPECT_EQ(rooms->logIn.Admission().SlowOut(), 0u);  // no password was even checked
}

TEST_F(ProofTest, AnAddressThatAnswersJoinsARoundTripLater) {
  const std::string ip = "127.0.0.9";
  server->UDP1DataReceived("#-/Novo|pw|srv:", ip);
  EXPECT_EQ(port.To(ip), (std::vector<std::string>{"srv:192.168.0.10", "png:"}));
  EXPECT_EQ(server->Cad().RowCount(), 1);
  port.sent.clear();
  now += 3;
  // The client's answer to the "png:", as every client sends it: it joins.
  server->UDP1DataReceived("#-/Novo|pw|png:", ip);
  ASSERT_EQ(server->Cad().RowCount(), 2);
  const int row = 1;
  EXPECT_TRUE(server->Cad().Online(row));
  const int slot = server->Cad().Jg(row);
  ASSERT_GE(slot, 1);
  ASSERT_LE(slot, kSlots);
  const std::vector<std::string> got = port.To(ip);
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[1], "jog:" + std::to_string(slot));
  EXPECT_EQ(got[2], "nik:" + std::to_string(slot) + "|Novo");
  // Its search told it no names: the join does, every other held slot's.
  int names = 0;
  for (const std::string& m : got) names += m.starts_with("nik:");
  EXPECT_EQ(names, 4);
  // From then on the address is proven: a search gets the whole answer, and the game goes on.
  port.sent.clear();
  server->UDP1DataReceived("#-/Novo|pw|kup:" + std::to_string(slot), ip);
  EXPECT_EQ(server->Battle().Tank(slot).throttle, 1);
}

TEST_F(ProofTest, OnlyTheAnswerToThePingFromThatAddressInTimeProvesIt) {
  struct Case {
    const char* name;
    std::string answer;
    std::int64_t after;
  } cases[] = {
      {"another nickname", "#-/outro|pw|png:", 10},
      {"not the ping's answer", "#-/novo|pw|srv:", 10},
      {"too late", "#-/novo|pw|png:", rooms->proof.budgets.answerMs + 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ip = "127.0.0." + std::to_string(20 + n++);
    server->UDP1DataReceived("#-/novo|pw|srv:", ip);
    now += c.after;
    port.sent.clear();
    server->UDP1DataReceived(c.answer, ip);
    EXPECT_EQ(server->Cad().RowCount(), 1);
    // It is asked again, within its credit.
    const std::vector<std::string> got = port.To(ip);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "png:");
  }
  // Without a "png:" first, an answer proves nothing: it is sent one.
  port.sent.clear();
  server->UDP1DataReceived("#-/novo|pw|png:", "127.0.0.30");
  EXPECT_EQ(port.To("127.0.0.30"), std::vector<std::string>{"png:"});
  EXPECT_EQ(server->Cad().RowCount(), 1);
}

TEST_F(ProofTest, AFloodOfForgedSourcesKeepsTheTablesBounded) {
  TProofBudgets& b = rooms->proof.budgets;
  b.challengesPerSecond = 1'000'000;
  b.challengeBurst = 1'000'000;
  const std::string ip = "127.0.0.9";
  server->UDP1DataReceived("#-/novo|pw|srv:", ip);
  // Fewer forged sources than a generation holds come between the ping and its answer.
  for (std::size_t i = 0; i < b.table - 1; ++i)
    server->UDP1DataReceived(
        "#-/x|y|png:", "127.2." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
  now += 5;
  server->UDP1DataReceived("#-/novo|pw|png:", ip);
  EXPECT_EQ(server->Cad().RowCount(), 2);
  // However many there are, the tables hold at most two generations.
  for (std::size_t i = 0; i < 5 * b.table; ++i)
    server->UDP1DataReceived("#-/x|y|png:", "127.3." + std::to_string(i / 250 % 250) + "." +
                                                std::to_string(i % 250 + 1));
  EXPECT_LE(rooms->proof.Pending(), 2 * b.table);
}

TEST_F(ProofTest, RefusalsToAProvenAddressComeFromABudget) {
  AddPlayer("bia", "certa", "10.0.0.7", "0");
  server->proveSenders = true;
  const int perSecond = rooms->logIn.Admission().budgets.refusalsPerSecond;
  for (int i = 0; i < 3 * perSecond; ++i)
    server->UDP1DataReceived("#-/bia|errada" + std::to_string(i) + "|png:", "127.0.0.40");
  EXPECT_EQ(port.To("127.0.0.40").size(), 2u * static_cast<std::size_t>(perSecond));
  // Any number of addresses together, in the next second.
  now += 1000;
  port.sent.clear();
  const int total = rooms->logIn.Admission().budgets.refusalsTotalPerSecond;
  for (int i = 0; i < 2 * total; ++i)
    server->UDP1DataReceived("#-/robo2|x|png:", "127.0.1." + std::to_string(i + 1));
  EXPECT_EQ(port.sent.size(), 2u * static_cast<std::size_t>(total));
}

}  // namespace
}  // namespace kv::test
