// The real srvKV under a storm of signals: a SIGTERM and then tens of thousands of SIGHUPs
// while it writes a large registry at shutdown. However many come, it writes the file once,
// whole, and ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/common/Files.h"
#include "tests/common/SrvKV.h"
#include "tests/net/PrivateNetwork.h"

namespace kv {
namespace {

constexpr int kRows = 300'000;
constexpr int kMaxSignals = 200'000;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SignalStormTest, ThousandsOfSignalsDuringTheFinalSaveEndInOneWholeSave) {
  TPrivateNetwork net;
  ASSERT_EQ(net.Error(), "");
  test::TSrvKV srv("kvstorm");
  srv.Put("mapa.tbl", std::string(65536, '\x01'));
  std::string file = test::kHeader;
  file.reserve(static_cast<std::size_t>(kRows) * 40);
  for (int i = 0; i < kRows; ++i)
    file += ",jogador" + std::to_string(i) + ",senha" + std::to_string(i) + ",,0,300,300,15,0,\r\n";
  { std::ofstream(srv.Path("cadastro.txt"), std::ios::binary) << file; }
  struct stat before {};
  ASSERT_EQ(::stat(srv.Path("cadastro.txt").c_str(), &before), 0);

  ASSERT_TRUE(srv.Start());
  ASSERT_TRUE(srv.WaitFor("srvKV listening", 60000)) << srv.Stderr();

  // The storm: SIGTERM, then SIGHUPs as fast as they go until the program has ended (or the
  // bound on their number is reached), so that they meet the save from its start to its end.
  ASSERT_EQ(::kill(srv.Pid(), SIGTERM), 0);
  int sent = 1;
  bool ended = false;
  const auto stormEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(ended = srv.Exited()) && sent < kMaxSignals &&
         std::chrono::steady_clock::now() < stormEnd) {
    for (int i = 0; i < 500 && ::kill(srv.Pid(), SIGHUP) == 0; ++i) ++sent;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // A server that stopped in its signal handler never ends; one that is still saving has a
  // minute more.
  ended = ended || srv.WaitExit(60000);
  std::printf("signals sent: %d\n", sent);
  ASSERT_TRUE(ended) << "srvKV did not end after " << sent << " signals\n" << srv.Stderr();
  EXPECT_GT(sent, 1000);
  EXPECT_TRUE(WIFEXITED(srv.Status()) && WEXITSTATUS(srv.Status()) == 0) << srv.Status();

  // One save, the file replaced by a whole new one with every row, and no temporary file left.
  EXPECT_EQ(Count(srv.Stderr(), "cadastro.txt saved: " + std::to_string(kRows) + " players"), 1u)
      << srv.Stderr();
  struct stat after {};
  ASSERT_EQ(::stat(srv.Path("cadastro.txt").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_TRUE(test::ReadAll(srv.Path("cadastro.txt")) == file);
  for (const auto& entry : std::filesystem::directory_iterator(srv.Dir()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace kv
