// srvKV where no display answers: with none named at all, and with an X display that nobody
// serves. No Qt application for a screen is made there, so nothing aborts: the server answers a
// discovery over loopback and writes its files on SIGTERM.
#include <sys/stat.h>

#include <QFile>
#include <QUdpSocket>
#include <string>
#include <vector>

#include "protocol/transport/LocalAddress.h"
#include "tests/server_window/SrvKVProcess.h"

namespace kv::test {
namespace {

// An X display number that no server here listens on (abstract sockets are the network
// namespace's own, and this one has none).
QString UnservedDisplay() {
  for (int n = 99;; ++n) {
    struct stat st {};
    if (::stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0)
      return ":" + QString::number(n);
  }
}

TEST_F(SrvKVProcessTest, ServesWithoutADisplayAndClosesOnSigterm) {
  const QString unserved = UnservedDisplay();
  const struct {
    const char* name;
    QString display;   // empty: none
    std::string note;  // the console's line about the window, empty: none
  } cases[] = {
      {"no display", "", ""},
      {"an X display that does not answer", unserved,
       "srvKV: the X display \"" + unserved.toStdString() + "\" does not answer: no window\n"},
  };
  for (const auto& c : cases) {
    QFile::remove(Path("cadastro.txt"));
    QFile::remove(Path("mapa.tbl"));
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
      srv_.SetEnv(name, std::nullopt);
    if (!c.display.isEmpty()) srv_.SetEnv("DISPLAY", c.display.toStdString());
    StartServer();
    QUdpSocket ana;
    Bind(ana, "127.0.0.2");
    Send(ana, "#-/ana|pw|srv:");
    EXPECT_EQ(Receive(ana, 1, 5000), std::vector<std::string>{"srv:" + LocalAddress()}) << c.name;

    srv_.Terminate();  // SIGTERM
    ASSERT_TRUE(srv_.WaitExit(10000)) << c.name;
    EXPECT_TRUE(srv_.EndedNormally()) << c.name;
    const std::string console = srv_.Stderr();
    EXPECT_EQ(srv_.ExitCode(), 0) << c.name << "\n" << console;
    EXPECT_EQ(ReadAll(Path("mapa.tbl")), std::string(65536, '\0')) << c.name;
    EXPECT_EQ(ReadAll(Path("cadastro.txt")), kHeader) << c.name;
    // Said once when a display was named, and nothing about one otherwise.
    if (c.note.empty())
      EXPECT_EQ(console.find("display"), std::string::npos) << c.name << "\n" << console;
    else
      EXPECT_NE(console.find(c.note), std::string::npos) << c.name << "\n" << console;
  }
}

}  // namespace
}  // namespace kv::test
