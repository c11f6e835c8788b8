// The window's sound controls: M, - and + act on the sound once the fields no longer take the
// typing, the status line shows the new state for a moment, and the state is kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "client/window/GameWindow.h"

namespace kv::cli {
namespace {

std::unique_ptr<TForm1> SoundForm(const QString& settingsFile, bool sound) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  TFormOptions o;
  o.exeDir = QDir::tempPath().toStdString() + "/kvtest-no-such-dir/";
  o.netAddress = "127.0.0.1";
  o.seed = 1;
  o.bindUdp = false;
  o.sendHook = [](const std::string&, std::string_view) {};
  o.quitHook = [] {};
  o.sound = sound;
  o.settingsFile = settingsFile;
  auto form = std::make_unique<TForm1>(std::move(o));
  form->ShowOnScreen();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  return form;
}

TEST(SoundKeys, MuteAndVolumeOnceInAGameAndKept) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ini = dir.path() + "/korvane.ini";
  auto form = SoundForm(ini, true);
  TForm1& f = *form;
  ASSERT_NE(f.Sound(), nullptr);
  EXPECT_TRUE(f.Sound()->Active());

  // While the nickname takes the typing, M, - and + are letters of it.
  QTest::keyClicks(f.Nick, "m-+");
  EXPECT_EQ(f.Nick->text(), "m-+");
  EXPECT_FALSE(f.Sound()->Muted());
  EXPECT_EQ(f.Sound()->Volume(), TGameSound::kDefaultVolume);

  QTest::keyClicks(f.Pword, "pw");
  QTest::mouseClick(f.btCon, Qt::LeftButton);
  f.client.Datagram("srv:127.0.0.1", "127.0.0.1");
  f.client.Datagram("jog:2", "127.0.0.1");
  ASSERT_FALSE(f.Nick->isEnabled());
  const QString status = f.Stk->text();

  QTest::keyClick(&f, Qt::Key_M);
  EXPECT_TRUE(f.Sound()->Muted());
  EXPECT_EQ(f.Stk->text(), "Som desligado");
  QTest::keyClick(&f, Qt::Key_Plus);
  EXPECT_EQ(f.Stk->text(), "Volume: 80%");
  QTest::keyClick(&f, Qt::Key_Minus);
  QTest::keyClick(&f, Qt::Key_Minus);
  EXPECT_EQ(f.Stk->text(), "Volume: 60%");
  // The moment passes: the status line is the game's again.
  QTRY_COMPARE_WITH_TIMEOUT(f.Stk->text(), status, 5000);

  QSettings kept(ini, QSettings::IniFormat);
  EXPECT_EQ(kept.value("sound/volume").toInt(), 6);
  EXPECT_TRUE(kept.value("sound/muted").toBool());
  form.reset();
  form = SoundForm(ini, true);
  EXPECT_EQ(form->Sound()->Volume(), 6);
  EXPECT_TRUE(form->Sound()->Muted());
}

TEST(SoundKeys, TheAddressFieldLeftFocusedTakesNoKeysInAGame) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto form = SoundForm(dir.path() + "/korvane.ini", true);
  TForm1& f = *form;
  ASSERT_NE(f.Sound(), nullptr);
  f.Nick->setText("ana");
  f.Pword->setText("pw");
  // The player typed an address last, then clicked the enter button.
  f.ServerField->setFocus();
  QTest::keyClicks(f.ServerField, "10.0");
  QTest::mouseClick(f.btCon, Qt::LeftButton);
  f.client.Datagram("srv:127.0.0.1", "127.0.0.1");
  f.client.Datagram("jog:2", "127.0.0.1");
  ASSERT_FALSE(f.ServerField->isVisible());

  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &f, Qt::Key_M);
  EXPECT_TRUE(f.Sound()->Muted());
  EXPECT_EQ(f.ServerField->text(), "10.0");
}

TEST(SoundKeys, WithoutSoundTheKeysDoNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto form = SoundForm(dir.path() + "/korvane.ini", false);
  EXPECT_EQ(form->Sound(), nullptr);
  EXPECT_FALSE(form->SoundKey(Qt::Key_M));
  EXPECT_FALSE(QFile::exists(dir.path() + "/korvane.ini"));
}

}  // namespace
}  // namespace kv::cli
