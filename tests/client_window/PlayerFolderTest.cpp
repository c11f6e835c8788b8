// The player's data folder: where it is by the XDG rules, and the window reading the battlefield
// there before the one beside the program.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "client/window/ClientSettings.h"
#include "client/window/GameWindow.h"
#include "tests/common/ClientTestKit.h"

namespace kv::cli {
namespace {

TEST(PlayerFolder, ByTheXdgRules) {
  const struct {
    const char *xdgDataHome, *home;
    std::string folder;
  } cases[] = {
      {nullptr, "/home/ana", "/home/ana/.local/share/korvane/"},
      {nullptr, "/home/ana/", "/home/ana/.local/share/korvane/"},
      {"", "/home/ana", "/home/ana/.local/share/korvane/"},
      {"/data/ana", "/home/ana", "/data/ana/korvane/"},
      {"/data/ana/", "/home/ana", "/data/ana/korvane/"},
      {"/data/ana", nullptr, "/data/ana/korvane/"},
      // A relative path in the variable is none at all.
      {"data", "/home/ana", "/home/ana/.local/share/korvane/"},
      {"~/data", "/home/ana", "/home/ana/.local/share/korvane/"},
      // No home to go by: no folder of the player's.
      {nullptr, nullptr, ""},
      {"", "", ""},
      {"data", "home", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlayerDataFolder(c.xdgDataHome, c.home), c.folder)
        << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

// The window hands the client the player's folder: a battlefield there is the one shown, the
// program's beside it left alone.
TEST(PlayerFolder, TheWindowReadsTheBattlefieldThereFirst) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString exe = dir.filePath("exe/"), own = dir.filePath("own/");
  ASSERT_TRUE(QDir().mkpath(exe) && QDir().mkpath(own));
  QImage bmp(2048, 2048, QImage::Format_RGB32);
  bmp.fill(QColor(10, 20, 30));
  ASSERT_TRUE(bmp.save(exe + "mapa.bmp", "BMP"));
  bmp.setPixel(0, 0, qRgb(4, 5, 6));
  ASSERT_TRUE(bmp.save(own + "mapa.bmp", "BMP"));

  const TPictures pictures = test::SolidPictures();
  for (const bool withOwn : {false, true}) {
    SCOPED_TRACE(withOwn);
    TFormOptions o;
    o.exeDir = exe.toStdString();
    if (withOwn) o.playerDir = own.toStdString();
    o.netAddress = "127.0.0.1";
    o.bindUdp = false;
    o.sendHook = [](const std::string&, std::string_view) {};
    o.quitHook = [] {};
    o.pictures = &pictures;
    o.settingsFile = dir.filePath("korvane.ini");
    TForm1 form(std::move(o));
    form.ShowOnScreen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QImage& shown = form.client.View().Battlefield();
    ASSERT_EQ(shown.size(), QSize(2048, 2048));
    EXPECT_EQ(shown.pixel(0, 0), withOwn ? qRgb(4, 5, 6) : qRgb(10, 20, 30));
  }
}

}  // namespace
}  // namespace kv::cli
