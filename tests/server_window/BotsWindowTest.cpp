// The srvKV window with computer-driven tanks: the counts line says how many play; the grid,
// which shows people only, stays empty.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>

#include "server/window/RegistryWindow.h"

namespace kv::test {
namespace {

// Each bot count shows as Robôs: N at the end of the counts line, a part left off when there are
// none; the other counts stay 0 with nobody logged in.
TEST(BotsWindow, CountsLineCountsThemAndTheGridShowsNone) {
  struct {
    TBotOptions bots;
    QString text;
  } const cases[] = {
      {{3, 1},
       "Online: 0   Nos tanques: 3   Na fila: 0   Datagramas descartados: 0   Rob\u00f4s: 3"},
      {{4, 3},
       "Online: 0   Nos tanques: 4   Na fila: 0   Datagramas descartados: 0   Rob\u00f4s: 4"},
      {{0, 2}, "Online: 0   Nos tanques: 0   Na fila: 0   Datagramas descartados: 0"},
  };
  for (const auto& c : cases) {
    // A fresh directory per case keeps one case's files from reaching the next.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TServerSetup setup;
    setup.exeDir = dir.path().toStdString() + "/";
    setup.seed = 7u;
    setup.ownAddress = "127.0.0.1";
    setup.bots = c.bots.count;
    setup.botLevel = c.bots.level;
    srv::TServerHost host(std::move(setup));
    srv::TForm1 f(host);
    host.FormCreate();
    f.show();
    const auto* counts = f.findChild<QLabel*>("counts");
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->text(), c.text);
    // BotsInPlay matches the count asked for at every level given here.
    EXPECT_EQ(f.Server().Seating().BotsInPlay(), c.bots.count);
    EXPECT_EQ(f.Cad->model()->rowCount(), 0);
    // Closed before the host and the form leave scope at the end of the case.
    host.FormDestroy();
  }
}

}  // namespace
}  // namespace kv::test
