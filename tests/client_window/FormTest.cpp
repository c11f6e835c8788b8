#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "client/view/SlotColours.h"
#include "client/window/GameWindow.h"
#include "protocol/wire/Wire.h"
#include "tests/common/ClientTestKit.h"

namespace kv::cli {
namespace {

using test::Sent;

QRgb Look(const QLabel* button) {
  return button->pixmap().toImage().pixel(0, 0);
}

class FormTest : public ::testing::Test {
 protected:
  FormTest() : pictures_(test::SolidPictures()) {
    Open(QDir::tempPath().toStdString() + "/kvtest-no-such-dir/");
  }
  // A window whose program folder is exeDir, in place of the one there was.
  void Open(const std::string& exeDir) {
    form_.reset();
    TFormOptions o;
    o.exeDir = exeDir;
    o.netAddress = "127.0.0.1";
    o.seed = 1;
    o.bindUdp = false;
    o.sendHook = [this](const std::string& host, std::string_view bytes) {
      sent_.push_back({host, std::string(bytes)});
    };
    o.quitHook = [this] { ++quits_; };
    o.pictures = &pictures_;
    o.clock = [this] { return now_; };
    o.settingsFile = settings_.filePath(QStringLiteral("korvane.ini"));  // never the user's
    form_ = std::make_unique<TForm1>(std::move(o));
    form_->ShowOnScreen();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  void FromServer(const std::string& bytes) { form_->client.Datagram(bytes, "127.0.0.1"); }
  void Press(QWidget* w) { QTest::mousePress(w, Qt::LeftButton); }
  void Release(QWidget* w) { QTest::mouseRelease(w, Qt::LeftButton); }
  void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
  // Logs in as ana and takes slot 2.
  void EnterAndTakeSlot2() {
    QTest::keyClicks(form_->Nick, "ana");
    QTest::keyClicks(form_->Pword, "pw");
    Click(form_->btCon);
    FromServer("srv:127.0.0.1");
    FromServer("jog:2");
    sent_.clear();
  }

  // Moves the logic's clock on and lets the connection watch look.
  void After(std::int64_t ms) {
    now_ += ms;
    form_->client.Watch();
  }
  std::string StkText() const { return form_->Stk->text().toStdString(); }

  TPictures pictures_;
  std::vector<Sent> sent_;
  int quits_ = 0;
  std::int64_t now_ = 100000;
  QTemporaryDir settings_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(FormTest, StartsIdleWithFocusOnTheNickname) {
  TForm1& f = *form_;
  EXPECT_TRUE(f.Nick->isEnabled());
  EXPECT_TRUE(f.Pword->isEnabled());
  EXPECT_EQ(f.lbCon->text(), "entrar");
  EXPECT_EQ(f.lbMdo->text(), "modo 1");
  EXPECT_EQ(f.Abook->currentIndex(), 2);
  EXPECT_EQ(f.Led->Fill(), QColor(255, 0, 0));
  EXPECT_EQ(f.Stk->text(), "");
  EXPECT_FALSE(f.Timer1.isActive());
  EXPECT_EQ(f.Timer1.interval(), 40);
  EXPECT_EQ(f.Timer1.timerType(), Qt::PreciseTimer);
  EXPECT_EQ(QApplication::focusWidget(), f.Nick);
  for (QLabel* b : {static_cast<QLabel*>(f.btCon), static_cast<QLabel*>(f.btMdo),
                    static_cast<QLabel*>(f.btRad)})
    EXPECT_EQ(Look(b), pictures_.buttonUp.pixel(0, 0)) << b->objectName().toStdString();
  EXPECT_EQ(Look(f.Fim), pictures_.wideButtonUp.pixel(0, 0));
  EXPECT_EQ(f.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
  EXPECT_EQ(f.palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
  // The missing battlefield was reported once, without blocking.
  EXPECT_EQ(f.ErrorCount(), 1);
  // Tab goes from the nickname to the password.
  QTest::keyClick(f.Nick, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), f.Pword);
}

TEST_F(FormTest, ConnectionFlowOnTheRealControls) {
  TForm1& f = *form_;
  Click(f.btCon);
  EXPECT_EQ(f.Stk->text(), "Digite seu apelido");
  QTest::keyClicks(f.Nick, "ana");
  Click(f.btCon);
  EXPECT_EQ(f.Stk->text(), "Digite sua senha");
  QTest::keyClick(f.Pword, Qt::Key_P);
  QTest::sendKeyEvent(QTest::Click, f.Pword, Qt::Key_Aacute, QString(QChar(0xE1)), Qt::NoModifier);
  EXPECT_EQ(f.Pword->displayText(), "**");
  EXPECT_TRUE(sent_.empty());

  // Arrow keys and letters reach the field while there is no tank.
  QTest::keyClick(f.Nick, Qt::Key_Left);
  QTest::keyClick(f.Nick, Qt::Key_X);
  EXPECT_EQ(f.Nick->text(), "anxa");
  f.Nick->setText("ana");

  Press(f.btCon);
  EXPECT_EQ(Look(f.btCon), pictures_.buttonDown.pixel(0, 0));
  EXPECT_EQ(f.Stk->text(), "Procurando servidor...");
  EXPECT_FALSE(f.Nick->isEnabled());
  EXPECT_FALSE(f.Pword->isEnabled());
  EXPECT_EQ(f.lbCon->text(), "sair");
  EXPECT_EQ(f.Abook->currentIndex(), 0);
  // The password leaves as cp1252 bytes.
  ASSERT_EQ(sent_, (std::vector<Sent>{{"127.0.0.255", "#-/ana|p\xE1|srv:"}}));
  Release(f.btCon);
  EXPECT_EQ(Look(f.btCon), pictures_.buttonUp.pixel(0, 0));
  EXPECT_EQ(f.Led->Fill(), QColor(255, 0, 0));

  FromServer("srv:127.0.0.1");
  EXPECT_EQ(f.Led->Fill(), QColor(0, 255, 255));
  EXPECT_EQ(f.Stk->text(), "Ok");

  FromServer("nik:2|b\xF3|b");
  EXPECT_EQ(f.Nik[2]->text().toStdString(), "b\xC3\xB3|b");
  FromServer("jog:2");
  EXPECT_EQ(f.client.OwnSlot(), 2);

  // Leave: one "off:" to the server, the idle look, and no tank any more.
  sent_.clear();
  Click(f.btCon);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.1", "#-/ana|p\xE1|off:"}}));
  EXPECT_EQ(f.Led->Fill(), QColor(255, 0, 0));
  EXPECT_EQ(f.Stk->text(), "");
  EXPECT_TRUE(f.Nick->isEnabled());
  EXPECT_EQ(f.lbCon->text(), "entrar");
  EXPECT_EQ(f.Abook->currentIndex(), 2);
  EXPECT_EQ(f.Nik[2]->text(), "");
  EXPECT_EQ(f.client.OwnSlot(), 0);

  // The nickname field has the keys at once, arrows included, and nothing is sent.
  sent_.clear();
  EXPECT_EQ(QApplication::focusWidget(), f.Nick);
  QTest::keyClick(f.Nick, Qt::Key_End);
  QTest::keyClick(f.Nick, Qt::Key_Left);
  QTest::keyClick(f.Nick, Qt::Key_Z);
  EXPECT_EQ(f.Nick->text(), "anza");
  QTest::keyClick(f.Nick, Qt::Key_Up);
  QTest::keyClick(f.Nick, Qt::Key_Space);
  EXPECT_TRUE(sent_.empty());
  // A server that missed the "off:" and seats or queues the player again changes nothing here.
  FromServer("jog:1");
  FromServer("fla:1");
  EXPECT_EQ(f.client.OwnSlot(), 0);
  EXPECT_EQ(f.Stk->text(), "");
  // A new nickname, typed, and in under it.
  EXPECT_EQ(f.Nick->text(), "anz a");
  QTest::keyClick(f.Nick, Qt::Key_End);
  for (int k = 0; k < 5; ++k) QTest::keyClick(f.Nick, Qt::Key_Backspace);
  QTest::keyClicks(f.Nick, "bia");
  EXPECT_EQ(f.Nick->text(), "bia");
  Click(f.btCon);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.255", "#-/bia|p\xE1|srv:"}}));
  FromServer("srv:127.0.0.1");
  FromServer("jog:4");
  sent_.clear();
  QTest::keyClick(f.Nick, Qt::Key_Up);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.1", "#-/bia|p\xE1|kup:4"}}));
}

TEST_F(FormTest, CancellingASearchEndsIt) {
  TForm1& f = *form_;
  QTest::keyClicks(f.Nick, "ana");
  QTest::keyClicks(f.Pword, "pw");
  Click(f.btCon);
  sent_.clear();
  Click(f.btCon);
  // The "off:" goes out (a server that heard it signs nobody up); then nothing more.
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.255", "#-/ana|pw|off:"}}));
  EXPECT_TRUE(f.Nick->isEnabled());
  EXPECT_EQ(f.lbCon->text(), "entrar");
  // Only the server list's probe goes out again.
  const Sent probe{"127.0.0.255", "inf:"};
  After(10000);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.255", "#-/ana|pw|off:"}, probe}));
  // A late answer to the search given up on changes nothing.
  FromServer("srv:127.0.0.1");
  EXPECT_EQ(f.Led->Fill(), QColor(255, 0, 0));
  EXPECT_EQ(f.Stk->text(), "");
  After(10000);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.255", "#-/ana|pw|off:"}, probe, probe}));
}

TEST_F(FormTest, ASearchWithNoAnswerIsRepeatedEveryTwoSeconds) {
  TForm1& f = *form_;
  EXPECT_TRUE(f.Timer2.isActive());
  EXPECT_EQ(f.Timer2.interval(), 250);
  QTest::keyClicks(f.Nick, "ana");
  QTest::keyClicks(f.Pword, "pw");
  Click(f.btCon);
  const Sent search{"127.0.0.255", "#-/ana|pw|srv:"};
  EXPECT_EQ(sent_, std::vector<Sent>{search});
  After(1999);
  EXPECT_EQ(sent_.size(), 1u);
  After(1);
  EXPECT_EQ(sent_, (std::vector<Sent>{search, search}));
  After(1000);
  After(999);
  EXPECT_EQ(sent_.size(), 2u);
  After(1);
  EXPECT_EQ(sent_.size(), 3u);
  EXPECT_EQ(StkText(), "Procurando servidor...");
  // The server starts and answers the latest one.
  FromServer("srv:127.0.0.1");
  EXPECT_EQ(StkText(), "Ok");
  EXPECT_EQ(f.Led->Fill(), QColor(0, 255, 255));
  sent_.clear();
  for (int k = 0; k < 10; ++k) {
    After(1000);
    FromServer("mtl");
  }
  EXPECT_TRUE(sent_.empty());
}

TEST_F(FormTest, ASilentServerIsShownAndAskedUntilItAnswers) {
  TForm1& f = *form_;
  EnterAndTakeSlot2();
  FromServer("nik:1|bob");
  FromServer("nik:2|ana");
  After(2999);
  FromServer("mtl");  // still talking
  After(2999);
  EXPECT_EQ(f.Led->Fill(), QColor(0, 255, 255));
  EXPECT_TRUE(sent_.empty());
  After(1);
  EXPECT_EQ(f.Led->Fill(), QColor(255, 0, 0));
  EXPECT_EQ(f.Stk->text(), QString::fromUtf8("Servidor n\u00E3o responde"));
  const Sent ask{"127.0.0.1", "#-/ana|pw|srv:"};
  EXPECT_EQ(sent_, std::vector<Sent>{ask});
  After(1999);
  EXPECT_EQ(sent_.size(), 1u);
  After(1);
  EXPECT_EQ(sent_, (std::vector<Sent>{ask, ask}));
  After(2000);
  EXPECT_EQ(sent_.size(), 3u);
  EXPECT_EQ(f.Led->Fill(), QColor(255, 0, 0));

  // The server, restarted, answers: old names go, and the join it sends takes effect.
  FromServer("srv:127.0.0.1");
  EXPECT_EQ(f.Led->Fill(), QColor(0, 255, 255));
  EXPECT_EQ(StkText(), "Ok");
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(f.Nik[n]->text(), "") << n;
  FromServer("nik:1|ana");
  FromServer("fot:1|ana");
  FromServer("jog:1");
  EXPECT_EQ(f.Nik[1]->text(), "ana");
  for (int n = 2; n <= 4; ++n) EXPECT_EQ(f.Nik[n]->text(), "") << n;
  sent_.clear();
  QTest::keyClick(f.DXDraw, Qt::Key_Right);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.1", "#-/ana|pw|kdr:1"}}));
  // Talking again: no more asking.
  sent_.clear();
  for (int k = 0; k < 6; ++k) {
    After(1000);
    FromServer("mtl");
  }
  EXPECT_TRUE(sent_.empty());

  // After leaving, a silent server is nobody's business: only the server list's probe goes out.
  Click(f.btCon);
  sent_.clear();
  After(10000);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.255", "inf:"}}));
  EXPECT_EQ(f.Stk->text(), "");
}

TEST_F(FormTest, ThePlaceInTheLineIsShownUntilATankIsFree) {
  TForm1& f = *form_;
  QTest::keyClicks(f.Nick, "eva");
  QTest::keyClicks(f.Pword, "pw");
  Click(f.btCon);
  FromServer("srv:127.0.0.1");
  FromServer("fla:2");
  EXPECT_EQ(StkText(), "Na fila: 2");
  sent_.clear();
  QTest::keyClick(f.DXDraw, Qt::Key_Up);
  EXPECT_TRUE(sent_.empty());
  FromServer("fla:1");
  EXPECT_EQ(StkText(), "Na fila: 1");
  // A silent server while waiting; when it answers, the place is still the last one known.
  After(3000);
  EXPECT_EQ(f.Stk->text(), QString::fromUtf8("Servidor n\u00E3o responde"));
  FromServer("srv:127.0.0.1");
  EXPECT_EQ(StkText(), "Na fila: 1");
  FromServer("jog:3");
  EXPECT_EQ(StkText(), "Ok");
  EXPECT_EQ(f.client.OwnSlot(), 3);
}

TEST_F(FormTest, KeysBecomeCommandsAndOnlyCtrlCounts) {
  EnterAndTakeSlot2();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* command;  // nullptr: swallowed, nothing sent
  };
  const Case cases[] = {
      {Qt::Key_Right, Qt::NoModifier, "kdr:2"},
      {Qt::Key_Right, Qt::ControlModifier, "ktr:2"},
      {Qt::Key_Right, Qt::ShiftModifier, "kdr:2"},
      {Qt::Key_Right, Qt::AltModifier, "kdr:2"},
      {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, "ktr:2"},
      {Qt::Key_Left, Qt::NoModifier, "kes:2"},
      {Qt::Key_Left, Qt::ControlModifier, "kte:2"},
      {Qt::Key_Left, Qt::AltModifier, "kes:2"},
      {Qt::Key_Up, Qt::NoModifier, "kup:2"},
      {Qt::Key_Up, Qt::ControlModifier, "kup:2"},
      {Qt::Key_Down, Qt::NoModifier, "kdw:2"},
      {Qt::Key_Down, Qt::ControlModifier, "kdw:2"},
      {Qt::Key_Space, Qt::NoModifier, "ksp:2"},
      {Qt::Key_Space, Qt::ControlModifier, "ksp:2"},
      {Qt::Key_A, Qt::NoModifier, nullptr},
      {Qt::Key_Return, Qt::NoModifier, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " mods " + std::to_string(c.mods.toInt()));
    sent_.clear();
    QTest::keyClick(form_.get(), c.key, c.mods);
    if (c.command == nullptr) {
      EXPECT_TRUE(sent_.empty());
    } else {
      EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.1", std::string("#-/ana|pw|") + c.command}}));
    }
  }
}

TEST_F(FormTest, ModeAndRadarButtonsToggleOnEachPress) {
  TForm1& f = *form_;
  const QRgb up = pictures_.buttonUp.pixel(0, 0), down = pictures_.buttonDown.pixel(0, 0);
  EXPECT_EQ(f.lbMdo->text(), "modo 1");
  EXPECT_FALSE(f.Refresh.isActive());
  struct TCase {
    const char* label;
    bool timer1, refresh;
  };
  for (const TCase& c : {TCase{"modo 2", true, false}, TCase{"modo 3", false, true},
                         TCase{"modo 1", false, false}}) {
    SCOPED_TRACE(c.label);
    Press(f.btMdo);
    EXPECT_EQ(f.Timer1.isActive(), c.timer1);
    EXPECT_EQ(f.Refresh.isActive(), c.refresh);
    EXPECT_EQ(f.lbMdo->text(), c.label);
    EXPECT_EQ(Look(f.btMdo), down);
    Release(f.btMdo);
    EXPECT_EQ(Look(f.btMdo), up);
  }
  for (const bool radarOn : {false, true}) {
    Press(f.btRad);
    EXPECT_EQ(f.client.Ui().radarTrails, radarOn);
    EXPECT_EQ(Look(f.btRad), radarOn ? up : down);
    Release(f.btRad);  // the release changes nothing
    EXPECT_EQ(Look(f.btRad), radarOn ? up : down);
  }
  // Any mouse button presses.
  QTest::mousePress(f.btMdo, Qt::RightButton);
  EXPECT_EQ(f.lbMdo->text(), "modo 2");
  QTest::mouseRelease(f.btMdo, Qt::RightButton);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(FormTest, ModesTwoAndThreeDrawOnTheirTimersModeOneOnTheTick) {
  TForm1& f = *form_;
  // A frame writes the ammunition counts from the mirror; nothing else writes them here.
  EnterAndTakeSlot2();  // mode 3 draws only while the view shows
  FromServer(MsgTnk(1, 0, 0, 0, 0, 0, 0, 7));
  Click(f.btMdo);
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.Muni[1]->text() == "7"; }, 5000));
  Click(f.btMdo);  // mode 3 draws on the screen's refresh
  FromServer(MsgTnk(1, 0, 0, 0, 0, 0, 0, 8));
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.Muni[1]->text() == "8"; }, 5000));
  Click(f.btMdo);
  FromServer(MsgTnk(1, 0, 0, 0, 0, 0, 0, 9));
  QTest::qWait(200);
  EXPECT_EQ(f.Muni[1]->text(), "8");
  FromServer("mtl");  // mode 1 draws on the end of a tick
  EXPECT_EQ(f.Muni[1]->text(), "9");
}

// Mode 3's frames follow the refresh of the window's screen: one at most for each refresh, and
// they go on until the mode changes.
TEST_F(FormTest, ModeThreeDrawsAtTheScreensRefreshRate) {
  TForm1& f = *form_;
  EXPECT_NEAR(f.RefreshPeriodMs(), 1000.0 / f.windowHandle()->screen()->refreshRate(), 1e-9);
  Click(f.btMdo);
  Click(f.btMdo);
  ASSERT_EQ(f.lbMdo->text(), "modo 3");
  // Each shot aims at a refresh of its own: never more than one frame for each refresh.
  QSignalSpy frames(&f.Refresh, &QTimer::timeout);
  QElapsedTimer clock;
  clock.start();
  QTest::qWait(1000);
  const double refreshes = static_cast<double>(clock.elapsed()) / f.RefreshPeriodMs();
  EXPECT_GT(frames.count(), 0);
  EXPECT_LE(frames.count(), refreshes + 1);
  EXPECT_TRUE(f.Refresh.isActive());
  Click(f.btMdo);
  EXPECT_FALSE(f.Refresh.isActive());
}

// The mode is kept: the first start is in mode 1, every later one in the mode last used.
TEST_F(FormTest, TheModeLastUsedIsKept) {
  EXPECT_EQ(form_->lbMdo->text(), "modo 1");
  EXPECT_EQ(form_->client.DisplayMode(), 1);
  const std::string dir = QDir::tempPath().toStdString() + "/kvtest-no-such-dir/";
  struct TCase {
    int clicks;
    const char* label;
    bool refresh;
  };
  for (const TCase& c : {TCase{2, "modo 3", true}, TCase{2, "modo 2", false},
                         TCase{2, "modo 1", false}, TCase{0, "modo 1", false}}) {
    SCOPED_TRACE(c.label);
    for (int k = 0; k < c.clicks; ++k) Click(form_->btMdo);
    EXPECT_EQ(form_->lbMdo->text(), c.label);
    Open(dir);  // a new start with the same settings
    EXPECT_EQ(form_->lbMdo->text(), c.label);
    EXPECT_EQ(form_->Refresh.isActive(), c.refresh);
    EXPECT_EQ(QSettings(settings_.filePath(QStringLiteral("korvane.ini")), QSettings::IniFormat)
                  .value(QStringLiteral("view/mode"))
                  .toString()
                  .toStdString(),
              std::string(c.label).substr(5));
  }
}

TEST_F(FormTest, ExitSendsOffOnlyWhenConnectedAndEndsOnRelease) {
  TForm1& f = *form_;
  Click(f.Fim);  // the first press only asks for a second one
  Press(f.Fim);
  EXPECT_EQ(Look(f.Fim), pictures_.wideButtonDown.pixel(0, 0));
  EXPECT_TRUE(sent_.empty());  // idle: nothing to leave
  EXPECT_EQ(quits_, 0);
  Release(f.Fim);
  EXPECT_EQ(Look(f.Fim), pictures_.wideButtonUp.pixel(0, 0));
  EXPECT_EQ(quits_, 1);

  // Searching with no answer: the "off:" goes to the broadcast address.
  QTest::keyClicks(f.Nick, "ana");
  QTest::keyClicks(f.Pword, "pw");
  Click(f.btCon);
  sent_.clear();
  Click(f.Fim);
  EXPECT_TRUE(sent_.empty());
  Press(f.Fim);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.255", "#-/ana|pw|off:"}}));
  EXPECT_EQ(quits_, 1);
  Release(f.Fim);
  EXPECT_EQ(quits_, 2);
}

// Faults never cover the game: one line under the status, clear of the view, for five seconds.
TEST_F(FormTest, FaultsShowAShortNoticeAndNoBox) {
  // The photos below lie in the program's folder.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Open(dir.path().toStdString() + "/");
  TForm1& f = *form_;
  EnterAndTakeSlot2();
  const int before = f.ErrorCount();
  for (int k = 0; k < 30; ++k)
    FromServer("tnk:2|1|" + std::to_string(k) + "|zz" + std::to_string(k) + "|");
  EXPECT_EQ(f.ErrorCount(), before + 1);
  EXPECT_EQ(f.client.World().tankViews[2].x, 29);
  EXPECT_EQ(f.Aviso->text(), QString::fromUtf8("Mensagem inv\u00E1lida do servidor (tnk)"));
  EXPECT_TRUE(f.Aviso->isVisible());
  EXPECT_EQ(StkText(), "Ok");
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_TRUE(w == &f || !w->isVisible()) << w->metaObject()->className();
  const QRect notice(f.Aviso->mapTo(&f, QPoint(0, 0)), f.Aviso->size());
  EXPECT_FALSE(notice.intersects(f.Abook->geometry()));
  EXPECT_EQ(f.Aviso->focusPolicy(), Qt::NoFocus);
  // The keys stay with the game.
  sent_.clear();
  QTest::keyClick(f.DXDraw, Qt::Key_Space);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.1", "#-/ana|pw|ksp:2"}}));

  After(kNoticeMs);
  EXPECT_EQ(f.Aviso->text(), "");

  // A broken photo, named at every join and discovery, is told once; the panel keeps its picture.
  {
    QFile bad(dir.path() + "/bad.jpg");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("no picture");
  }
  FromServer("fot:1|nobody");
  const QImage portrait = f.Foto[1]->pixmap().toImage();
  const int beforePhoto = f.ErrorCount();
  for (int k = 0; k < 3; ++k) FromServer("fot:1|bad");
  // Decoded off the window's thread: the report comes when that is done.
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.ErrorCount() > beforePhoto; }, 5000));
  FromServer("fot:1|bad");
  QTest::qWait(100);
  EXPECT_EQ(f.ErrorCount(), beforePhoto + 1);
  EXPECT_EQ(f.Aviso->text(), QString::fromUtf8("Foto ileg\u00EDvel: bad.jpg"));
  EXPECT_EQ(f.Foto[1]->pixmap().toImage(), portrait);

  // A big photo named ten times: the window goes on with the portrait while it is decoded
  // elsewhere, once, and then shows it.
  {
    QImage big(4096, 4096, QImage::Format_RGB32);
    big.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(big.save(dir.path() + "/big.jpg", "JPEG"));
  }
  for (int k = 0; k < 10; ++k) FromServer("fot:1|big");
  EXPECT_EQ(f.Foto[1]->pixmap().toImage(), portrait);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.Foto[1]->pixmap().toImage() != portrait; }, 20000));
  const QImage shown = f.Foto[1]->pixmap().toImage();
  const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
  EXPECT_NEAR(middle.green(), 200, 8);
  EXPECT_NEAR(middle.red(), 10, 8);
}

TEST_F(FormTest, TheViewShowsTheBackBuffer) {
  // A battlefield of one colour with a mark where the view's last pixel lands when slot 1 stands
  // at (400, 200): the view then shows the battlefield from its corner.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    QImage field(2048, 2048, QImage::Format_RGB32);
    field.fill(qRgb(1, 2, 3));
    field.setPixel(799, 399, qRgb(200, 100, 50));
    ASSERT_TRUE(field.save(dir.path() + "/mapa.bmp", "BMP"));
  }
  Open(dir.path().toStdString() + "/");
  TForm1& f = *form_;
  Click(f.btMdo);  // mode 2: frames come from the timer
  FromServer(MsgTnk(1, 0, 400, 200, 0, 0, 0, 0));
  f.Abook->setCurrentIndex(0);
  f.client.RenderFrame();
  const QImage shown = f.DXDraw->grab().toImage();
  ASSERT_EQ(shown.size(), QSize(800, 400));
  EXPECT_EQ(shown.pixel(0, 0), qRgb(1, 2, 3));
  EXPECT_EQ(shown.pixel(799, 399), qRgb(200, 100, 50));
}

// ---- getting in without guessing ----

TEST_F(FormTest, TheFieldsAreLabelledAndEveryButtonSaysWhatItDoes) {
  TForm1& f = *form_;
  // Task bars and window switchers name the game.
  EXPECT_EQ(f.windowTitle(), QStringLiteral("korvane"));
  EXPECT_EQ(f.lbNick->text(), "apelido");
  EXPECT_EQ(f.lbPword->text(), "senha");
  for (QLabel* label : {f.lbNick, f.lbPword}) {
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
  }
  // Under its own field, left edges together.
  EXPECT_EQ(f.lbNick->buddy(), f.Nick);
  EXPECT_EQ(f.lbPword->buddy(), f.Pword);
  EXPECT_EQ(f.lbNick->x(), f.Nick->x());
  EXPECT_GE(f.lbNick->y(), f.Nick->geometry().bottom());
  EXPECT_GE(f.lbPword->y(), f.Pword->geometry().bottom());
  EXPECT_LE(std::abs(f.lbPword->x() - f.Pword->x()), 2);
  // Every button and the label beside it has a tooltip; the enter button's follows its use.
  const QList<TImageButton*> buttons = f.findChildren<TImageButton*>();
  EXPECT_EQ(buttons.size(), 4);
  for (TImageButton* b : buttons)
    EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
  EXPECT_EQ(f.lbCon->toolTip(), f.btCon->toolTip());
  EXPECT_EQ(f.lbMdo->toolTip(), f.btMdo->toolTip());
  EXPECT_TRUE(f.Fim->toolTip().contains(QStringLiteral("duas vezes")));
  const QString enterTip = f.btCon->toolTip();
  EnterAndTakeSlot2();
  EXPECT_NE(f.btCon->toolTip(), enterTip);
  EXPECT_TRUE(f.btCon->toolTip().startsWith(QStringLiteral("Sair")));
}

TEST_F(FormTest, EnterInEitherFieldEntersAsTheButtonDoes) {
  struct Case {
    const char* nick;
    const char* password;
    bool inPassword;  // Enter typed in the password field, else in the nickname's
    Qt::Key key;
    const char* status;
    bool searches;
  };
  const Case cases[] = {
      {"", "", false, Qt::Key_Return, "Digite seu apelido", false},
      {"ana", "", false, Qt::Key_Return, "Digite sua senha", false},
      {"ana", "pw", false, Qt::Key_Return, "Procurando servidor...", true},
      {"ana", "pw", true, Qt::Key_Return, "Procurando servidor...", true},
      {"ana", "pw", true, Qt::Key_Enter, "Procurando servidor...", true},  // the keypad's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.nick) + "/" + c.password + (c.inPassword ? " in senha" : ""));
    Open(QDir::tempPath().toStdString() + "/kvtest-no-such-dir/");
    sent_.clear();
    TForm1& f = *form_;
    QTest::keyClicks(f.Nick, c.nick);
    QTest::keyClicks(f.Pword, c.password);
    QLineEdit* field = c.inPassword ? f.Pword : f.Nick;
    field->setFocus();
    QTest::keyClick(field, c.key);
    EXPECT_EQ(StkText(), c.status);
    EXPECT_EQ(f.Nick->isEnabled(), !c.searches);
    EXPECT_EQ(f.lbCon->text(), c.searches ? "sair" : "entrar");
    const std::vector<Sent> search = {{"127.0.0.255", "#-/ana|pw|srv:"}};
    EXPECT_EQ(sent_, c.searches ? search : std::vector<Sent>());
    // The button looks up again: Enter is a press and its release.
    EXPECT_EQ(Look(f.btCon), pictures_.buttonUp.pixel(0, 0));
  }
}

// A refused log-in ("sys:" and "off:" before any seat) gives back "entrar" and the fields; the
// server's text for a taken nickname gets a hint.
TEST_F(FormTest, ARefusalGivesTheFieldsBackWithAHint) {
  TForm1& f = *form_;
  QTest::keyClicks(f.Nick, "ana");
  QTest::keyClicks(f.Pword, "errada");
  QTest::keyClick(f.Pword, Qt::Key_Return);
  FromServer("srv:127.0.0.1");
  FromServer("nik:1|bob");
  FromServer("fot:1|bob");
  FromServer("sys:Esse nick j\xE1 existe!");
  FromServer("off:");
  EXPECT_EQ(f.Stk->text(), QString::fromUtf8("Esse nick j\u00E1 existe! (senha errada?)"));
  EXPECT_EQ(f.lbCon->text(), "entrar");
  EXPECT_TRUE(f.Nick->isEnabled());
  EXPECT_TRUE(f.Pword->isEnabled());
  EXPECT_EQ(f.Led->Fill(), QColor(255, 0, 0));
  EXPECT_EQ(f.Abook->currentIndex(), 2);
  EXPECT_EQ(f.Nik[1]->text(), "");
  // Mended, and in again with Enter.
  f.Pword->setFocus();
  f.Pword->selectAll();
  QTest::keyClicks(f.Pword, "pw");
  sent_.clear();
  QTest::keyClick(f.Pword, Qt::Key_Return);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.255", "#-/ana|pw|srv:"}}));
  EXPECT_EQ(StkText(), "Procurando servidor...");
  // Another refusal is shown as the server words it.
  FromServer("srv:127.0.0.1");
  FromServer("sys:Servidor cheio");
  FromServer("off:");
  EXPECT_EQ(StkText(), "Servidor cheio");
  EXPECT_EQ(f.lbCon->text(), "entrar");
}

TEST_F(FormTest, QuitTakesASecondPressWithinThreeSeconds) {
  TForm1& f = *form_;
  EnterAndTakeSlot2();
  Click(f.Fim);
  EXPECT_EQ(StkText(), "Clique de novo para sair");
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(quits_, 0);
  // Three seconds later the question is gone, and a press asks again.
  FromServer("mtl");  // the server talks all along
  After(2750);
  EXPECT_EQ(StkText(), "Clique de novo para sair");
  FromServer("mtl");
  After(250);
  EXPECT_EQ(StkText(), "Ok");
  Click(f.Fim);
  EXPECT_EQ(quits_, 0);
  FromServer("mtl");
  After(2999);
  Click(f.Fim);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.1", "#-/ana|pw|off:"}}));
  EXPECT_EQ(quits_, 1);
}

TEST_F(FormTest, FOneShowsTheKeysOverTheViewUntilPressedAgain) {
  TForm1& f = *form_;
  QImage field(2048, 2048, QImage::Format_RGB32);
  field.fill(qRgb(40, 120, 40));
  f.client.SetBattlefield(field);
  const auto shown = [&] { return f.DXDraw->grab().toImage(); };
  // Before entering: the view comes up with the keys over it, the typing stays in the field.
  QTest::keyClick(f.Nick, Qt::Key_F1);
  EXPECT_TRUE(f.client.KeysShown());
  EXPECT_EQ(f.Abook->currentIndex(), 0);
  EXPECT_EQ(QApplication::focusWidget(), f.Nick);
  QTest::keyClick(f.Nick, Qt::Key_F1);
  EXPECT_FALSE(f.client.KeysShown());
  EXPECT_EQ(f.Abook->currentIndex(), 2);
  // In a tank: the same box over the frame, and the arrows still steer.
  EnterAndTakeSlot2();
  FromServer(MsgTnk(2, 1, 1000, 1000, 0, 0, 0, 5));
  FromServer("mtl");
  const QImage without = shown();
  QTest::keyClick(f.DXDraw, Qt::Key_F1);
  const QImage with = shown();
  // The box is drawn dark over the middle of the view; its edges are the view's own.
  using L = TOverlayLayout;
  const QRect box(L::keysLeft, L::keysTop, L::keysWidth, L::keysHeight);
  int changed = 0;
  for (int y = box.top() + 2; y < box.bottom() - 1; y += 3)
    for (int x = box.left() + 2; x < box.right() - 1; x += 3)
      changed += with.pixel(x, y) != without.pixel(x, y);
  EXPECT_GT(changed, 1000);
  EXPECT_EQ(with.pixel(5, 5), without.pixel(5, 5));
  FromServer("mtl");  // every frame keeps it
  EXPECT_EQ(shown().copy(box), with.copy(box));
  sent_.clear();
  QTest::keyClick(f.DXDraw, Qt::Key_Up);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.1", "#-/ana|pw|kup:2"}}));
  QTest::keyClick(f.DXDraw, Qt::Key_F1);
  EXPECT_EQ(shown(), without);
  EXPECT_EQ(sent_.size(), 1u);  // F1 is nobody's command
}

TEST_F(FormTest, AWaitingPlayerPicksTheTankToWatch) {
  TForm1& f = *form_;
  QTest::keyClicks(f.Nick, "eva");
  QTest::keyClicks(f.Pword, "pw");
  Click(f.btCon);
  FromServer("srv:127.0.0.1");
  FromServer("nik:1|bob");
  FromServer("nik:2|ana");
  FromServer("fla:2");
  FromServer(MsgTnk(1, 1, 400, 300, 0, 0, 0, 5));
  FromServer(MsgTnk(2, 1, 1200, 900, 0, 0, 0, 5));
  FromServer("mtl");
  EXPECT_EQ(f.Stk->text(), QString::fromUtf8("Na fila: 2 \u00B7 assistindo bob"));
  sent_.clear();
  QTest::keyClick(f.DXDraw, Qt::Key_2);
  EXPECT_EQ(f.Stk->text(), QString::fromUtf8("Na fila: 2 \u00B7 assistindo ana"));
  EXPECT_EQ(f.client.CameraCentre(), (TWorldPoint{1200, 900}));
  QTest::keyClick(f.DXDraw, Qt::Key_Right);
  EXPECT_EQ(f.Stk->text(), QString::fromUtf8("Na fila: 2 \u00B7 assistindo bob"));
  QTest::keyClick(f.DXDraw, Qt::Key_Left);
  EXPECT_EQ(f.client.CameraCentre(), (TWorldPoint{1200, 900}));
  // ana leaves: bob, the first tank in play, is watched.
  FromServer(MsgTnk(2, 0, 1200, 900, 0, 0, 0, 5));
  EXPECT_EQ(f.Stk->text(), QString::fromUtf8("Na fila: 2 \u00B7 assistindo bob"));
  EXPECT_EQ(f.client.CameraCentre(), (TWorldPoint{400, 300}));
  FromServer("fla:1");
  EXPECT_EQ(f.Stk->text(), QString::fromUtf8("Na fila: 1 \u00B7 assistindo bob"));
  EXPECT_TRUE(sent_.empty());
  // A tank of its own: the view is on it and the digits steer nothing.
  FromServer("jog:2");
  QTest::keyClick(f.DXDraw, Qt::Key_1);
  EXPECT_EQ(f.client.CameraSlotNow(), 2);
  EXPECT_EQ(StkText(), "Ok");
  EXPECT_TRUE(sent_.empty());
}

// ---- layout on three screens, each in a process of its own (the screen is fixed at start) ----

// Every text of the panels, as the window draws it: its colour against what is behind it (its
// own plate, or the gray it stands on) meets the contrast text needs, and it is no smaller than
// 11 designed pixels at the window's scale (14 on 1920 x 1080). In both palettes: F2 switches
// them, the panels and the status line follow at once, and the next start keeps the choice.
TEST_F(FormTest, EveryPanelTextReadsInEitherPalette) {
  ASSERT_EQ(ScaleQuartersFor(1920, 1080), 5);
  ASSERT_EQ(ScaledLength(11, 5), 14);
  EnterAndTakeSlot2();
  for (int n = 1; n <= 4; ++n) {
    FromServer(MsgNik(n, "nickname"));
    FromServer(MsgPts(n, 12, 3, 1));
    FromServer(MsgTnk(n, 1, 300 + 300 * n, 400 + 250 * n, 0, 0, 0, 7));
  }
  FromServer("mtl");
  const int q = form_->ScaleQuarters();
  const QString ini = settings_.filePath(QStringLiteral("korvane.ini"));
  auto check = [&](TPalette palette) {
    SCOPED_TRACE(palette == TPalette::classic ? "classic" : "okabe-ito");
    ASSERT_EQ(CurrentPalette(), palette);
    int texts = 0;
    for (QWidget* panel : std::initializer_list<QWidget*>{form_->Pan1, form_->Jog[1], form_->Jog[2],
                                                          form_->Jog[3], form_->Jog[4]}) {
      for (QLabel* label : panel->findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisible()) continue;
        SCOPED_TRACE(label->objectName().toStdString() + " " + label->text().toStdString());
        ++texts;
        const QRgb ink = label->palette().color(QPalette::WindowText).rgb();
        const QRgb behind = label->autoFillBackground()
                                ? label->palette().color(QPalette::Window).rgb()
                                : kPanelGray;
        EXPECT_GE(ContrastRatio(ink, behind), kMinContrast);
        EXPECT_GE(label->font().pixelSize(), ScaledLength(11, q));
      }
    }
    EXPECT_GE(texts, 4 * 5 + 4) << "nicknames, numbers, figures, counts, and the bottom panel's";
    for (int n = 1; n <= 4; ++n) {
      const auto i = static_cast<std::size_t>(n);
      EXPECT_EQ(form_->Num[i]->text(), QString::number(n));
      for (QWidget* w : std::initializer_list<QWidget*>{form_->Nik[i], form_->Num[i],
                                                        form_->Pontos[i], form_->Acertos[i]})
        EXPECT_EQ(w->palette().color(QPalette::WindowText).rgb(), SlotColours(palette)[i]);
      EXPECT_EQ(form_->Cor[i]->palette().color(QPalette::Window).rgb(), SlotColours(palette)[i]);
    }
  };
  check(TPalette::classic);
  QTest::keyClick(form_.get(), Qt::Key_F2);
  check(TPalette::okabeIto);
  EXPECT_EQ(StkText(), "Cores para daltonismo (F2)");
  EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("view/palette")).toString(),
            QStringLiteral("okabe-ito"));
  // The radar numbers each tank in the palette's colour: slot 2's digit beside its dot.
  const QImage radar = form_->Radar->pixmap().toImage();
  const auto inColour = [&](int n) {
    int count = 0;
    for (int y = 0; y < radar.height(); ++y)
      for (int x = 0; x < radar.width(); ++x) count += radar.pixel(x, y) == SlotColour(n);
    return count;
  };
  const int big = ScaledLength(4, q) * ScaledLength(4, q),
            small = ScaledLength(2, q) * ScaledLength(2, q);
  for (int n = 1; n <= 4; ++n)
    EXPECT_GT(inColour(n), n == 2 ? big : small) << "the dot and its digit";
  // A new start keeps the choice; F2 again goes back.
  Open(QDir::tempPath().toStdString() + "/kvtest-no-such-dir/");
  EXPECT_EQ(CurrentPalette(), TPalette::okabeIto);
  QTest::keyClick(form_.get(), Qt::Key_F2);
  EXPECT_EQ(CurrentPalette(), TPalette::classic);
  EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("view/palette")).toString(),
            QStringLiteral("classic"));
}

struct Place {
  const char* name;
  int x, y;
};

void CheckScaledLayout(TForm1& f, int w, int h, std::vector<Sent>& sent);

// Where a control stands in the window (its parent's place added).
QRect InWindow(const TForm1& f, const QWidget* w) {
  return {w->mapTo(&f, QPoint(0, 0)), w->size()};
}

// Every control of the window on a 1024 x 768 screen, in the window's pixels, as it stood before
// the view had a scale of its own. A label sized by its text (the font's) is held by its place:
// its top-left corner, or the top of its right edge for those that grow to the left.
enum TRecorded { kExact, kLeftEdge, kRightEdge };
struct TRecordedControl {
  const char* name;
  QRect rect;  // kRightEdge: x is the right edge (one past the last column)
  TRecorded kind;
};
const TRecordedControl kControls1024x768[] = {
    {"Abook", {112, 184, 800, 400}, kExact},
    {"Acertos1", {100, 54, 0, 0}, kLeftEdge},
    {"Acertos2", {924, 54, 0, 0}, kRightEdge},
    {"Acertos3", {100, 722, 0, 0}, kLeftEdge},
    {"Acertos4", {924, 722, 0, 0}, kRightEdge},
    {"Amo1", {90, 12, 6, 80}, kExact},
    {"Amo2", {928, 12, 6, 80}, kExact},
    {"Amo3", {90, 680, 6, 80}, kExact},
    {"Amo4", {928, 680, 6, 80}, kExact},
    {"Aviso", {387, 726, 250, 12}, kExact},
    {"Cor1", {100, 32, 60, 4}, kExact},
    {"Cor2", {864, 32, 60, 4}, kExact},
    {"Cor3", {100, 700, 60, 4}, kExact},
    {"Cor4", {864, 700, 60, 4}, kExact},
    {"DXDraw", {112, 184, 800, 400}, kExact},
    {"Fim", {486, 738, 51, 14}, kExact},
    {"Foto1", {5, 5, 80, 90}, kExact},
    {"Foto2", {939, 5, 80, 90}, kExact},
    {"Foto3", {5, 673, 80, 90}, kExact},
    {"Foto4", {939, 673, 80, 90}, kExact},
    {"Jog1", {0, 0, 170, 100}, kExact},
    {"Jog2", {854, 0, 170, 100}, kExact},
    {"Jog3", {0, 668, 170, 100}, kExact},
    {"Jog4", {854, 668, 170, 100}, kExact},
    {"Led", {507, 698, 10, 10}, kExact},
    {"Logo", {371, 5, 281, 91}, kExact},
    {"Muni1", {100, 75, 0, 0}, kLeftEdge},
    {"Muni2", {924, 75, 0, 0}, kRightEdge},
    {"Muni3", {100, 743, 0, 0}, kLeftEdge},
    {"Muni4", {924, 743, 0, 0}, kRightEdge},
    {"Nick", {387, 673, 120, 23}, kExact},
    {"Nik1", {100, 15, 0, 0}, kLeftEdge},
    {"Nik2", {924, 15, 0, 0}, kRightEdge},
    {"Nik3", {100, 683, 0, 0}, kLeftEdge},
    {"Nik4", {924, 683, 0, 0}, kRightEdge},
    {"Pan1", {282, 673, 460, 90}, kExact},
    {"Pontos1", {100, 39, 0, 0}, kLeftEdge},
    {"Pontos2", {924, 39, 0, 0}, kRightEdge},
    {"Pontos3", {100, 707, 0, 0}, kLeftEdge},
    {"Pontos4", {924, 707, 0, 0}, kRightEdge},
    {"Pword", {517, 673, 120, 23}, kExact},
    {"Radar", {282, 673, 68, 90}, kExact},
    {"ServerField", {262, 472, 300, 22}, kExact},
    {"Servers", {262, 224, 500, 220}, kExact},
    {"Stk", {387, 711, 250, 16}, kExact},
    {"Web", {112, 184, 800, 400}, kExact},
    {"btCon", {642, 678, 32, 14}, kExact},
    {"btMdo", {642, 743, 32, 14}, kExact},
    {"btRad", {355, 743, 32, 14}, kExact},
    {"lbCon", {677, 677, 0, 0}, kLeftEdge},
    {"lbMdo", {677, 742, 0, 0}, kLeftEdge},
    {"lbNick", {387, 697, 118, 13}, kExact},
    {"lbPword", {519, 697, 118, 13}, kExact},
    {"lbServer", {262, 454, 500, 16}, kExact},
};

void CheckRecorded1024x768(const TForm1& f) {
  for (const TRecordedControl& c : kControls1024x768) {
    const auto* w = f.findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(w, nullptr) << c.name;
    const QRect got = InWindow(f, w);
    switch (c.kind) {
      case kExact:
        EXPECT_EQ(got, c.rect) << c.name;
        break;
      case kLeftEdge:
        EXPECT_EQ(got.topLeft(), c.rect.topLeft()) << c.name;
        break;
      case kRightEdge:
        EXPECT_EQ(QPoint(got.x() + got.width(), got.y()), c.rect.topLeft()) << c.name;
        break;
    }
  }
}

void CheckLayoutOnThisScreen() {
  const QSize screen = QGuiApplication::primaryScreen()->size();
  const int w = screen.width(), h = screen.height();
  TFormOptions o;
  o.exeDir = "/nonexistent/";
  o.netAddress = "127.0.0.1";
  o.bindUdp = false;
  QTemporaryDir settings;
  o.settingsFile = settings.filePath(QStringLiteral("korvane.ini"));
  o.quitHook = [] {};
  std::vector<Sent> sent;
  o.sendHook = [&sent](const std::string& host, std::string_view bytes) {
    sent.push_back({host, std::string(bytes)});
  };
  TForm1 f(std::move(o));
  f.ShowOnScreen();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  EXPECT_EQ(f.geometry(), QRect(0, 0, w, h));
  // The window stands as the layout's arithmetic says, on every screen.
  const TWindowLayout expected = WindowLayout(w, h);
  EXPECT_EQ(f.ScaleQuarters(), expected.quarters);
  EXPECT_EQ(f.client.ViewScale(), expected.viewQuarters);
  EXPECT_EQ(f.Logo->geometry(), expected.logo);
  EXPECT_EQ(f.Pan1->geometry(), expected.pan1);
  for (int n = 1; n <= 4; ++n)
    EXPECT_EQ(f.Jog[std::size_t(n)]->geometry(), expected.jog[std::size_t(n)]) << n;
  EXPECT_EQ(f.Abook->geometry(), expected.view);
  if (w > 1024 || h > 768) {
    CheckScaledLayout(f, w, h, sent);
    return;
  }
  EXPECT_EQ(f.ScaleQuarters(), 4);
  if (w == 1024 && h == 768) CheckRecorded1024x768(f);

  std::vector<Place> top;
  if (w == 800 && h == 600) {
    top = {{"Logo", 259, 5}, {"Pan1", 170, 505}, {"Jog1", 0, 0},   {"Jog2", 630, 0},
           {"Jog3", 0, 500}, {"Jog4", 630, 500}, {"Abook", 0, 100}};
  } else if (w == 1024 && h == 768) {
    top = {{"Logo", 371, 5}, {"Pan1", 282, 673}, {"Jog1", 0, 0},     {"Jog2", 854, 0},
           {"Jog3", 0, 668}, {"Jog4", 854, 668}, {"Abook", 112, 184}};
  } else if (w == 640 && h == 480) {
    top = {{"Logo", 179, 5}, {"Pan1", 90, 385},  {"Jog1", 0, 0},  {"Jog2", 470, 0},
           {"Jog3", 0, 380}, {"Jog4", 470, 380}, {"Abook", 0, 40}};
  } else {
    FAIL() << "unexpected screen " << w << "x" << h;
  }
  for (const Place& p : top) {
    auto* c = f.findChild<QWidget*>(QString::fromLatin1(p.name));
    ASSERT_NE(c, nullptr) << p.name;
    EXPECT_EQ(c->pos(), QPoint(p.x, p.y)) << p.name << " on " << w << "x" << h;
  }

  // The controls inside the panels keep their designed places on every screen.
  struct Inner {
    const char* name;
    QRect rect;
  };
  const Inner inner[] = {
      {"Radar", {0, 0, 68, 90}},
      {"btRad", {73, 70, 32, 14}},
      {"Nick", {105, 0, 120, 23}},
      {"Pword", {235, 0, 120, 23}},
      {"Led", {225, 25, 10, 10}},
      {"Stk", {105, 38, 250, 16}},
      {"btCon", {360, 5, 32, 14}},
      {"btMdo", {360, 70, 32, 14}},
      {"Fim", {204, 65, 51, 14}},
      {"lbNick", {105, 24, 118, 13}},
      {"lbPword", {237, 24, 118, 13}},
      {"Foto1", {5, 5, 80, 90}},
      {"Foto2", {85, 5, 80, 90}},
      {"Foto3", {5, 5, 80, 90}},
      {"Foto4", {85, 5, 80, 90}},
      {"DXDraw", {0, 0, 800, 400}},
      {"Abook", {f.Abook->x(), f.Abook->y(), 800, 400}},
  };
  for (const Inner& c : inner) {
    auto* wdg = f.findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(wdg, nullptr) << c.name;
    EXPECT_EQ(wdg->geometry(), c.rect) << c.name;
  }
  EXPECT_EQ(f.lbCon->pos(), QPoint(395, 4));
  EXPECT_EQ(f.lbMdo->pos(), QPoint(395, 69));
  // The fields' labels cover nothing else on the panel, and their text fits them.
  for (QLabel* label : {f.lbNick, f.lbPword}) {
    for (QWidget* other : f.Pan1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      EXPECT_TRUE(other == label || !label->geometry().intersects(other->geometry()))
          << label->objectName().toStdString() << " over " << other->objectName().toStdString();
    const QFontMetrics fm(label->font());
    EXPECT_LE(fm.horizontalAdvance(label->text()), label->width());
    EXPECT_LE(fm.height(), label->height() + 1);
  }
  // Counts and nicknames: left panels grow to the right from x 100, right ones end at x 70.
  for (int n = 1; n <= 4; ++n) {
    const bool right = n == 2 || n == 4;
    QLabel* muni = f.Muni[static_cast<std::size_t>(n)];
    QLabel* nik = f.Nik[static_cast<std::size_t>(n)];
    EXPECT_EQ(muni->text(), "0");
    EXPECT_EQ(muni->y(), 75);
    EXPECT_EQ(right ? muni->geometry().right() + 1 : muni->x(), right ? 70 : 100) << n;
    EXPECT_EQ(nik->y(), 15);
    EXPECT_EQ(right ? nik->geometry().right() + 1 : nik->x(), right ? 70 : 100) << n;
    EXPECT_EQ(f.Amo[static_cast<std::size_t>(n)]->geometry().bottom() + 1, 92);
    EXPECT_EQ(f.Amo[static_cast<std::size_t>(n)]->x(), right ? 74 : 90);
  }
  // The figures under the band, on the same side as the nickname, clear of everything else.
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const auto i = static_cast<std::size_t>(n);
    const bool right = n == 2 || n == 4;
    f.client.Datagram(MsgNik(n, "nickname"), "127.0.0.1");
    f.client.Datagram(MsgPts(n, 123456, 99, 3), "127.0.0.1");
    QLabel* points = f.Pontos[i];
    QLabel* given = f.Acertos[i];
    EXPECT_EQ(points->y(), 39);
    EXPECT_EQ(given->y(), 54);
    for (QLabel* figure : {points, given}) {
      EXPECT_EQ(right ? figure->geometry().right() + 1 : figure->x(), right ? 70 : 100);
      EXPECT_GT(figure->width(), 20);
      EXPECT_TRUE(QRect(QPoint(), f.Jog[i]->size()).contains(figure->geometry()));
      for (QWidget* other :
           std::initializer_list<QWidget*>{f.Foto[i], f.Amo[i], f.Muni[i], f.Nik[i], f.Cor[i]})
        EXPECT_FALSE(figure->geometry().intersects(other->geometry()))
            << other->objectName().toStdString();
    }
    EXPECT_FALSE(points->geometry().intersects(given->geometry()));
  }
}

// Above 1024 x 768 the whole window is drawn bigger: every control on the screen, none over
// another, the view centred at 800 x 400 times the scale, text at the scaled size, and a click
// lands on the scaled button.
void CheckScaledLayout(TForm1& f, int w, int h, std::vector<Sent>& sent) {
  const int q = w == 1920 ? 5 : w == 2560 ? 7 : 0;
  ASSERT_NE(q, 0) << "unexpected screen " << w << "x" << h;
  ASSERT_EQ(f.ScaleQuarters(), q);
  const QRect screen(0, 0, w, h);
  auto overlapFree = [](const std::vector<QWidget*>& ws, const QRect& inside) {
    for (std::size_t i = 0; i < ws.size(); ++i) {
      EXPECT_TRUE(inside.contains(ws[i]->geometry()))
          << ws[i]->objectName().toStdString() << " leaves its place";
      for (std::size_t j = i + 1; j < ws.size(); ++j)
        EXPECT_FALSE(ws[i]->geometry().intersects(ws[j]->geometry()))
            << ws[i]->objectName().toStdString() << " over " << ws[j]->objectName().toStdString();
    }
  };
  overlapFree({f.Logo, f.Pan1, f.Jog[1], f.Jog[2], f.Jog[3], f.Jog[4], f.Abook}, screen);
  overlapFree(
      {f.Radar, f.btRad, f.Nick, f.Pword, f.Led, f.Stk, f.btCon, f.lbCon, f.btMdo, f.lbMdo, f.Fim},
      QRect(QPoint(), f.Pan1->size()));
  overlapFree({f.Radar, f.btRad, f.Nick, f.Pword, f.lbNick, f.lbPword, f.Led, f.Stk, f.btCon,
               f.lbCon, f.btMdo, f.lbMdo, f.Fim},
              QRect(QPoint(), f.Pan1->size()));
  // The corners stay at the screen's corners, each panel scaled.
  const QSize jog((170 * q + 2) / 4, (100 * q + 2) / 4);
  EXPECT_EQ(f.Jog[1]->geometry(), QRect(QPoint(0, 0), jog));
  EXPECT_EQ(f.Jog[2]->geometry(), QRect(QPoint(w - jog.width(), 0), jog));
  EXPECT_EQ(f.Jog[3]->geometry(), QRect(QPoint(0, h - jog.height()), jog));
  EXPECT_EQ(f.Jog[4]->geometry(), QRect(QPoint(w - jog.width(), h - jog.height()), jog));
  // The view: the same 800 x 400 world pixels at a scale of its own, the largest quarter that
  // fits between the panels (2 on 1920 x 1080; 2.5 on 2560 x 1440, where 2.75 would need 1100 of
  // the 1090 pixels between them), in the middle of the screen.
  const int v = q == 5 ? 8 : 10;
  const QSize view(800 * v / 4, 400 * v / 4);
  EXPECT_EQ(f.client.ViewScale(), v);
  EXPECT_EQ(f.Abook->geometry(), q == 5 ? QRect(160, 140, 1600, 800) : QRect(280, 220, 2000, 1000));
  EXPECT_EQ(f.Abook->geometry().center(), screen.center());
  EXPECT_EQ(f.DXDraw->geometry(), QRect(QPoint(), view));
  EXPECT_EQ(f.client.View().BackBuffer().size(), view);
  // Nothing of the panels under the view: every control outside it, in the window's pixels.
  for (QWidget* part :
       std::initializer_list<QWidget*>{f.Logo, f.Pan1, f.Jog[1], f.Jog[2], f.Jog[3], f.Jog[4]}) {
    EXPECT_FALSE(InWindow(f, part).intersects(f.Abook->geometry()))
        << part->objectName().toStdString();
    for (QWidget* c : part->findChildren<QWidget*>())
      EXPECT_FALSE(InWindow(f, c).intersects(f.Abook->geometry())) << c->objectName().toStdString();
  }
  // The lobby keeps the window's scale, centred in the view's place.
  const QRect lobby(
      f.Servers->mapTo(&f, QPoint(0, 0)) - QPoint((150 * q + 2) / 4, (40 * q + 2) / 4),
      QSize(200 * q, 100 * q));
  EXPECT_EQ(lobby.center(), f.Abook->geometry().center());
  for (QWidget* c : std::initializer_list<QWidget*>{f.Servers, f.lbServer, f.ServerField})
    EXPECT_TRUE(lobby.contains(InWindow(f, c))) << c->objectName().toStdString();
  EXPECT_EQ(InWindow(f, f.ServerField).topLeft() - InWindow(f, f.Servers).topLeft(),
            QPoint(0, (288 * q + 2) / 4 - (40 * q + 2) / 4));
  // The radar grows with the panel; the notice line is drawn at the window's scale too.
  EXPECT_EQ(f.Radar->geometry(), QRect(0, 0, (68 * q + 2) / 4, (90 * q + 2) / 4));
  EXPECT_EQ(f.Radar->pixmap().size(), f.Radar->size());
  EXPECT_EQ(f.Aviso->geometry(),
            QRect((105 * q + 2) / 4, (53 * q + 2) / 4, (250 * q + 2) / 4, (12 * q + 2) / 4));
  EXPECT_EQ(f.Aviso->font().pixelSize(), (11 * q + 2) / 4);
  // Text drawn at the scaled size, pictures scaled.
  EXPECT_EQ(f.Nick->font().pixelSize(), (12 * q + 2) / 4);
  EXPECT_EQ(f.Logo->pixmap().size(), QSize((281 * q + 2) / 4, (91 * q + 2) / 4));
  EXPECT_EQ(f.btCon->pixmap().size(), f.btCon->size());
  // Nicknames and bands in their slot's colour; nothing in a panel over anything else.
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const auto i = static_cast<std::size_t>(n);
    EXPECT_EQ(f.Nik[i]->palette().color(QPalette::WindowText).rgb(), SlotColour(n));
    EXPECT_EQ(f.Cor[i]->palette().color(QPalette::Window).rgb(), SlotColour(n));
    f.client.Datagram(MsgNik(n, "nickname"), "127.0.0.1");  // lays it out at its length
    ASSERT_EQ(f.Nik[i]->text(), "nickname");
    f.client.Datagram(MsgPts(n, 123456, 99, 3), "127.0.0.1");
    ASSERT_EQ(f.Pontos[i]->text(), "123456 pts");
    EXPECT_EQ(f.Pontos[i]->palette().color(QPalette::WindowText).rgb(), SlotColour(n));
    EXPECT_EQ(f.Pontos[i]->font().pixelSize(), (11 * q + 2) / 4);
    overlapFree({f.Foto[i], f.Amo[i], f.Muni[i], f.Nik[i], f.Cor[i], f.Pontos[i], f.Acertos[i]},
                QRect(QPoint(), f.Jog[i]->size()));
  }

  // A click at the scaled enter button, routed by the window as a player's click would be.
  QTest::keyClicks(f.Nick, "ana");
  QTest::keyClicks(f.Pword, "pw");
  const QPoint button = f.btCon->mapTo(&f, f.btCon->rect().center());
  QTest::mouseClick(f.windowHandle(), Qt::LeftButton, {}, button);
  EXPECT_EQ(f.Stk->text(), "Procurando servidor...");
  EXPECT_EQ(sent, (std::vector<Sent>{{"127.0.0.255", "#-/ana|pw|srv:"}}));
}

TEST(Layout, ScaleIsTheLargestQuarterAtWhichTheLayoutFits) {
  struct {
    int w, h, quarters;
  } cases[] = {
      {640, 480, 4},   {800, 600, 4},   {1024, 768, 4},   {1366, 768, 4},  {1280, 1024, 5},
      {1920, 1080, 5}, {2560, 1440, 7}, {3840, 2160, 11}, {1920, 1200, 6},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScaleQuartersFor(c.w, c.h), c.quarters) << c.w << "x" << c.h;
}

TEST(Layout, ControlsStandWhereTheScreenPutsThem) {
  if (std::getenv("KV_LAYOUT_CHILD") != nullptr) {
    CheckLayoutOnThisScreen();
    return;
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const QSize s :
       {QSize(800, 600), QSize(1024, 768), QSize(640, 480), QSize(1920, 1080), QSize(2560, 1440)}) {
    SCOPED_TRACE(std::to_string(s.width()) + "x" + std::to_string(s.height()));
    const QString config = dir.filePath(QStringLiteral("screen-%1.json").arg(s.width()));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("{\"screens\":[{\"name\":\"s1\",\"x\":0,\"y\":0,\"width\":%1,"
                              "\"height\":%2,\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}")
                   .arg(s.width())
                   .arg(s.height())
                   .toUtf8());
    file.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV_LAYOUT_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                {QStringLiteral("--gtest_filter=Layout.ControlsStandWhereTheScreenPutsThem")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
  }
}

}  // namespace
}  // namespace kv::cli
