// "srvKV ctl" against the real program: each command's answer and what it does on the wire, bans
// across a restart, and the socket's life (mode, stale one, second server, none running).
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "server/app/ControlClient.h"
#include "tests/server_window/SrvKVProcess.h"

namespace kv::test {
namespace {

struct TRun {
  int code = -1;
  std::string out, err;
};

class ControlTest : public SrvKVProcessTest {
 protected:
  TRun Ctl(const QStringList& args) {
    QProcess p;
    p.start(Path("srvKV"), QStringList{"ctl"} + args);
    EXPECT_TRUE(p.waitForFinished(15000)) << args.join(' ').toStdString();
    return {p.exitCode(), p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
  }
  // Logs nick in from address and waits for its join into a tank.
  void Join(QUdpSocket& s, const char* address, const std::string& nick) {
    Bind(s, address);
    Send(s, "#-/" + nick + "|pw|png:");
    const std::vector<std::string> got = Receive(s, 5, 8000);
    ASSERT_EQ(got.size(), 5u) << nick;
    ASSERT_TRUE(got[0].starts_with("tnk:")) << got[0];
  }
  // Forgets what has reached s so far (the battle's stream included), answering its pings as a
  // client does, so that a slow run never drops its players for silence.
  static void Drain(QUdpSocket& s) {
    while (s.hasPendingDatagrams()) AnswerPing(s, s.receiveDatagram().data().toStdString());
  }
  // Whether message reaches s within ms (pings answered on the way).
  static bool Gets(QUdpSocket& s, const std::string& message, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      if (!s.hasPendingDatagrams()) s.waitForReadyRead(10);
      while (s.hasPendingDatagrams()) {
        const std::string bytes = s.receiveDatagram().data().toStdString();
        AnswerPing(s, bytes);
        if (bytes == message) return true;
      }
    }
    return false;
  }
  std::string ServerOutput() { return srv_.Stderr(); }
};

TEST_F(ControlTest, EachCommandAnswersAndActs) {
  StartServer();
  QUdpSocket ana, bia;
  Join(ana, "127.0.0.2", "ana");
  Join(bia, "127.0.0.3", "bia");

  // Commands in order, each with its exit status and its exact answer (or, for a dated one, how
  // the answer starts), and the messages that must then reach ana and bia.
  const struct {
    QStringList args;
    int code;
    std::string out, err;
    bool prefix;
    std::vector<std::string> toAna, toBia;
  } steps[] = {
      {{"status"},
       0,
       "tank 1: \"ana\" from 127.0.0.2, 0 points\ntank 2: \"bia\" from 127.0.0.3, 0 points\n"
       "tank 3: free\ntank 4: free\nline: nobody\nonline: 2\n"
       "computer-driven tanks: 0 in play, 0 wanted, level 2\nround: none, endless play\n",
       "",
       false,
       {},
       {}},
      {{"say", "ol\u00e1", "todos"},
       0,
       "said to 2 online\n",
       "",
       false,
       {"sys:ol\xE1 todos"},
       {"sys:ol\xE1 todos"}},
      {{"bots", "1"},
       0,
       "computer-driven tanks: 1 wanted, 1 in play\n",
       "",
       false,
       {"nik:3|Rob\xF4 3", "fot:3|Rob\xF4 3"},
       {"nik:3|Rob\xF4 3"}},
      {{"bot-level", "3"}, 0, "computer-driven tanks at level 3\n", "", false, {}, {}},
      {{"status"},
       0,
       "tank 1: \"ana\" from 127.0.0.2, 0 points\ntank 2: \"bia\" from 127.0.0.3, 0 points\n"
       "tank 3: \"Rob\u00f4 3\", computer-driven, 0 points\ntank 4: free\nline: nobody\n"
       "online: 2\ncomputer-driven tanks: 1 in play, 1 wanted, level 3\n"
       "round: none, endless play\n",
       "",
       false,
       {},
       {}},
      {{"bots", "0"}, 0, "computer-driven tanks: 0 wanted, 0 in play\n", "", false, {}, {}},
      {{"bots", "7"}, 1, "", "N is a number from 0 to 4, not \"7\"\n", false, {}, {}},
      {{"kick", "ANA"},
       0,
       "kicked \"ANA\"\n",
       "",
       false,
       {"sys:Voc\xEA foi removido da partida", "off:"},
       {}},
      {{"kick", "ana"}, 1, "", "\"ana\" is not online\n", false, {}, {}},
      {{"ban", "bia", "30"},
       0,
       "banned \"bia\" until ",
       "",
       true,
       {},
       {"sys:Acesso bloqueado", "off:"}},
      {{"ban", "cid"}, 0, "banned \"cid\" for good\n", "", false, {}, {}},
      {{"bans"}, 0, "\"bia\" until ", "", true, {}, {}},
      {{"ban", "a,b"}, 1, "", "\"a,b\" is no nickname\n", false, {}, {}},
      {{"ban", "dan", "0"},
       1,
       "",
       "MINUTES is a number from 1 to 1000000, not \"0\"\n",
       false,
       {},
       {}},
      {{"unban", "BIA"}, 0, "unbanned \"BIA\"\n", "", false, {}, {}},
      {{"unban", "bia"}, 1, "", "\"bia\" is not banned\n", false, {}, {}},
      {{"bans"}, 0, "\"cid\" for good\n", "", false, {}, {}},
      {{"top", "1"},
       0,
       "1. \"ana\" 0 points\n(people's career points, kept in cadastro.txt; computer-driven "
       "tanks' points count for this game only and are never listed: srvKV ctl status shows those "
       "in play)\n",
       "",
       false,
       {},
       {}},
      {{"top", "0"}, 1, "", "N is a number from 1 to 1000, not \"0\"\n", false, {}, {}},
      {{"save"}, 0, "saving cadastro.txt (2 players)\n", "", false, {}, {}},
      {{"say"}, 2, "", "usage: srvKV ctl say TEXT\n", false, {}, {}},
      {{"kick", "a", "b"}, 2, "", "usage: srvKV ctl kick NICK\n", false, {}, {}},
      {{"jump"},
       2,
       "",
       "srvKV ctl: unknown command \"jump\"; the commands: status kick ban unban bans bots "
       "bot-level say save top save-replay\n",
       false,
       {},
       {}},
  };
  for (const auto& step : steps) {
    const std::string shown = step.args.join(' ').toStdString();
    Drain(ana);
    Drain(bia);
    // A player about to be sent off answers no more pings: an answer crossing the "off:" on the
    // wire would log her in again, as it would for a client that had not read it yet.
    for (auto [s, to] : {std::pair{&ana, &step.toAna}, std::pair{&bia, &step.toBia}})
      if (std::find(to->begin(), to->end(), "off:") != to->end()) signedOff_.insert(s);
    const TRun r = Ctl(step.args);
    EXPECT_EQ(r.code, step.code) << shown;
    if (step.prefix) {
      EXPECT_TRUE(r.out.starts_with(step.out)) << shown << ": " << r.out;
    } else {
      EXPECT_EQ(r.out, step.out) << shown;
    }
    EXPECT_EQ(r.err, step.err) << shown;
    // In the order they are sent.
    for (const std::string& m : step.toAna) EXPECT_TRUE(Gets(ana, m, 2000)) << shown << ": " << m;
    for (const std::string& m : step.toBia)
      EXPECT_TRUE(Gets(bia, m, 2000)) << shown << ": " << m << "\n" << ServerOutput();
  }

  // Unbanned, bia plays again, in the lowest free slot.
  Send(bia, "#-/bia|pw|png:");
  EXPECT_TRUE(Gets(bia, "jog:1", 8000));
  // The save asked for reached the file.
  QElapsedTimer t;
  t.start();
  while (ReadAll(Path("cadastro.txt")).find(",bia,") == std::string::npos && t.elapsed() < 10000)
    QTest::qWait(50);
  EXPECT_NE(ReadAll(Path("cadastro.txt")).find(",bia,"), std::string::npos);

  // Every command is on the console.
  QTest::qWait(300);
  const std::string console = ServerOutput();
  for (const char* line : {" operator: kick ANA: kicked \"ANA\"\n",
                           " operator: bots 7: N is a number from 0 to 4, not \"7\"\n",
                           " operator: say ol\u00e1 todos: said to 2 online\n"})
    EXPECT_NE(console.find(line), std::string::npos) << line << console;
}

// srvKV --match N reaches the server through the option table, and status names the round.
TEST_F(ControlTest, StatusNamesTheRoundOfAMatch) {
  StartServer({"--match", "3"});
  QUdpSocket ana;
  Join(ana, "127.0.0.2", "ana");
  const TRun r = Ctl({"status"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "tank 1: \"ana\" from 127.0.0.2, 0 points\ntank 2: free\ntank 3: free\ntank 4: free\n"
            "line: nobody\nonline: 1\ncomputer-driven tanks: 0 in play, 0 wanted, level 2\n"
            "round 1 (to 3 hits): no hits yet; match to 3 rounds: \"ana\" 0\n");
}

TEST_F(ControlTest, BanRefusesTheLogInAndOutlivesARestart) {
  StartServer();
  QUdpSocket ana;
  Join(ana, "127.0.0.2", "ana");
  ASSERT_EQ(Ctl({"ban", "Ana"}).out, "banned \"Ana\" for good, kicked\n");
  EXPECT_TRUE(Gets(ana, "off:", 2000));
  EXPECT_EQ(ReadAll(Path("bans.txt")), "Ana,0\r\n");

  srv_.Terminate();
  ASSERT_TRUE(srv_.WaitExit(10000));
  EXPECT_EQ(srv_.ExitCode(), 0);
  EXPECT_FALSE(QFile::exists(Path("srvKV.ctl")));  // gone with the server

  StartServer();
  for (const char* nick : {"ana", "ANA"}) {
    Send(ana, std::string("#-/") + nick + "|pw|png:");
    EXPECT_EQ(Receive(ana, 3, 2000), (std::vector<std::string>{"sys:Acesso bloqueado", "off:"}))
        << nick;
  }
  EXPECT_EQ(Ctl({"unban", "ana"}).code, 0);
  EXPECT_EQ(ReadAll(Path("bans.txt")), "");
  Send(ana, "#-/ana|pw|png:");
  EXPECT_TRUE(Gets(ana, "jog:1", 8000));
}

TEST_F(ControlTest, ABansFileThatPartlyReadsKeepsItsBansAndIsNeverWrittenOver) {
  const std::string text = "ana,0\r\nbob,-5\r\ncid,0\r\n";
  std::ofstream(Path("bans.txt").toStdString(), std::ios::binary) << text;
  StartServer();
  // Every spelling that reads as a banned name is that name; each from an address of its own.
  const std::vector<std::string> lookAlikes = {"ana",    "ANA",    "ana ",       " ana",
                                               "\xE1na", "an\xE1", "an\xC3\xA1", "CID"};
  std::vector<std::unique_ptr<QUdpSocket>> sockets;
  for (std::size_t i = 0; i < lookAlikes.size(); ++i) {
    sockets.push_back(std::make_unique<QUdpSocket>());
    const std::string address = "127.0.0." + std::to_string(10 + i);
    Bind(*sockets.back(), address.c_str());
    Send(*sockets.back(), "#-/" + lookAlikes[i] + "|pw|png:");
    EXPECT_EQ(Receive(*sockets.back(), 2, 3000),
              (std::vector<std::string>{"sys:Acesso bloqueado", "off:"}))
        << lookAlikes[i];
  }
  // The line that did not read is named; a new ban holds, but the file stays as the operator
  // wrote it.
  const TRun r = Ctl({"ban", "dan"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("not written"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(Path("bans.txt")), text);
  QUdpSocket dan;
  Bind(dan, "127.0.0.30");
  Send(dan, "#-/dan|pw|png:");
  EXPECT_EQ(Receive(dan, 2, 3000), (std::vector<std::string>{"sys:Acesso bloqueado", "off:"}));
  // bob's line did not read: bob plays.
  QUdpSocket bob;
  Join(bob, "127.0.0.31", "bob");
  EXPECT_NE(ServerOutput().find("bans.txt line 2: not \"nickname,seconds\"; 2 bans read and in "
                                "force"),
            std::string::npos)
      << ServerOutput();
}

TEST_F(ControlTest, TheSocketBesideTheProgram) {
  // Nobody there yet.
  TRun r = Ctl({"status"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "srvKV ctl: no server running here\n");

  // A socket left by a server that died: replaced at start.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = Path("srvKV.ctl").toStdString();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  EXPECT_EQ(Ctl({"status"}).err, "srvKV ctl: no server running here\n");
  StartServer();
  struct stat st {};
  ASSERT_EQ(::lstat(Path("srvKV.ctl").toLocal8Bit().constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Ctl({"bans"}).out, "no bans\n");

  // A second server in the same folder is turned away before it touches anything.
  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  second.setProcessEnvironment(env);
  second.start(Path("srvKV"), {});
  ASSERT_TRUE(second.waitForFinished(15000));
  EXPECT_EQ(second.exitCode(), 1);
  const std::string folder = srv_.Dir();
  EXPECT_EQ(second.readAllStandardError().toStdString(),
            "srvKV: a server already runs from " + folder + "/ (it answers on srvKV.ctl)\n");
  EXPECT_EQ(Ctl({"bans"}).out, "no bans\n");  // the first one still answers

  srv_.Terminate();
  ASSERT_TRUE(srv_.WaitExit(10000));
  EXPECT_FALSE(QFile::exists(Path("srvKV.ctl")));
  EXPECT_EQ(Ctl({"status"}).err, "srvKV ctl: no server running here\n");
}

// Where "srvKV ctl" looks: the folder --dir names alone; without it the program's own folder and
// then the packaged service's runtime folder.
TEST(ControlLookup, DirAloneOrTheProgramsFolderThenTheService) {
  using V = std::vector<std::string>;
  const struct {
    std::string dir, programFolder;
    V paths;
  } cases[] = {
      {"/var/lib/srvkv", "/usr/lib/srvkv/", V{"/var/lib/srvkv/srvKV.ctl"}},
      {"/var/lib/srvkv/", "/usr/lib/srvkv/", V{"/var/lib/srvkv/srvKV.ctl"}},
      {"game", "/opt/korvane/", V{"game/srvKV.ctl"}},
      {"", "/home/ana/korvane/game/",
       V{"/home/ana/korvane/game/srvKV.ctl", "/run/srvkv/srvKV.ctl"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(srv::ControlSocketPaths(c.dir, c.programFolder), c.paths) << c.dir;
}

// A service's socket in a runtime folder of its own (here one of the test's in place of
// /run/srvkv): open to the server's group, a link in the game folder leading to it for --dir, the
// lookup going on past a folder where nobody answers, and both gone with the server.
TEST_F(ControlTest, TheSocketInARuntimeFolder) {
  const std::string run = srv_.Path("run");
  ASSERT_EQ(::mkdir(run.c_str(), 0750), 0);
  const std::string socket = run + "/srvKV.ctl";
  const std::string link = srv_.Path("srvKV.ctl");
  // A link that a server which died left behind: replaced at start.
  ASSERT_EQ(::symlink(socket.c_str(), link.c_str()), 0);
  EXPECT_EQ(Ctl({"status"}).err, "srvKV ctl: no server running here\n");

  StartServer({"--control-socket", socket, "--headless"});
  struct stat st {};
  ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), socket);

  // --dir reaches it through the link, from any folder.
  QProcess byDir;
  byDir.setWorkingDirectory("/");
  byDir.start(Path("srvKV"), {"--dir", QString::fromStdString(srv_.Dir()), "ctl", "bans"});
  ASSERT_TRUE(byDir.waitForFinished(15000));
  EXPECT_EQ(byDir.readAllStandardError().toStdString(), "");
  EXPECT_EQ(byDir.readAllStandardOutput().toStdString(), "no bans\n");
  EXPECT_EQ(byDir.exitCode(), 0);

  // The lookup goes past a folder with no server to the next place.
  const std::string empty = srv_.Path("empty");
  ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = srv::SendControlCommand({empty + "/srvKV.ctl", socket}, {"bans"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "no bans\n");
  EXPECT_EQ(code, 0);

  // Another server is turned away: one that would answer on the same socket, and one started in
  // the same game folder the usual way (the link leads it to the running one).
  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  second.setProcessEnvironment(env);
  second.start(Path("srvKV"), {"--dir", QString::fromStdString(empty), "--control-socket",
                               QString::fromStdString(socket)});
  ASSERT_TRUE(second.waitForFinished(15000));
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_EQ(second.readAllStandardError().toStdString(),
            "srvKV: a server already answers on " + socket + "\n");
  second.start(Path("srvKV"), {});
  ASSERT_TRUE(second.waitForFinished(15000));
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_EQ(second.readAllStandardError().toStdString(),
            "srvKV: a server already runs from " + srv_.Dir() + "/ (it answers on srvKV.ctl)\n");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(empty + "/cadastro.txt")));

  srv_.Terminate();
  ASSERT_TRUE(srv_.WaitExit(10000));
  EXPECT_NE(::lstat(socket.c_str(), &st), 0);
  EXPECT_NE(::lstat(link.c_str(), &st), 0);
  EXPECT_EQ(Ctl({"status"}).err, "srvKV ctl: no server running here\n");
}

}  // namespace
}  // namespace kv::test
