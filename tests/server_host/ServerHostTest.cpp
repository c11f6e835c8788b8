// The server's host on a Qt core application alone (no screen, no widgets): the components run
// the game under their names, a watcher hears the errors, and close writes the files once.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "server/door/PasswordHash.h"
#include "server/host/ControlCommands.h"
#include "server/host/ServerHost.h"

namespace kv::srv {
namespace {

class TWatcher : public TServerObserver {
 public:
  void ErrorReported(const std::string& text) override { errors.push_back(text); }
  std::vector<std::string> errors;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ServerHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    TServerSetup setup;
    setup.exeDir = dir_.path().toStdString() + "/";
    setup.seed = 7u;
    setup.ownAddress = "127.0.0.1";
    setup.pwCost = TPwCost{1, 8192};  // the cheapest hash will do
    rooms_ = std::make_unique<TRooms>(std::move(setup));
    host_ = std::make_unique<TServerHost>(*rooms_);
  }
  QTemporaryDir dir_;
  std::unique_ptr<TRooms> rooms_;
  std::unique_ptr<TServerHost> host_;
};

TEST_F(ServerHost, RunsTheGameAndTellsItsWatcherThenClosesOnce) {
  TServerHost& host = *host_;
  EXPECT_EQ(host.Timer1.interval(), 40);
  EXPECT_EQ(host.Timer1.timerType(), Qt::PreciseTimer);
  EXPECT_EQ(host.Timer2.interval(), 60000);
  EXPECT_EQ(host.UDP1.LocalPort, 9770);
  EXPECT_EQ(host.UDP1.RemotePort, 9769);
  EXPECT_FALSE(host.Timer1.isActive());
  TWatcher watcher;
  host.Watch(&watcher);
  host.FormCreate();
  EXPECT_TRUE(host.Timer1.isActive());
  EXPECT_TRUE(host.Timer2.isActive());

  rooms_->logIn.Register("ana", HashPassword("Y", TPwCost{1, 8192}), "Y", "127.0.0.2");
  host.UDP1DataReceived("#-/ana|y|png:", "127.0.0.2");  // joins slot 1
  ASSERT_EQ(rooms_->cad.Jg(1), 1);
  host.UDP1DataReceived("#-/ana|y|kdr:x", "127.0.0.2");
  host.UDP1DataReceived("#-/ana|y|kdr:y", "127.0.0.2");
  EXPECT_EQ(watcher.errors, (std::vector<std::string>{"'x' is not a valid integer value",
                                                      "'y' is not a valid integer value"}));

  host.Watch(nullptr);
  host.FormDestroy();
  EXPECT_TRUE(host.Closed());
  EXPECT_FALSE(host.Timer1.isActive());
  EXPECT_FALSE(host.Timer2.isActive());
  const std::string file = ReadAll(dir_.path().toStdString() + "/cadastro.txt");
  EXPECT_NE(file.find(",ana,"), std::string::npos) << file;
  // Once: a second close writes nothing over the first.
  std::remove((dir_.path().toStdString() + "/cadastro.txt").c_str());
  host.FormDestroy();
  EXPECT_EQ(ReadAll(dir_.path().toStdString() + "/cadastro.txt"), "");
}

// The operator's commands come from one table: a row's usage is its refusal when the number of
// arguments is not one it takes, and an unknown name is refused.
TEST_F(ServerHost, TheCommandTableDrivesTheCommands) {
  host_->FormCreate();
  for (const TControlCommand& c : kControlCommands) {
    ASSERT_NE(c.run, nullptr) << c.name;
    std::vector<std::string> words{std::string(c.name)};
    if (c.maxArgs >= 0) {
      words.resize(static_cast<std::size_t>(c.maxArgs) + 2, "1");
      const TAnswer tooMany = RunControlCommand(host_->Server(), words);
      EXPECT_FALSE(tooMany.done) << c.name;
      EXPECT_EQ(tooMany.text, c.Usage() + "\n");
    }
    if (c.minArgs > 0) {
      const TAnswer tooFew = RunControlCommand(host_->Server(), {std::string(c.name)});
      EXPECT_FALSE(tooFew.done) << c.name;
      EXPECT_EQ(tooFew.text, c.Usage() + "\n");
    }
  }
  EXPECT_EQ(FindControlCommand("ban")->Usage(), "usage: srvKV ctl ban NICK [MINUTES]");
  const TAnswer unknown = RunControlCommand(host_->Server(), {"reboot"});
  EXPECT_FALSE(unknown.done);
  EXPECT_EQ(unknown.text, "unknown command \"reboot\"\n");
  EXPECT_TRUE(RunControlCommand(host_->Server(), {"bans"}).done);
}

}  // namespace
}  // namespace kv::srv
