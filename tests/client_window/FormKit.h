#pragma once
// A window for the tests of the language, the keys and the gamepads: its settings in a folder of
// its own, every datagram it sends recorded, the clock the test's.
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client/window/GameWindow.h"
#include "tests/common/ClientTestKit.h"

// QStrings in the tests' messages as their text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace kv::cli::test {

using kv::test::Sent;

class TFormKit {
 public:
  TFormKit() : pictures_(kv::test::SolidPictures()) {}

  // A new window over the same settings; tweak sets options of its own.
  TForm1& Open(const std::function<void(TFormOptions&)>& tweak = {}) {
    form.reset();
    TFormOptions o;
    o.exeDir = QDir::tempPath().toStdString() + "/kvtest-no-such-dir/";
    o.netAddress = "127.0.0.1";
    o.seed = 1;
    o.bindUdp = false;
    o.sendHook = [this](const std::string& host, std::string_view bytes) {
      sent.push_back({host, std::string(bytes)});
    };
    o.quitHook = [] {};
    o.pictures = &pictures_;
    o.clock = [this] { return now; };
    o.settingsFile = SettingsFile();
    if (tweak) tweak(o);
    form = std::make_unique<TForm1>(std::move(o));
    form->ShowOnScreen();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return *form;
  }
  QString SettingsFile() const { return dir_.filePath(QStringLiteral("korvane.ini")); }
  std::unique_ptr<QSettings> Settings() const {
    return std::make_unique<QSettings>(SettingsFile(), QSettings::IniFormat);
  }
  // Logs in as ana and takes slot 2; what was sent so far is forgotten.
  void EnterAndTakeSlot2() {
    QTest::keyClicks(form->Nick, "ana");
    QTest::keyClicks(form->Pword, "pw");
    QTest::mouseClick(form->btCon, Qt::LeftButton);
    form->client.Datagram("srv:127.0.0.1", "127.0.0.1");
    form->client.Datagram("jog:2", "127.0.0.1");
    sent.clear();
  }
  // The commands sent since the last call, without their envelope, and forgets them.
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (const Sent& s : sent) out.push_back(s.bytes.substr(s.bytes.rfind('|') + 1));
    sent.clear();
    return out;
  }

  std::unique_ptr<TForm1> form;
  std::vector<Sent> sent;
  std::int64_t now = 1000;

 private:
  QTemporaryDir dir_;
  TPictures pictures_;
};

}  // namespace kv::cli::test
