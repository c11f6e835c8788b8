#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/view/Client.h"
#include "tests/common/ClientTestKit.h"

namespace kv {
namespace {

using test::RecordingPort;
using test::Sent;

class LobbyTest : public ::testing::Test {
 protected:
  LobbyTest()
      : pictures_(test::SolidPictures()),
        client_(port_, pictures_, "/nonexistent/", "192.168.0.17", 7, [this] { return now_; }) {
    client_.SetCredentials("ana", "pw");
  }
  std::vector<std::string> Addresses() const {
    std::vector<std::string> out;
    for (const TServerEntry& e : client_.Servers().Entries()) out.push_back(e.address);
    return out;
  }
  // In a tank on slot 3 of the server at 192.168.0.10.
  void IntoTank() {
    client_.EnterOrLeave();
    client_.Datagram("srv:192.168.0.10", "192.168.0.10");
    client_.Datagram("jog:3", "192.168.0.10");
    port_.sent.clear();
  }

  std::int64_t now_ = 100000;
  RecordingPort port_;
  TPictures pictures_;
  TClient client_;
};

// Not in a game, "inf:" goes to the subnet every 2 s; two servers answer and are listed, the
// first selected; the player picks the second and the log-in goes to it alone. Once in, the
// probe stops and answers are no longer listed.
TEST_F(LobbyTest, TwoServersListedTheChoiceGetsTheLogInAlone) {
  const std::vector<Sent> probe{{"192.168.0.255", "inf:"}};
  client_.Watch();
  EXPECT_EQ(port_.sent, probe);
  now_ += 1999;
  client_.Watch();
  EXPECT_EQ(port_.sent.size(), 1u);
  now_ += 1;
  client_.Watch();
  EXPECT_EQ(port_.sent.size(), 2u);

  client_.Datagram("inf:sala A|2|1|3|6|512|", "192.168.0.10");
  client_.Datagram("inf:sala B|0|0|0|0|512|", "192.168.0.11");
  client_.Datagram("inf:sala A|2|1|3|6|512|", "192.168.0.10");  // again: one row
  client_.Datagram("inf:broken|1|", "192.168.0.12");            // incomplete: none
  ASSERT_EQ(Addresses(), (std::vector<std::string>{"192.168.0.10", "192.168.0.11"}));
  EXPECT_EQ(client_.Servers().Entries()[0],
            (TServerEntry{"192.168.0.10", "sala A", 2, 1, 3, 6, 512, now_}));
  EXPECT_EQ(client_.Servers().Selected(), 0);
  client_.SelectServer(5);  // no such row: nothing changes
  EXPECT_EQ(client_.Servers().Selected(), 0);
  client_.SelectServer(1);

  port_.sent.clear();
  client_.EnterOrLeave();
  EXPECT_EQ(port_.sent, (std::vector<Sent>{{"192.168.0.11", "#-/ana|pw|srv:"}}));
  EXPECT_EQ(client_.Session().ChosenAddress(), "192.168.0.11");
  // The repeated search goes there too, never to the broadcast address.
  now_ += kSearchRepeatMs;
  client_.Watch();
  EXPECT_EQ(port_.sent.back(), (Sent{"192.168.0.11", "#-/ana|pw|srv:"}));
  client_.Datagram("srv:192.168.0.11", "192.168.0.11");
  EXPECT_EQ(client_.Session().ServerAddress(), "192.168.0.11");
  port_.sent.clear();
  for (int k = 0; k < 5; ++k) {
    now_ += 1000;
    client_.Datagram("mtl", "192.168.0.11");
    client_.Watch();
  }
  client_.Datagram("inf:sala C|0|0|0|0|512|", "192.168.0.11");
  EXPECT_TRUE(port_.sent.empty());
  EXPECT_EQ(client_.Servers().Entries().size(), 2u);
}

// After a game on one server the list is the LAN's again: every server's answer is listed, the one
// played on selected again when it answers, and a log-in to another gets through. A stranger's
// other messages stay dropped, in the game and after it.
TEST_F(LobbyTest, AfterAGameEveryServerIsListedAgain) {
  client_.Watch();
  client_.Datagram("inf:sala A|0|0|0|0|512|", "192.168.0.11");
  client_.Datagram("inf:sala B|0|0|0|0|512|", "192.168.0.10");
  client_.SelectServer(1);
  IntoTank();
  client_.Datagram("inf:sala A|1|0|0|1|512|", "192.168.0.11");  // in a game: not listed
  EXPECT_EQ(client_.Servers().Entries()[0].people, 0);

  client_.EnterOrLeave();  // leaves, after the rows heard before the game went silent
  ASSERT_FALSE(client_.Session().Entered());
  now_ += TServerList::kForgetMs;
  port_.sent.clear();
  client_.Watch();
  EXPECT_TRUE(client_.Servers().Entries().empty());
  EXPECT_EQ(port_.sent, (std::vector<Sent>{{"192.168.0.255", "inf:"}}));
  // The other server answers first; the one played on is selected again when it answers.
  client_.Datagram("inf:sala A|1|0|0|1|512|", "192.168.0.11");
  client_.Datagram("tnk:1|1|500|500|0|0|0|10|", "192.168.0.11");  // not the server's
  EXPECT_EQ(client_.World().tankViews[1].present, 0);
  client_.Datagram("inf:sala B|0|0|0|0|512|", "192.168.0.10");
  ASSERT_EQ(Addresses(), (std::vector<std::string>{"192.168.0.11", "192.168.0.10"}));
  EXPECT_EQ(client_.Servers().Entries()[0].people, 1);
  EXPECT_EQ(client_.Servers().SelectedAddress(), "192.168.0.10");

  client_.SelectServer(0);
  port_.sent.clear();
  client_.EnterOrLeave();
  EXPECT_EQ(port_.sent, (std::vector<Sent>{{"192.168.0.11", "#-/ana|pw|srv:"}}));
  client_.Datagram("srv:192.168.0.11", "192.168.0.11");
  client_.Datagram("jog:2", "192.168.0.11");
  EXPECT_EQ(client_.Session().ServerAddress(), "192.168.0.11");
  EXPECT_EQ(client_.Session().Slot(), 2);
}

// Nothing answered the probe: the log-in is broadcast as before.
TEST_F(LobbyTest, WithoutAnswersTheLogInIsBroadcast) {
  client_.Watch();
  now_ += TServerList::kProbeMs;
  client_.Watch();
  port_.sent.clear();
  client_.EnterOrLeave();
  EXPECT_EQ(port_.sent, (std::vector<Sent>{{"192.168.0.255", "#-/ana|pw|srv:"}}));
  EXPECT_EQ(client_.Session().ChosenAddress(), "");
}

// A typed address is probed at once and on every round after, and listed when it answers; the
// server used last is selected when it answers, even after another; silent servers go.
TEST_F(LobbyTest, TypedAddressRememberedServerAndSilentServersForgotten) {
  client_.SetPreferredServer("10.1.2.3");
  client_.Watch();
  port_.sent.clear();
  client_.AddServerAddress("10.1.2.3");
  EXPECT_EQ(port_.sent, (std::vector<Sent>{{"192.168.0.255", "inf:"}, {"10.1.2.3", "inf:"}}));
  client_.Datagram("inf:perto|0|0|0|0|8|", "192.168.0.10");
  EXPECT_EQ(client_.Servers().Selected(), 0);
  client_.Datagram("inf:longe|1|0|0|1|8|", "10.1.2.3");
  EXPECT_EQ(client_.Servers().Selected(), 1);
  EXPECT_EQ(client_.Servers().SelectedAddress(), "10.1.2.3");

  // Only the remembered one keeps answering: the other goes, the selection stays on it.
  for (int round = 0; round < 3; ++round) {
    now_ += TServerList::kProbeMs;
    client_.Watch();
    client_.Datagram("inf:longe|1|0|0|1|8|", "10.1.2.3");
  }
  EXPECT_EQ(port_.sent.back(), (Sent{"10.1.2.3", "inf:"}));
  EXPECT_EQ(Addresses(), std::vector<std::string>{"10.1.2.3"});
  EXPECT_EQ(client_.Servers().Selected(), 0);
}

// Forged answers from a crowd of addresses: the list stops growing at its bound, and the server
// used last and a typed one still come in.
TEST_F(LobbyTest, AFloodOfAnswersFillsTheListOnlyToItsBound) {
  client_.SetPreferredServer("10.1.2.3");
  client_.AddServerAddress("10.9.9.9");
  for (int i = 0; i < 200; ++i)
    client_.Datagram("inf:x|0|0|0|0|8|", "192.168.1." + std::to_string(i));
  EXPECT_EQ(client_.Servers().Entries().size(), TServerList::kMaxEntries);
  EXPECT_EQ(client_.Servers().SelectedAddress(), "192.168.1.0");
  client_.Datagram("inf:longe|1|0|0|1|8|", "10.1.2.3");
  client_.Datagram("inf:digitado|1|0|0|1|8|", "10.9.9.9");
  ASSERT_EQ(client_.Servers().Entries().size(), TServerList::kMaxEntries + 2);
  EXPECT_EQ(client_.Servers().SelectedAddress(), "10.1.2.3");
  EXPECT_EQ(client_.Servers().Entries().back().name, "digitado");
  // Once the crowd falls silent its rows go, and real servers find room again.
  now_ += TServerList::kForgetMs;
  client_.Watch();
  client_.Datagram("inf:sala|0|0|0|0|8|", "192.168.0.10");
  EXPECT_EQ(Addresses(), std::vector<std::string>{"192.168.0.10"});
}

// A forged answer shows no more than a server could: the name is cut to 32 bytes, and an answer
// with a figure no server can have is not listed at all.
TEST_F(LobbyTest, ForgedAnswersShowNoMoreThanAServerCould) {
  const std::string longName(2000, 'n');
  client_.Datagram("inf:" + longName + "|1|0|2|1|8|", "192.168.0.10");
  ASSERT_EQ(client_.Servers().Entries().size(), 1u);
  EXPECT_EQ(client_.Servers().Entries()[0].name, std::string(32, 'n'));
  EXPECT_EQ(TServerList::Figures(client_.Servers().Entries()[0]), "1/4, 2 na fila");
  for (const char* figures :
       {"2147483647|0|0|1|8|", "1|2147483647|0|1|8|", "1|0|2147483647|1|8|", "1|0|1000001|1|8|",
        "1|0|0|2147483647|8|", "1|0|0|1|2147483647|", "-1|0|0|1|8|", "1|0|-3|1|8|"}) {
    SCOPED_TRACE(figures);
    client_.Datagram(std::string("inf:forjado|") + figures, "192.168.0.11");
    EXPECT_EQ(Addresses(), std::vector<std::string>{"192.168.0.10"});
  }
  // The bound itself still lists.
  client_.Datagram("inf:cheio|4|0|1000000|1000000|1000000|", "192.168.0.12");
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"192.168.0.10", "192.168.0.12"}));
}

TEST(ServerListFigures, PeopleRobotsAndTheLine) {
  const struct {
    int people, bots, waiting;
    std::string text;
  } cases[] = {
      {2, 1, 3, "2/4 + 1 rob\xF4, 3 na fila"},
      {4, 2, 1, "4/4 + 2 rob\xF4s, 1 na fila"},
      {0, 0, 0, "0/4, 0 na fila"},
  };
  for (const auto& c : cases) {
    TServerEntry e;
    e.people = c.people;
    e.bots = c.bots;
    e.waiting = c.waiting;
    EXPECT_EQ(TServerList::Figures(e), c.text);
  }
}

// Enter opens the chat line in a tank; what is typed never steers, Enter sends it once as
// "msg:TEXT" (control codes dropped, 80 characters at most), Escape closes without sending.
TEST_F(LobbyTest, ChatTypingNeverSteersAndEnterSendsTheLine) {
  EXPECT_FALSE(client_.KeyDown(vkReturn, false));  // not in a game: not the chat's
  IntoTank();
  EXPECT_TRUE(client_.KeyDown(vkReturn, false));
  ASSERT_TRUE(client_.ChatOpen());
  for (int key :
       {int(vkLeft), int(vkRight), int(vkUp), int(vkDown), int(vkSpace), int('1'), int('M')})
    EXPECT_TRUE(client_.KeyDown(key, key == vkLeft));
  client_.ChatType("oi\x01 \x81gente!x");
  EXPECT_TRUE(client_.KeyDown(vkBack, false));
  EXPECT_EQ(client_.ChatText(), "oi gente!");
  EXPECT_TRUE(port_.sent.empty());
  EXPECT_TRUE(client_.KeyDown(vkReturn, false));
  EXPECT_FALSE(client_.ChatOpen());
  EXPECT_EQ(port_.sent, (std::vector<Sent>{{"192.168.0.10", "#-/ana|pw|msg:oi gente!"}}));

  port_.sent.clear();
  client_.KeyDown(vkReturn, false);
  client_.ChatType(std::string(100, 'a'));
  EXPECT_EQ(client_.ChatText(), std::string(80, 'a'));
  client_.KeyDown(vkEscape, false);
  EXPECT_FALSE(client_.ChatOpen());
  client_.KeyDown(vkReturn, false);
  client_.KeyDown(vkReturn, false);  // an empty line sends nothing
  EXPECT_TRUE(port_.sent.empty());
  // The keys steer again.
  client_.KeyDown(vkUp, false);
  EXPECT_EQ(port_.sent, (std::vector<Sent>{{"192.168.0.10", "#-/ana|pw|kup:3"}}));
}

// The last five lines, each for 10 s, the nickname's slot taken when the line came (0: no tank).
TEST_F(LobbyTest, ChatLinesShownWithTheirSlotAndExpiring) {
  IntoTank();
  client_.Datagram("nik:2|bob", "192.168.0.10");
  client_.Datagram("tnk:2|1|500|500|0|0|0|10|", "192.168.0.10");
  client_.Datagram("msg:bob|oi | tudo?", "192.168.0.10");
  client_.Datagram("msg:eva|na fila", "192.168.0.10");
  client_.Datagram("msg:eva|de fora", "192.168.0.99");  // a stranger: dropped
  EXPECT_EQ(client_.Overlay().chat, (std::vector<TChatLine>{{2, "bob", "oi | tudo?", 100000},
                                                            {0, "eva", "na fila", 100000}}));
  now_ += 5000;
  for (int i = 1; i <= 4; ++i) client_.Datagram("msg:eva|" + std::to_string(i), "192.168.0.10");
  std::vector<TChatLine> lines = client_.Overlay().chat;
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.front().text, "na fila");
  EXPECT_EQ(lines.back().text, "4");
  now_ += 5000;  // the older line's 10 s are over
  lines = client_.Overlay().chat;
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.front().text, "1");
  now_ += 5000;
  EXPECT_TRUE(client_.Overlay().chat.empty());
}

}  // namespace
}  // namespace kv
