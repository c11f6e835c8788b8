// The srvKV window with computer-driven tanks: the status line says how many play; the grid,
// which shows people only, stays empty.
#include <QLabel>
#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "Form1.h"

namespace kv::test {
namespace {

TEST(BotsWindow, StatusLineCountsThemAndTheGridShowsNone) {
  struct {
    TBotOptions bots;
    bool shown;
    QString text;
  } const cases[] = {
      {{3, 1}, true, "Bots: 3 of 3, level 1"},
      {{4, 3}, true, "Bots: 4 of 4, level 3"},
      {{0, 2}, false, ""},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TForm1 f(dir.path().toStdString() + "/", 7u, "127.0.0.1", c.bots);
    f.FormCreate();
    f.show();
    const auto* status = f.findChild<QLabel*>("status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->isVisible(), c.shown) << c.bots.count;
    EXPECT_EQ(status->text(), c.text);
    EXPECT_EQ(f.Server().Seating().BotsInPlay(), c.bots.count);
    EXPECT_EQ(f.Cad->model()->rowCount(), 0);
    f.FormDestroy();
  }
}

}  // namespace
}  // namespace kv::test
