// The operator's console: the line of each event byte for byte, no password or hash in any of
// them, and a burst folded into one summary per second.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "protocol/wire/Wire.h"
#include "server/log/EventLog.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

// Milliseconds on the log's clock. Every stamp expected below reads this second, and kT0 + 999
// still does, because stamps keep only whole seconds.
constexpr std::int64_t kT0 = 1'797'192'000'000;  // 2026-12-13 20:00:00 UTC

// Local time is UTC here, so the stamps are known.
class UtcClock {
 public:
  // Keeps any TZ already set so the destructor can put it back. Setting TZ alone is not enough:
  // tzset() makes the local-time conversions read the new value.
  UtcClock() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz, had_ = true;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }
  // Restores the saved zone, or removes TZ if there was none, then calls tzset() again so later
  // tests see the caller's zone.
  ~UtcClock() {
    if (had_)
      ::setenv("TZ", saved_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string saved_;
  // Tells an unset TZ apart from one set to an empty value, which the destructor restores as it
  // was.
  bool had_ = false;
};

// Collects each written line in `lines` and drives the log's clock from `now`. A test moves time
// by adding to `now`.
class EventLogTest : public ::testing::Test {
 protected:
  EventLogTest() {
    log.write = [this](const std::string& l) { lines.push_back(l); };
    log.clockMs = [this] { return now; };
  }
  // Declared before `log`, so the zone is UTC before the log exists and is restored only after it
  // is gone.
  UtcClock utc;
  TEventLog log;
  std::int64_t now = kT0;
  std::vector<std::string> lines;
};

TEST_F(EventLogTest, EachEventIsOneStampedLine) {
  struct Case {
    std::function<void(TEventLog&)> event;
    std::string line;
  };
  // The expected lines show a number above the four tanks written as a place in the line: 5
  // becomes place 1 and 7 becomes place 3. Nicknames in cp1252 come out as UTF-8.
  const Case cases[] = {
      {[](TEventLog& l) { l.Started("192.168.0.10", 9770, "/srv/korvane/game/"); },
       "2026-12-13 20:00:00 srvKV listening on UDP port 9770 of every address (own address "
       "192.168.0.10), files in /srv/korvane/game/"},
      {[](TEventLog& l) { l.Started("", 9770, "/g/"); },
       "2026-12-13 20:00:00 srvKV listening on UDP port 9770 of every address (own address (no "
       "address)), files in /g/"},
      {[](TEventLog& l) { l.Registered("ana", "127.0.0.2"); },
       "2026-12-13 20:00:00 registered \"ana\" from 127.0.0.2"},
      {[](TEventLog& l) { l.Joined("ana", 2, "127.0.0.2"); },
       "2026-12-13 20:00:00 \"ana\" joined tank 2 from 127.0.0.2"},
      {[](TEventLog& l) { l.Joined("bia", 5, "127.0.0.3"); },
       "2026-12-13 20:00:00 \"bia\" joined the line, place 1, from 127.0.0.3"},
      {[](TEventLog& l) { l.Joined("caio", 7, "127.0.0.4"); },
       "2026-12-13 20:00:00 \"caio\" joined the line, place 3, from 127.0.0.4"},
      {[](TEventLog& l) { l.Promoted("bia", 3, "127.0.0.3"); },
       "2026-12-13 20:00:00 \"bia\" moved from the line into tank 3 at 127.0.0.3"},
      {[](TEventLog& l) { l.TookOver("dan", 4, "Rob\xF4 4", "127.0.0.5"); },
       "2026-12-13 20:00:00 \"dan\" took tank 4 from \"Rob\xC3\xB4 4\" from 127.0.0.5"},
      {[](TEventLog& l) { l.Command("kick ana", "kicked \"ana\""); },
       "2026-12-13 20:00:00 operator: kick ana: kicked \"ana\""},
      {[](TEventLog& l) { l.Left("ana", "127.0.0.2"); },
       "2026-12-13 20:00:00 \"ana\" left from 127.0.0.2"},
      {[](TEventLog& l) { l.Silent("bia", "127.0.0.3"); },
       "2026-12-13 20:00:00 \"bia\" dropped: no answer to the ping at 127.0.0.3"},
      {[](TEventLog& l) { l.Refused("ana", "127.0.0.9", "wrong password"); },
       "2026-12-13 20:00:00 log-in refused for \"ana\" from 127.0.0.9: wrong password"},
      {[](TEventLog& l) { l.Saved(12, 35); },
       "2026-12-13 20:00:00 cadastro.txt saved: 12 players, 35 ms"},
      {[](TEventLog& l) { l.Stopping(); },
       "2026-12-13 20:00:00 srvKV stopping: writing mapa.tbl and cadastro.txt"},
      // Nicknames are cp1252 bytes; the console gets UTF-8, control bytes as spaces, long ones cut.
      {[](TEventLog& l) { l.Registered("Jo\xE3o\x80\n\x7F\x9D\x1B[2J", "127.0.0.5"); },
       "2026-12-13 20:00:00 registered \"Jo\xC3\xA3o\xE2\x82\xAC    [2J\" from 127.0.0.5"},
      {[](TEventLog& l) { l.Left(std::string(50, 'x'), ""); },
       "2026-12-13 20:00:00 \"" + std::string(40, 'x') + "...\" left from (no address)"},
      {[](TEventLog& l) { l.Registered("", "127.0.0.6"); },
       "2026-12-13 20:00:00 registered \"\" from 127.0.0.6"},
  };
  // Each case gets a fresh log, so no open second or per-second budget from an earlier case
  // changes its line.
  for (const Case& c : cases) {
    TEventLog fresh;
    std::vector<std::string> got;
    fresh.write = [&](const std::string& l) { got.push_back(l); };
    fresh.clockMs = [] { return kT0 + 999; };
    c.event(fresh);
    // Exactly one line: an event writes itself at once and adds no summary.
    EXPECT_EQ(got, std::vector<std::string>{c.line});
  }
  // A dropped datagram alone writes nothing until its second is over.
  log.DatagramDropped("127.0.0.2");
  EXPECT_TRUE(lines.empty());
}

// Summaries come out only when a second has closed, either on Flush or before the next event, and
// each kind has its own count and sender set.
TEST_F(EventLogTest, ABurstIsSummarisedOnceASecond) {
  // 312 drops from 41 senders within one second, with refusals beyond their budget.
  for (int i = 0; i < 312; ++i) log.DatagramDropped("127.0.1." + std::to_string(i % 41));
  for (int i = 0; i < 8; ++i)
    log.Refused("x", "127.0.2." + std::to_string(i % 2), "wrong password");
  // Eight refusals from two senders (i % 2): five are written, and three are held for the summary.
  // The 312 drops write nothing now.
  ASSERT_EQ(lines.size(), 5u);  // the first five refusals only
  now += 999;
  log.Flush();
  // At kT0 + 999 the second that began at kT0 is still open.
  EXPECT_EQ(lines.size(), 5u);  // the second is not over yet
  now += 1;
  // At kT0 + 1000 it closes. The refusal summary comes before the drop summary, and both are
  // stamped with the new second.
  log.Flush();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5], "2026-12-13 20:00:01 3 more log-ins refused in the last second, 2 senders");
  EXPECT_EQ(lines[6], "2026-12-13 20:00:01 312 datagrams dropped in the last second, 41 senders");
  log.Flush();
  // The counts reset once written, so a second Flush in the same second adds nothing.
  EXPECT_EQ(lines.size(), 7u);  // written once

  // The next second starts afresh: its own five lines, then one summary in the singular.
  lines.clear();
  // Six joins: five are written, and the sixth is held, so its summary says "1 more join" and "1
  // sender" in the singular.
  for (int i = 0; i < 6; ++i) log.Joined("p" + std::to_string(i), 1, "127.0.0.2");
  log.DatagramDropped("127.0.0.3");
  EXPECT_EQ(lines.size(), 5u);
  now += 1500;
  // This brings now to kT0 + 2500. The pending summary is written before the event's own line,
  // with the event's stamp.
  log.Joined("late", 3, "127.0.0.4");  // an event after the second closes it first
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5], "2026-12-13 20:00:02 1 more join in the last second, 1 sender");
  EXPECT_EQ(lines[6], "2026-12-13 20:00:02 \"late\" joined tank 3 from 127.0.0.4");
  // Stopping writes what is still counted first, then its own line.
  log.Stopping();  // what is still counted comes out before the last line
  EXPECT_EQ(lines.back(), "2026-12-13 20:00:02 srvKV stopping: writing mapa.tbl and cadastro.txt");
  EXPECT_EQ(lines[lines.size() - 2],
            "2026-12-13 20:00:02 1 datagram dropped in the last second, 1 sender");
}

TEST_F(EventLogTest, SendersBeyondTheCapAreNotKept) {
  // Ten distinct senders with a cap of three: every drop is counted, but only three senders are
  // kept, hence "more than 3 senders".
  log.senderCap = 3;
  for (int i = 0; i < 10; ++i) log.DatagramDropped("127.0.3." + std::to_string(i));
  now += 1000;
  log.Flush();
  EXPECT_EQ(
      lines,
      std::vector<std::string>{
          "2026-12-13 20:00:01 10 datagrams dropped in the last second, more than 3 senders"});
}

// The server's own events, as its console shows them: every event site, and no password or
// hash anywhere.
class ServerConsole : public ServerTest {
 protected:
  // Fixes the log's clock so every line of the game carries the same stamp.
  void SetUp() override {
    ServerTest::SetUp();
    rooms->events.clockMs = [] { return kT0; };
  }
  TServerSetup MakeSetup() override {
    TServerSetup setup = ServerTest::MakeSetup();
    // The server's own clock is kept apart from the log's and follows `now`.
    setup.clockMs = [this] { return now; };
    return setup;
  }
  // Hands raw bytes to the server as if they had arrived from `from`.
  void Datagram(const std::string& bytes, const std::string& from) {
    server->UDP1DataReceived(bytes, from);
  }
  UtcClock utc;
  std::int64_t now = 10'000;
};

TEST_F(ServerConsole, EventsOfAGame) {
  const std::string s = "2026-12-13 20:00:00 ";
  ASSERT_TRUE(server->FormCreate());
  // The start line writes "(no address)" when the setup gives no address.
  const std::string own = MakeSetup().ownAddress;  // as the start line says it
  // ana registers and takes tank 1. A wrong password and a comma in a nickname are refused. b, c
  // and d fill tanks 2 to 4, so e waits in the line at place 1.
  Datagram("#-/ana|Segredo1|srv:", "127.0.0.2");
  Datagram("#-/ana|errada|srv:", "127.0.0.9");
  Datagram("#-/a,b|Segredo2|srv:", "127.0.0.8");
  for (const char* nick : {"b", "c", "d", "e"})
    Datagram(std::string("#-/") + nick + "|Segredo3|png:",
             std::string("127.0.0.") + char(nick[0] - 'b' + '3'));
  // ana leaves, and e moves from the line into the freed tank 1.
  Datagram("#-/ana|Segredo1|off:", "127.0.0.2");
  // Only ana answered before leaving. The second timer tick drops b, c, d and e for not answering.
  server->Timer2Timer();  // ping
  server->Timer2Timer();  // nobody answered: dropped
  // Writes the stopping line, then a final save.
  server->FormDestroy();

  // The save times are masked on a copy, so the secret scan below reads the notes unchanged.
  std::vector<std::string> notes = port.notes;
  // Save times vary: the figure is replaced before the lines are compared.
  for (std::string& n : notes)
    if (const std::size_t at = n.find(" players, "); at != std::string::npos)
      n = n.substr(0, at + 10) + "# ms";
  const std::vector<std::string> want = {
      s + "srvKV listening on UDP port 9770 of every address (own address " +
          (own.empty() ? "(no address)" : own) + "), files in " + dir,
      s + "registered \"ana\" from 127.0.0.2",
      s + "cadastro.txt saved: 1 players, # ms",
      s + "\"ana\" joined tank 1 from 127.0.0.2",
      s + "log-in refused for \"ana\" from 127.0.0.9: wrong password",
      s + "log-in refused for \"a,b\" from 127.0.0.8: a comma or line break in the nickname or "
          "password",
      s + "registered \"b\" from 127.0.0.3",
      s + "cadastro.txt saved: 2 players, # ms",
      s + "\"b\" joined tank 2 from 127.0.0.3",
      s + "registered \"c\" from 127.0.0.4",
      s + "cadastro.txt saved: 3 players, # ms",
      s + "\"c\" joined tank 3 from 127.0.0.4",
      s + "registered \"d\" from 127.0.0.5",
      s + "cadastro.txt saved: 4 players, # ms",
      s + "\"d\" joined tank 4 from 127.0.0.5",
      s + "registered \"e\" from 127.0.0.6",
      s + "cadastro.txt saved: 5 players, # ms",
      s + "\"e\" joined the line, place 1, from 127.0.0.6",
      s + "\"ana\" left from 127.0.0.2",
      s + "\"e\" moved from the line into tank 1 at 127.0.0.6",
      s + "\"b\" dropped: no answer to the ping at 127.0.0.3",
      s + "\"c\" dropped: no answer to the ping at 127.0.0.4",
      s + "\"d\" dropped: no answer to the ping at 127.0.0.5",
      s + "\"e\" dropped: no answer to the ping at 127.0.0.6",
      s + "srvKV stopping: writing mapa.tbl and cadastro.txt",
      s + "cadastro.txt saved: 5 players, # ms",
  };
  EXPECT_EQ(notes, want);

  // Neither a password nor anything of a stored hash reaches the console.
  std::vector<std::string> secrets = {"Segredo", "SEGREDO", "errada", "ERRADA"};
  // Row 0 is the header. The last 20 characters of each stored hash are added to the secrets, and
  // the size check keeps substr inside the string.
  for (int row = 1; row < server->Cad().RowCount(); ++row) {
    const std::string senha = server->Cad().Cell(colSenha, row);
    ASSERT_GE(senha.size(), 20u);
    secrets.push_back(senha.substr(senha.size() - 20));
  }
  // No note may hold a password in either case or any hash tail.
  for (const std::string& n : port.notes)
    for (const std::string& secret : secrets) EXPECT_EQ(n.find(secret), std::string::npos) << n;
}

}  // namespace
}  // namespace kv::test
