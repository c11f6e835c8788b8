#pragma once
// A server over a temporary folder with a port that records what would have left it. The test
// builds the rooms (rooms) and sets its scene in them; the server drives them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/Server.h"
#include "tests/common/Files.h"
#include "tests/server/BattleFixture.h"
#include "tests/server/ProvenServer.h"
#include "tests/server/RecordingPort.h"

namespace kv::test {

// While it lives, no file may grow past a few bytes: a write fails half way (EFBIG, even as
// root) and the file being written is left short.
class TFileSizeLimit {
 public:
  TFileSizeLimit() {
    ::getrlimit(RLIMIT_FSIZE, &was_);
    oldXfsz_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was_;
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &was_);
    std::signal(SIGXFSZ, oldXfsz_);
  }

 private:
  struct rlimit was_ {};
  void (*oldXfsz_)(int) = nullptr;
};

// The file with the Senha of every player line replaced by "#": hashes are salted, so a test
// compares the rest byte for byte and checks each hash (in senhas, row order) on its own.
inline std::string WithoutSenha(const std::string& text,
                                std::vector<std::string>* senhas = nullptr) {
  std::string out;
  std::size_t pos = 0;
  for (int line = 0; pos < text.size(); ++line) {
    std::size_t end = text.find("\r\n", pos);
    end = end == std::string::npos ? text.size() : end + 2;
    std::string l = text.substr(pos, end - pos);
    pos = end;
    const std::size_t a = l.find(',', 1), b = a == std::string::npos ? a : l.find(',', a + 1);
    if (line > 0 && b != std::string::npos) {
      if (senhas) senhas->push_back(l.substr(a + 1, b - a - 1));
      l.replace(a + 1, b - a - 1, "#");
    }
    out += l;
  }
  return out;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    dir = tmp.path().toStdString() + "/";
    Make();
  }
  // What the server is made with; a fixture adds its workers or its clock.
  virtual TServerSetup MakeSetup() {
    TServerSetup setup;
    setup.exeDir = dir;
    setup.seed = 1234u;
    setup.ownAddress = "192.168.0.10";
    setup.pwCost = TPwCost{1, 8192};  // the cheapest hash: these tests are about the rest
    return setup;
  }
  // A new server, on new rooms, over the same folder.
  void Make() {
    server.reset();
    rooms.reset();
    rooms = std::make_unique<TRooms>(MakeSetup());
    server = std::make_unique<TProvenServer>(port, *rooms);
  }
  std::string Path(const char* name) const { return dir + name; }

  // Appends a player row as a log-in would have left it.
  int AddPlayer(const std::string& nick, const std::string& pw, const std::string& ip,
                const std::string& jg, const std::string& marker = "") {
    TRegistry& cad = rooms->cad;
    const int row = cad.AppendRow();
    const TRegistry::TRow cells{marker, nick, pw, ip, "0", "300", "300", "15", jg};
    for (int c = 0; c < TRegistry::kColumns; ++c) cad.SetCell(c, row, cells[c]);
    return row;
  }

  QTemporaryDir tmp;
  std::string dir;
  TRecordingPort port;
  std::unique_ptr<TRooms> rooms;
  std::unique_ptr<TProvenServer> server;
};

// A server whose registry has been loaded from the folder, as srvKV loads it at start.
class LoadedServerTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    rooms->store.Load();
  }
};

}  // namespace kv::test
