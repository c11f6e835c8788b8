// The lobby on the real window: the servers' list and the typed address while not in a game,
// the last server kept in the settings, and the chat line in a game. With KV_SHOT_DIR set, the
// window is also saved there, to be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/view/Overlay.h"
#include "client/view/SlotColours.h"
#include "client/window/GameWindow.h"
#include "tests/common/ClientTestKit.h"

namespace kv::cli {
namespace {

using test::Sent;

class LobbyFormTest : public ::testing::Test {
 protected:
  LobbyFormTest() : pictures_(test::SolidPictures()) { Open(); }
  void Open() {
    form_.reset();
    TFormOptions o;
    o.exeDir = QDir::tempPath().toStdString() + "/kvtest-no-such-dir/";
    o.netAddress = "127.0.0.1";
    o.seed = 1;
    o.bindUdp = false;
    o.sendHook = [this](const std::string& host, std::string_view bytes) {
      sent_.push_back({host, std::string(bytes)});
    };
    o.pictures = &pictures_;
    o.clock = [this] { return now_; };
    o.settingsFile = dir_.filePath(QStringLiteral("korvane.ini"));
    form_ = std::make_unique<TForm1>(std::move(o));
    form_->ShowOnScreen();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  TForm1& F() { return *form_; }
  void After(std::int64_t ms) {
    now_ += ms;
    F().client.Watch();
  }
  void Shot(const char* name) {
    const char* dir = std::getenv("KV_SHOT_DIR");
    if (dir == nullptr) return;
    F().grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (int i = 0; i < F().Servers->count(); ++i)
      out.push_back(F().Servers->item(i)->text().toStdString());
    return out;
  }

  QTemporaryDir dir_;
  TPictures pictures_;
  std::vector<Sent> sent_;
  std::int64_t now_ = 100000;
  std::unique_ptr<TForm1> form_;
};

// Two servers answer the probe and a typed address a third: all three are rows, the first
// selected; Down in the list picks the next, and the log-in goes to it alone. The server used is
// kept, and a new window selects it first when it answers again.
TEST_F(LobbyFormTest, ListTypedAddressChoiceAndTheRememberedServer) {
  EXPECT_TRUE(F().Servers->isVisible());
  EXPECT_TRUE(F().ServerField->isVisible());
  After(250);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.255", "inf:"}}));
  F().client.Datagram("inf:sala A|2|1|3|6|512|", "127.0.0.10");
  F().client.Datagram("inf:sala B|0|0|0|0|512|", "127.0.0.11");
  sent_.clear();
  QTest::keyClicks(F().ServerField, "127.0.0.12");
  QTest::keyClick(F().ServerField, Qt::Key_Return);
  EXPECT_EQ(F().ServerField->text(), "");
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.255", "inf:"}, {"127.0.0.12", "inf:"}}));
  F().client.Datagram("inf:Caf\xE9|4|2|1|5|8|", "127.0.0.12");
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "sala A  \u00B7  127.0.0.10  \u00B7  2/4 + 1 rob\u00F4, 3 na fila",
                        "sala B  \u00B7  127.0.0.11  \u00B7  0/4, 0 na fila",
                        "Caf\u00E9  \u00B7  127.0.0.12  \u00B7  4/4 + 2 rob\u00F4s, 1 na fila"}));
  EXPECT_EQ(F().Servers->currentRow(), 0);
  Shot("lobby-list");

  F().Servers->setFocus();
  QTest::keyClick(F().Servers, Qt::Key_Down);
  QTest::keyClick(F().Servers, Qt::Key_Down);
  QTest::keyClick(F().Servers, Qt::Key_Up);
  EXPECT_EQ(F().client.Servers().Selected(), 1);
  QTest::keyClicks(F().Nick, "ana");
  QTest::keyClicks(F().Pword, "pw");
  sent_.clear();
  QTest::keyClick(F().Pword, Qt::Key_Return);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.11", "#-/ana|pw|srv:"}}));
  F().client.Datagram("srv:127.0.0.11", "127.0.0.11");
  EXPECT_FALSE(F().Servers->isVisible());
  EXPECT_EQ(QSettings(dir_.filePath(QStringLiteral("korvane.ini")), QSettings::IniFormat)
                .value(QStringLiteral("server/last"))
                .toString(),
            "127.0.0.11");

  // A new window: the remembered server is selected when it answers, after another.
  Open();
  After(250);
  F().client.Datagram("inf:sala A|2|1|3|6|512|", "127.0.0.10");
  F().client.Datagram("inf:sala B|0|0|0|0|512|", "127.0.0.11");
  EXPECT_EQ(F().Servers->currentRow(), 1);
}

// A typed name is looked up without holding the window. One that resolves to nothing (two dots
// in a row: no name server is even asked) gives a notice under the status line, keeps the field
// selected for another try, and probes nobody.
TEST_F(LobbyFormTest, AServerNameThatDoesNotResolveGivesANotice) {
  After(250);
  sent_.clear();
  const int errors = F().ErrorCount();
  const QString notice = QStringLiteral("Servidor desconhecido: sem..servidor");
  QTest::keyClicks(F().ServerField, "sem..servidor");
  QTest::keyClick(F().ServerField, Qt::Key_Return);
  // The answer comes later, through the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return F().Aviso->text() == notice; }, 60000));
  EXPECT_EQ(F().ServerField->selectedText(), QStringLiteral("sem..servidor"));
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(F().ErrorCount(), errors + 1);
  // A name that resolves (from the machine's own table) is probed at its IPv4 address, with
  // the subnet.
  QTest::keyClicks(F().ServerField, "localhost");
  QTest::keyClick(F().ServerField, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !sent_.empty(); }, 60000));
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.255", "inf:"}, {"127.0.0.1", "inf:"}}));
  EXPECT_EQ(F().ServerField->text(), "");
}

// Enter opens the chat line in a tank; the letters and arrows typed go into it and steer
// nothing, Enter sends it, Esc closes another without sending; the lines heard show at the
// bottom left, the nickname in its tank's colour.
TEST_F(LobbyFormTest, ChatOnTheRealKeys) {
  QTest::keyClicks(F().Nick, "ana");
  QTest::keyClicks(F().Pword, "pw");
  QTest::keyClick(F().Pword, Qt::Key_Return);
  F().client.Datagram("srv:127.0.0.1", "127.0.0.1");
  F().client.Datagram("jog:2", "127.0.0.1");
  F().client.Datagram("nik:2|ana", "127.0.0.1");
  F().client.Datagram("tnk:2|1|1000|1000|0|0|0|10|", "127.0.0.1");
  sent_.clear();
  QTest::keyClick(F().DXDraw, Qt::Key_Return);
  ASSERT_TRUE(F().client.ChatOpen());
  QTest::keyClicks(F().DXDraw, "oi m ");
  QTest::keyClick(F().DXDraw, Qt::Key_Left);
  QTest::keyClick(F().DXDraw, Qt::Key_Space);
  QTest::keyClick(F().DXDraw, Qt::Key_Backspace);
  QTest::keyClick(F().DXDraw, Qt::Key_Up, Qt::ControlModifier);
  QTest::sendKeyEvent(QTest::Click, F().DXDraw, Qt::Key_Aacute, QString(QChar(0xE1)),
                      Qt::NoModifier);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(F().client.ChatText(), "oi m \xE1");
  F().client.Datagram("msg:ana|primeira", "127.0.0.1");
  F().client.Datagram("msg:eva|da fila", "127.0.0.1");
  F().client.Datagram("mtl", "127.0.0.1");
  Shot("lobby-chat");
  const QImage view = F().DXDraw->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The two lines sit at the bottom left, ana's name in slot 2's colour.
  int ana = 0;
  const QRect lines(0, TOverlayLayout::chatBottom - 3 * TOverlayLayout::chatLine, 200,
                    2 * TOverlayLayout::chatLine);
  for (int y = lines.top(); y < lines.bottom(); ++y)
    for (int x = lines.left(); x < lines.right(); ++x) ana += view.pixel(x, y) == SlotColour(2);
  EXPECT_GT(ana, 10);

  QTest::keyClick(F().DXDraw, Qt::Key_Return);
  EXPECT_FALSE(F().client.ChatOpen());
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.1", "#-/ana|pw|msg:oi m \xE1"}}));
  sent_.clear();
  QTest::keyClick(F().DXDraw, Qt::Key_Return);
  QTest::keyClicks(F().DXDraw, "nada");
  QTest::keyClick(F().DXDraw, Qt::Key_Escape);
  EXPECT_FALSE(F().client.ChatOpen());
  EXPECT_TRUE(sent_.empty());
  QTest::keyClick(F().DXDraw, Qt::Key_Up);
  EXPECT_EQ(sent_, (std::vector<Sent>{{"127.0.0.1", "#-/ana|pw|kup:2"}}));
}

}  // namespace
}  // namespace kv::cli
