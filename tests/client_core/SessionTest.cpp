// The session room on its own: a table of state x event -> next state, the datagrams sent, what
// the controls show (status line, LED, fields) and the events told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/Session.h"
#include "protocol/wire/ServerMessage.h"

namespace kv {
namespace {

constexpr char kOwn[] = "192.168.0.17";
constexpr char kSearch[] = "192.168.0.255";
constexpr char kServer[] = "192.168.0.10";
constexpr char kStranger[] = "192.168.0.66";

struct Sent {
  std::string host, bytes;
  bool operator==(const Sent&) const = default;
};

class RecordingSessionPort : public TSessionPort {
 public:
  void SendDatagram(const std::string& host, std::string_view bytes) override {
    sent.push_back({host, std::string(bytes)});
  }
  void SessionEvent(TSessionEvent event) override { events.emplace_back(EventName(event)); }
  void SessionShownChanged() override { ++shownChanges; }
  std::vector<Sent> sent;
  std::vector<std::string> events;
  int shownChanges = 0;
};

// A session of "ana" on 192.168.0.17, with its port and clock.
class SessionRun {
 public:
  SessionRun() : session_(port_, kOwn) { session_.SetCredentials("ana", "pw"); }

  // One event of the table: "press" (the enter/leave button), "key up", "watch +ms" (the clock
  // moves on and the watch looks), "S:msg" (from the server), "X:msg" (from a stranger).
  bool Do(const std::string& event) {
    if (event == "press") {
      session_.EnterOrLeave(now_);
    } else if (event == "key up") {
      return session_.Key(vkUp, false);
    } else if (event.rfind("watch +", 0) == 0) {
      now_ += std::stoll(event.substr(7));
      session_.Watch(now_);
    } else {
      const std::string bytes = event.substr(2);
      return session_.Datagram(DecodeServerMessage(bytes), event[0] == 'S' ? kServer : kStranger,
                               [this] { return now_; });
    }
    return true;
  }
  const TSession& Session() const { return session_; }
  const RecordingSessionPort& Port() const { return port_; }

  // The way from idle to each state.
  void Reach(TSessionState state) {
    using S = TSessionState;
    const std::vector<std::string> online = {"press", "S:srv:6.6.6.6"};
    std::vector<std::string> steps;
    switch (state) {
      case S::idle:
        break;
      case S::searching:
        steps = {"press"};
        break;
      case S::online:
        steps = online;
        break;
      case S::inTank:
        steps = online, steps.push_back("S:jog:2");
        break;
      case S::inLine:
        steps = online, steps.push_back("S:fla:3");
        break;
      case S::lost:
        steps = online, steps.insert(steps.end(), {"S:jog:2", "watch +3000"});
        break;
      case S::signedOff:  // an "off:" while the server was silent
        steps = online, steps.insert(steps.end(), {"S:jog:2", "watch +3000", "S:off:"});
        break;
    }
    for (const std::string& s : steps) Do(s);
    ASSERT_EQ(StateName(session_.State()), StateName(state));
    port_.sent.clear();
    port_.events.clear();
  }

  std::int64_t now_ = 100000;
  RecordingSessionPort port_;
  TSession session_;
};

TEST(SessionTest, TableOfStatesAndEvents) {
  using S = TSessionState;
  const std::string ok(kStatusOk), silent(kStatusNoAnswer), looking(kStatusSearching),
      ended(kStatusSignedOff);
  const auto env = [](const std::string& command) { return "#-/ana|pw|" + command; };
  struct Row {
    S from;
    std::string event;
    S to;
    std::vector<Sent> sent;
    std::string status;
    bool led;
    std::vector<std::string> events;
    int slot = 0, place = 0;
  };
  const Row rows[] = {
      // Idle: the button searches; the server's messages find nobody to seat.
      {S::idle, "press", S::searching, {{kSearch, env("srv:")}}, looking, false, {}},
      {S::idle, "S:srv:192.168.0.10", S::idle, {}, "", false, {}},
      {S::idle, "S:jog:1", S::idle, {}, "", false, {}},
      {S::idle, "S:fla:1", S::idle, {}, "", false, {}},
      {S::idle, "S:png:", S::idle, {}, "", false, {}},
      {S::idle, "watch +9000", S::idle, {}, "", false, {}},
      // Searching: the first answer's sender is the server, whatever address it names.
      {S::searching, "X:srv:192.168.0.10", S::online, {}, ok, true, {"server found"}},
      {S::searching, "watch +1999", S::searching, {}, looking, false, {}},
      {S::searching, "watch +2000", S::searching, {{kSearch, env("srv:")}}, looking, false, {}},
      {S::searching, "press", S::idle, {{kSearch, env("off:")}}, "", false, {"left"}},
      {S::searching, "S:off:", S::signedOff, {}, looking, false, {"signed off"}},
      {S::searching, "S:fla:2", S::searching, {}, "Na fila: 2", false, {"queued"}, 0, 2},
      // Online: seated by "jog:", put in the line by "fla:", lost when silent for 3 s.
      // Seated or queued, it asks for whole frames, once per entry.
      {S::online, "S:jog:2", S::inTank, {{kServer, env("frm:")}}, ok, true, {"got a tank"}, 2},
      {S::online,
       "S:fla:3",
       S::inLine,
       {{kServer, env("frm:")}},
       "Na fila: 3",
       true,
       {"queued"},
       0,
       3},
      {S::online, "S:fla:0", S::online, {}, ok, true, {}},
      {S::online, "S:jog:5", S::online, {}, ok, true, {}},
      {S::online, "S:png:", S::online, {{kServer, env("png:")}}, ok, true, {}},
      {S::online, "X:png:", S::online, {}, ok, true, {}},  // strangers are not heard
      {S::online, "X:off:", S::online, {}, ok, true, {}},
      {S::online, "S:srv:1.2.3.4", S::online, {}, ok, true, {}},
      {S::online, "S:sys:a:b|c", S::online, {}, "a:b|c", true, {}},
      {S::online, "watch +2999", S::online, {}, ok, true, {}},
      {S::online, "watch +3000", S::lost, {{kServer, env("srv:")}}, silent, false, {"server lost"}},
      {S::online, "S:off:", S::idle, {}, ended, false, {"signed off"}},
      {S::online, "press", S::idle, {{kServer, env("off:")}}, "", false, {"left"}},
      // In the line and in a tank.
      {S::inLine, "S:jog:4", S::inTank, {}, ok, true, {"promoted"}, 4},
      {S::inLine, "S:fla:1", S::inLine, {}, "Na fila: 1", true, {"queued"}, 0, 1},
      {S::inLine, "press", S::idle, {{kServer, env("off:")}}, "", false, {"left"}},
      {S::inLine, "S:off:", S::idle, {}, ended, false, {"signed off"}},
      {S::inTank, "S:fla:2", S::inLine, {}, "Na fila: 2", true, {"queued"}, 0, 2},
      {S::inTank, "key up", S::inTank, {{kServer, env("kup:2")}}, ok, true, {}, 2},
      {S::inTank, "S:off:", S::idle, {}, ended, false, {"signed off"}},
      {S::inTank, "press", S::idle, {{kServer, env("off:")}}, "", false, {"left"}},
      // Lost: asked again every 2 s; slot and place change quietly; the answer brings it back.
      // Its "srv:" ended the request for frames: back in its tank, it asks again.
      {S::lost,
       "S:srv:192.168.0.10",
       S::inTank,
       {{kServer, env("frm:")}},
       ok,
       true,
       {"server back"},
       2},
      {S::lost, "watch +1999", S::lost, {}, silent, false, {}, 2},
      {S::lost, "watch +2000", S::lost, {{kServer, env("srv:")}}, silent, false, {}, 2},
      {S::lost, "S:jog:3", S::lost, {}, silent, false, {"got a tank"}, 3},
      {S::lost, "S:fla:2", S::lost, {}, silent, false, {"queued"}, 0, 2},
      {S::lost, "key up", S::lost, {{kServer, env("kup:2")}}, silent, false, {}, 2},
      // An "off:" while the server is silent ends as it always did: signed off, the status kept.
      {S::lost, "S:off:", S::signedOff, {}, silent, false, {"signed off"}},
      // Signed off: nothing goes out until the player leaves.
      {S::signedOff, "S:png:", S::signedOff, {}, silent, false, {}},
      {S::signedOff, "S:srv:192.168.0.10", S::signedOff, {}, silent, false, {}},
      {S::signedOff, "watch +9000", S::signedOff, {}, silent, false, {}},
      {S::signedOff, "press", S::idle, {}, "", false, {"left"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(StateName(r.from)) + " x " + r.event);
    SessionRun run;
    run.Reach(r.from);
    run.Do(r.event);
    const TSession& s = run.Session();
    EXPECT_EQ(StateName(s.State()), StateName(r.to));
    EXPECT_EQ(run.Port().sent, r.sent);
    EXPECT_EQ(s.Status(), r.status);
    EXPECT_EQ(s.ServerKnown(), r.led);
    EXPECT_EQ(s.Entered(), r.to != S::idle);
    EXPECT_EQ(run.Port().events, r.events);
    EXPECT_EQ(s.Slot(), r.slot);
    EXPECT_EQ(s.Place(), r.place);
  }
}

// A refusal is a reason ("sys:") and then "off:" to a player who holds neither a tank nor a
// place: the fields come back at once, and a known nickname with another password gets a hint.
// The same pair to a seated player signs off as before.
TEST(SessionTest, ARefusedLogInGivesTheFieldsBack) {
  using S = TSessionState;
  const std::string taken = "Esse nick j\xE1 existe!";
  struct Row {
    S from;
    std::vector<std::string> events;
    S to;
    std::string status;
    std::vector<std::string> told;
    std::vector<Sent> sent = {};  // nothing answers a refusal
  };
  const Row rows[] = {
      {S::online, {"S:sys:" + taken, "S:off:"}, S::idle, taken + " (senha errada?)", {"refused"}},
      {S::online, {"S:sys:Servidor cheio", "S:off:"}, S::idle, "Servidor cheio", {"refused"}},
      // A server found by the broadcast refuses at once.
      {S::searching,
       {"X:srv:192.168.0.66", "X:sys:" + taken, "X:off:"},
       S::idle,
       taken + " (senha errada?)",
       {"server found", "refused"}},
      // Seated players are signed off and back at the log-in, the server's text as it is.
      {S::inTank, {"S:sys:" + taken, "S:off:"}, S::idle, taken, {"signed off"}},
      {S::inLine, {"S:sys:" + taken, "S:off:"}, S::idle, taken, {"signed off"}},
      // A text that came before something else is no reason for the "off:".
      {S::online,
       {"S:sys:x", "S:jog:1", "S:off:"},
       S::idle,
       std::string(kStatusSignedOff),
       {"got a tank", "signed off"},
       {{kServer, "#-/ana|pw|frm:"}}},  // the tank's request for frames
      // A stranger's refusal is not heard once the server is known.
      {S::online, {"X:sys:" + taken, "X:off:"}, S::online, std::string(kStatusOk), {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(StateName(r.from)) + " x " + r.events.back() + " after " +
                 r.events.front());
    SessionRun run;
    run.Reach(r.from);
    for (const std::string& e : r.events) run.Do(e);
    const TSession& s = run.Session();
    EXPECT_EQ(StateName(s.State()), StateName(r.to));
    EXPECT_EQ(s.Status(), r.status);
    EXPECT_EQ(run.Port().events, r.told);
    EXPECT_EQ(run.Port().sent, r.sent);
    EXPECT_EQ(s.Slot(), 0);
    if (r.to != S::idle) continue;
    EXPECT_FALSE(s.ServerKnown());
    EXPECT_EQ(s.Destination(), "");
    // Mended and pressed again: a new search from the broadcast address.
    run.port_.sent.clear();
    run.Do("press");
    EXPECT_EQ(StateName(s.State()), StateName(S::searching));
    EXPECT_EQ(run.Port().sent, (std::vector<Sent>{{kSearch, "#-/ana|pw|srv:"}}));
  }
}

// A session the server ends while the player is in the game (taken over from another address,
// removed by the operator) goes back to the log-in at once: the reason the server gave just
// before on the status line, or our own word when it gave none; the fields take typing, and
// nothing more is sent.
TEST(SessionTest, AnEndedSessionIsExplainedAndBackAtTheLogIn) {
  using S = TSessionState;
  const std::string tookOver = "Voc\xEA entrou de outro endere\xE7o";
  const std::string kicked = "Voc\xEA foi removido da partida";
  struct Row {
    S from;
    std::vector<std::string> events;
    std::string status;
  };
  const Row rows[] = {
      {S::inTank, {"S:sys:" + tookOver, "S:off:"}, tookOver},
      {S::inLine, {"S:sys:" + kicked, "S:off:"}, kicked},
      {S::online, {"S:off:"}, std::string(kStatusSignedOff)},
      // The chat's notice a tick before is not why.
      {S::inTank,
       {"S:sys:Chat cheio, mensagem n\xE3o entregue", "S:tnk:1|1|500|600|0|0|0|5|", "S:off:"},
       std::string(kStatusSignedOff)},
      // The last of two texts is.
      {S::inTank, {"S:sys:x", "S:sys:" + kicked, "S:off:"}, kicked},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(StateName(r.from)) + " x " + r.events.front());
    SessionRun run;
    run.Reach(r.from);
    for (const std::string& e : r.events) run.Do(e);
    const TSession& s = run.Session();
    EXPECT_EQ(StateName(s.State()), StateName(S::idle));
    EXPECT_FALSE(s.Entered());
    EXPECT_EQ(s.Status(), r.status);
    EXPECT_FALSE(s.ServerKnown());
    EXPECT_EQ(s.Slot(), 0);
    EXPECT_EQ(s.Place(), 0);
    EXPECT_EQ(run.Port().events, (std::vector<std::string>{"signed off"}));
    // Keys reach the fields, pings and the watch send nothing.
    EXPECT_FALSE(run.Do("key up"));
    run.Do("S:png:");
    run.Do("watch +9000");
    EXPECT_TRUE(run.Port().sent.empty());
  }
}

}  // namespace
}  // namespace kv
