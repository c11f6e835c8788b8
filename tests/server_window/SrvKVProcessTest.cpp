// The real srvKV, started from a folder of its own, talked to over loopback.
#include <sys/stat.h>
#include <sys/wait.h>

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "KvVersion.h"
#include "protocol/transport/LocalAddress.h"
#include "protocol/wire/Wire.h"
#include "server/door/PasswordHash.h"
#include "tests/server_window/SrvKVProcess.h"

namespace kv::test {
namespace {

TEST_F(SrvKVProcessTest, AnswersOverLoopbackAndWritesBothFilesOnSigterm) {
  StartServer();
  QUdpSocket ana, other;
  Bind(ana, "127.0.0.2");
  Bind(other, "127.0.0.3");

  // A new nickname: the discovery answer, then its join into slot 1.
  Send(ana, "#-/ana|pw|srv:");
  const std::vector<std::string> toAna = Receive(ana, 6, 3000);
  ASSERT_EQ(toAna.size(), 6u);
  std::string_view tnk = toAna[1];
  ASSERT_TRUE(tnk.starts_with("tnk:1|1|")) << tnk;
  tnk.remove_prefix(8);
  const std::string px(TakeField(tnk)), py(TakeField(tnk));
  EXPECT_EQ(toAna, (std::vector<std::string>{"srv:" + LocalAddress(),
                                             MsgTnk(1, 1, StrToInt(px), StrToInt(py), 0, 0, 0, 15),
                                             "jog:1", "nik:1|ana", "fot:1|ana", "mtl:"}));

  // The same nickname in other letter case with a wrong password, from another address.
  Send(other, "#-/ANA|wrong|srv:");
  // Its address answers the "png:" first; the discovery answer named nobody, and the refusal
  // tells nothing more.
  const std::vector<std::string> refusal{"srv:" + LocalAddress(), std::string(kSysNickTaken),
                                         "off:"};
  // The wrong password is checked on the server's checker thread: allow it the time of a hash.
  std::vector<std::string> got = Receive(other, refusal.size(), 5000);
  for (const std::string& more : Receive(other, 1, 300)) got.push_back(more);
  EXPECT_EQ(got, refusal);

  srv_.Terminate();  // SIGTERM
  ASSERT_TRUE(srv_.WaitExit(10000));
  EXPECT_TRUE(srv_.EndedNormally());
  EXPECT_EQ(srv_.ExitCode(), 0) << srv_.Stderr();
  EXPECT_EQ(ReadAll(Path("mapa.tbl")), std::string(65536, '\0'));
  // The row as the join left it: spawn point, ammunition, slot.
  // The password is stored as its hash.
  const std::string file = ReadAll(Path("cadastro.txt"));
  const std::string before = kHeader + ",ana,",
                    after = ",127.0.0.2,0," + px + "," + py + ",15,1,\r\n";
  ASSERT_GT(file.size(), before.size() + after.size()) << file;
  EXPECT_EQ(file.substr(0, before.size()), before);
  EXPECT_EQ(file.substr(file.size() - after.size()), after);
  EXPECT_TRUE(VerifyPasswordHash(
      file.substr(before.size(), file.size() - before.size() - after.size()), "PW"))
      << file;
}

// srvKV with standard error on a pipe that this test never reads (and at last closes).
class SrvKVUnreadStderrTest : public SrvKVProcessTest {
 protected:
  void Spawn() {
    srv_.LeaveStderrUnread(4096);
    StartServer();
  }
};

TEST_F(SrvKVUnreadStderrTest, TickGoesOnAndSigtermStillSaves) {
  Spawn();
  QUdpSocket ana;
  Bind(ana, "127.0.0.2");
  Send(ana, "#-/ana|pw|srv:");
  ASSERT_EQ(Receive(ana, 6, 5000).size(), 6u);  // joined into slot 1

  // Errors of 2 KB each: the 4 KB pipe is full after two of them.
  const std::string bad = "#-/ana|pw|kdr:" + std::string(1900, 'x');
  const auto errorBurstAndTicks = [&] {
    for (int i = 0; i < 200; ++i) Send(ana, bad);
    Receive(ana, 100000, 300);  // what the burst brought
    // The tick goes on: a second brings many of its broadcasts, and a discovery is answered.
    const std::vector<std::string> second = Receive(ana, 100000, 1000);
    EXPECT_GT(second.size(), 10u);
    Send(ana, "#-/ana|pw|srv:");
    const std::vector<std::string> more = Receive(ana, 100000, 1000);
    EXPECT_NE(std::find(more.begin(), more.end(), "srv:" + LocalAddress()), more.end());
  };
  errorBurstAndTicks();
  // The reader goes away: the next writes meet a broken pipe, and that ends nothing either.
  srv_.CloseStderr();
  errorBurstAndTicks();

  ASSERT_TRUE(srv_.Signal(SIGTERM));
  ASSERT_TRUE(srv_.WaitExit(10000)) << "srvKV did not end on SIGTERM";
  EXPECT_EQ(srv_.ExitCode(), 0) << srv_.Status();
  EXPECT_EQ(ReadAll(Path("mapa.tbl")).size(), 65536u);
  EXPECT_NE(ReadAll(Path("cadastro.txt")).find(",ana,"), std::string::npos);
}

TEST_F(SrvKVUnreadStderrTest, SighupSavesAndExitsLikeSigterm) {
  Spawn();
  QUdpSocket ana;
  Bind(ana, "127.0.0.2");
  Send(ana, "#-/ana|pw|srv:");
  ASSERT_EQ(Receive(ana, 6, 5000).size(), 6u);
  ASSERT_TRUE(srv_.Signal(SIGHUP));
  ASSERT_TRUE(srv_.WaitExit(10000)) << "srvKV did not end on SIGHUP";
  EXPECT_EQ(srv_.ExitCode(), 0) << srv_.Status();
  EXPECT_EQ(ReadAll(Path("mapa.tbl")).size(), 65536u);
  const std::string file = ReadAll(Path("cadastro.txt"));
  EXPECT_EQ(file.substr(0, kHeader.size() + 5), kHeader + ",ana,");
}

// A headless start as a service makes it (no XDG_RUNTIME_DIR): every line of the console opens
// with the date and time, Qt's included, and Qt's harmless complaints are not there.
TEST_F(SrvKVProcessTest, EveryConsoleLineIsStamped) {
  srv_.SetEnv("XDG_RUNTIME_DIR", std::nullopt);
  StartServer();
  QUdpSocket ana;
  Bind(ana, "127.0.0.2");
  Send(ana, "#-/ana|pw|png:");
  ASSERT_EQ(Receive(ana, 5, 5000).size(), 5u);
  srv_.Terminate();
  ASSERT_TRUE(srv_.WaitExit(10000));
  EXPECT_EQ(srv_.ExitCode(), 0);
  const QString console = QString::fromStdString(srv_.Stderr());
  const QStringList lines = console.split('\n', Qt::SkipEmptyParts);
  EXPECT_GE(lines.size(), 4) << console.toStdString();  // start, registration, join, stop...
  const QRegularExpression stamped("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
  for (const QString& line : lines)
    EXPECT_TRUE(stamped.match(line).hasMatch()) << line.toStdString();
  EXPECT_FALSE(console.contains("XDG_RUNTIME_DIR")) << console.toStdString();
}

TEST_F(SrvKVProcessTest, MaxOnlineTurnsTheNextPlayerAway) {
  StartServer({"--max-online", "1"});
  QUdpSocket ana, bob;
  Bind(ana, "127.0.0.2");
  Bind(bob, "127.0.0.3");
  Send(ana, "#-/ana|pw|png:");
  ASSERT_EQ(Receive(ana, 5, 5000).size(), 5u);  // joined into slot 1
  Send(bob, "#-/bob|pw|png:");
  EXPECT_EQ(Receive(bob, 2, 3000), (std::vector<std::string>{"sys:Servidor cheio", "off:"}));
  srv_.Terminate();
  ASSERT_TRUE(srv_.WaitExit(10000));
  EXPECT_EQ(srv_.ExitCode(), 0);
  EXPECT_EQ(ReadAll(Path("cadastro.txt")).find(",bob,"), std::string::npos);
}

// A bad value is told plainly, an option nobody knows with the usage; either way the program ends
// with status 2 before it touches a file.
TEST_F(SrvKVProcessTest, BadArgumentsAreToldAndNoFiles) {
  const std::string usage =
      "usage: srvKV [--bots N] [--bot-level L] [--max-online N] [--match N] [--rounds K] "
      "[--name TEXT] [--dir DIR] [--conf FILE] [--control-socket PATH] [--replays-max-mb N] "
      "[--no-record] [--headless] [--help] [--version]\n"
      "       srvKV --check-replay FILE\n"
      "       srvKV ctl COMMAND [ARGS]\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--max-online"}, "srvKV: --max-online needs a number from 1 to 1000000\n"},
      {{"--max-online", "0"}, "srvKV: --max-online takes a number from 1 to 1000000, not \"0\"\n"},
      {{"--max-online", "x"}, "srvKV: --max-online takes a number from 1 to 1000000, not \"x\"\n"},
      {{"--match"}, "srvKV: --match needs a number of hits from 1 to 100\n"},
      {{"--match", "0"}, "srvKV: --match takes a number of hits from 1 to 100, not \"0\"\n"},
      {{"--match", "101"}, "srvKV: --match takes a number of hits from 1 to 100, not \"101\"\n"},
      {{"--match", "x"}, "srvKV: --match takes a number of hits from 1 to 100, not \"x\"\n"},
      {{"--match=7x"}, "srvKV: --match takes a number of hits from 1 to 100, not \"7x\"\n"},
      {{"--match", "2", "--rounds", "0"},
       "srvKV: --rounds takes a number of rounds from 1 to 100, not \"0\"\n"},
      {{"--rounds"}, "srvKV: --rounds needs a number of rounds from 1 to 100\n"},
      {{"--other"}, "srvKV: unknown option \"--other\"\n" + usage},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(srv_.Run(c.args, 15000));
    EXPECT_EQ(srv_.ExitCode(), 2) << ::testing::PrintToString(c.args);
    EXPECT_EQ(srv_.Stderr(), c.err);
    EXPECT_EQ(srv_.Stdout(), "");
  }
  EXPECT_FALSE(QFile::exists(Path("cadastro.txt")));
}

// srvKV.conf beside the program: read at start, a bad line ends it before it touches a file, and
// the command line wins over it.
TEST_F(SrvKVProcessTest, ConfigFileBesideTheProgram) {
  const auto writeConf = [&](const std::string& text) {
    std::ofstream(Path("srvKV.conf").toStdString(), std::ios::binary) << text;
  };
  writeConf("# tried\nbots = 2\nmax-online = none\n");
  ASSERT_TRUE(srv_.Run({}, 15000));
  EXPECT_EQ(srv_.ExitCode(), 2);
  EXPECT_EQ(srv_.Stderr(),
            "srvKV: srvKV.conf line 3: max-online takes a number from 1 to 1000000, not "
            "\"none\"\n");
  EXPECT_FALSE(QFile::exists(Path("cadastro.txt")));

  // A full server by the file, and the command line's --max-online 2 over it.
  writeConf("max-online = 1\n");
  StartServer({"--max-online", "2"});
  QUdpSocket ana, bob, cid;
  Bind(ana, "127.0.0.2");
  Bind(bob, "127.0.0.3");
  Bind(cid, "127.0.0.4");
  Send(ana, "#-/ana|pw|png:");
  ASSERT_EQ(Receive(ana, 5, 5000).size(), 5u);
  Send(bob, "#-/bob|pw|png:");
  ASSERT_EQ(Receive(bob, 5, 5000).size(), 5u);  // slot 2
  Send(cid, "#-/cid|pw|png:");
  EXPECT_EQ(Receive(cid, 2, 3000), (std::vector<std::string>{"sys:Servidor cheio", "off:"}));
}

// --conf names the options' file in place of srvKV.conf in the game folder: a file it names must
// be there, and its bad line is told with its path.
TEST_F(SrvKVProcessTest, ConfigFileNamedOnTheCommandLine) {
  srv_.Put("srvKV.conf", "max-online = none\n");  // not read: --conf names another
  const std::string conf = srv_.Path("etc.conf");
  WriteAll(conf, "max-online = 1\n");
  StartServer({"--conf", conf});
  QUdpSocket ana, bob;
  Bind(ana, "127.0.0.2");
  Bind(bob, "127.0.0.3");
  Send(ana, "#-/ana|pw|png:");
  ASSERT_EQ(Receive(ana, 5, 5000).size(), 5u);
  Send(bob, "#-/bob|pw|png:");
  EXPECT_EQ(Receive(bob, 2, 3000), (std::vector<std::string>{"sys:Servidor cheio", "off:"}));
  srv_.Terminate();
  ASSERT_TRUE(srv_.WaitExit(10000));
  std::remove(Path("cadastro.txt").toLocal8Bit().constData());

  const struct {
    bool there;
    std::string err;
  } cases[] = {
      {true, "srvKV: " + conf + " line 2: bots takes a number from 0 to 4, not \"9\"\n"},
      {false, "srvKV: --conf: there is no file \"" + conf + "\"\n"},
  };
  for (const auto& c : cases) {
    if (c.there)
      WriteAll(conf, "# two lines\nbots = 9\n");
    else
      std::remove(conf.c_str());
    ASSERT_TRUE(srv_.Run({"--conf", conf}, 15000));
    EXPECT_EQ(srv_.ExitCode(), 2);
    EXPECT_EQ(srv_.Stderr(), c.err);
    EXPECT_FALSE(QFile::exists(Path("cadastro.txt")));
  }
}

// A srvKV.conf that is no plain file stops the server at once, as a bad line does: no abort, no
// wait on a FIFO, no reading of a device without end, and no file touched.
TEST_F(SrvKVProcessTest, ConfigFileThatIsNoPlainFileIsRefusedAtOnce) {
  const std::string conf = Path("srvKV.conf").toStdString();
  const std::string notRegular =
      "srvKV: \"" + conf + "\" is not a regular file, so it is neither read nor written over\n";
  const struct {
    const char* what;
    std::function<void()> make;
    std::string err;
  } cases[] = {
      {"folder", [&] { ASSERT_EQ(::mkdir(conf.c_str(), 0700), 0); }, notRegular},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(conf.c_str(), 0600), 0); }, notRegular},
      {"link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", conf.c_str()), 0); },
       notRegular},
      {"100 KiB", [&] { std::ofstream(conf, std::ios::binary) << std::string(100 * 1024, '#'); },
       "srvKV: \"" + conf +
           "\" is larger than 64 KiB, which no list of options needs: it is not "
           "read\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(conf);
    c.make();
    ASSERT_TRUE(srv_.Run({}, 15000));
    EXPECT_TRUE(srv_.EndedNormally());
    EXPECT_EQ(srv_.ExitCode(), 2);
    EXPECT_EQ(srv_.Stderr(), c.err);
    EXPECT_FALSE(QFile::exists(Path("cadastro.txt")));
  }
  // A byte-order mark before the first key is no part of it: max-online 1 holds.
  std::filesystem::remove_all(conf);
  std::ofstream(conf, std::ios::binary) << "\xEF\xBB\xBFmax-online = 1\r\n";
  StartServer();
  QUdpSocket ana, bob;
  Bind(ana, "127.0.0.2");
  Bind(bob, "127.0.0.3");
  Send(ana, "#-/ana|pw|png:");
  ASSERT_EQ(Receive(ana, 5, 5000).size(), 5u);
  Send(bob, "#-/bob|pw|png:");
  EXPECT_EQ(Receive(bob, 2, 3000), (std::vector<std::string>{"sys:Servidor cheio", "off:"}));
}

// A registry that cannot be created (its link leads into a folder that does not exist, which no
// user, root included, can write in): no registration is taken and then lost, and the exit says
// that nothing of this run was kept.
TEST_F(SrvKVProcessTest, RegistryThatCannotBeCreatedTakesNoRegistrationAndFailsTheExit) {
  ASSERT_EQ(::symlink("gone/cadastro.txt", Path("cadastro.txt").toLocal8Bit().constData()), 0);
  StartServer();
  QUdpSocket ana, bia;
  Bind(ana, "127.0.0.2");
  Bind(bia, "127.0.0.3");
  const std::vector<std::string> refused = {"sys:Cadastro indispon\xEDvel", "off:"};
  Send(ana, "#-/ana|pw|png:");
  EXPECT_EQ(Receive(ana, 2, 5000), refused);
  Send(bia, "#-/bia|pw|png:");
  EXPECT_EQ(Receive(bia, 2, 5000), refused);
  srv_.Terminate();
  ASSERT_TRUE(srv_.WaitExit(10000));
  EXPECT_TRUE(srv_.EndedNormally());
  EXPECT_EQ(srv_.ExitCode(), 1);
  const QString err = QString::fromStdString(srv_.Stderr());
  EXPECT_EQ(err.count("registrations are refused while cadastro.txt cannot be kept: Cannot create"),
            1)
      << err.toStdString();
  EXPECT_FALSE(QFile::exists(Path("gone")));
}

TEST_F(SrvKVProcessTest, HelpAndVersion) {
  std::ofstream(Path("srvKV.conf").toStdString()) << "this is no option\n";
  ASSERT_TRUE(srv_.Run({"--version"}, 15000));
  EXPECT_EQ(srv_.ExitCode(), 0);
  const std::string version = srv_.Stdout();
  EXPECT_EQ(version, std::string("srvKV ") + kKorvaneVersion + "\n");

  ASSERT_TRUE(srv_.Run({"--help"}, 15000));
  EXPECT_EQ(srv_.ExitCode(), 0);
  EXPECT_TRUE(srv_.Stdout().starts_with("usage: srvKV [--bots N]")) << srv_.Stdout();
  EXPECT_EQ(srv_.Stderr(), "");
  EXPECT_FALSE(QFile::exists(Path("cadastro.txt")));

  // Where the locale is Portuguese, so are the usage and the help; the console's words are not.
  srv_.SetEnv("LC_ALL", "pt_BR.UTF-8");
  ASSERT_TRUE(srv_.Run({"--help"}, 15000));
  EXPECT_EQ(srv_.ExitCode(), 0);
  EXPECT_TRUE(srv_.Stdout().starts_with("uso: srvKV [--bots N]")) << srv_.Stdout();
  ASSERT_TRUE(srv_.Run({"--nope"}, 15000));
  EXPECT_EQ(srv_.ExitCode(), 2);
  EXPECT_TRUE(srv_.Stderr().starts_with("srvKV: unknown option \"--nope\"\nuso: srvKV"))
      << srv_.Stderr();
}

TEST_F(SrvKVProcessTest, PortTakenMeansPlainMessageNonZeroExitAndNoFiles) {
  QUdpSocket holder;
  ASSERT_TRUE(
      holder.bind(QHostAddress("127.0.0.1"), kServerPort, QAbstractSocket::DontShareAddress));
  ASSERT_TRUE(srv_.Run({}, 15000));
  EXPECT_TRUE(srv_.EndedNormally());
  EXPECT_NE(srv_.ExitCode(), 0);
  EXPECT_NE(srv_.Stderr().find("9770"), std::string::npos);
  EXPECT_FALSE(QFile::exists(Path("cadastro.txt")));
  EXPECT_FALSE(QFile::exists(Path("mapa.tbl")));
}

}  // namespace
}  // namespace kv::test
