// "cadastro.txt" holds password hashes and addresses: readable by its owner only when the server
// makes it, whatever mode a stale temporary file had; a mode the operator gave it is kept.
#include <sys/stat.h>

#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

class FileMode : public ServerTest {
 protected:
  void SetUp() override {
    oldMask = ::umask(022);
    ServerTest::SetUp();
  }
  void TearDown() override { ::umask(oldMask); }
  mode_t oldMask = 0;
};

TEST_F(FileMode, TheServerMakesItsRegistryOwnerOnly) {
  // Made by the first load, and again by a first save after someone removed it.
  ASSERT_TRUE(server->FormCreate());
  EXPECT_EQ(ModeOf(Path("cadastro.txt")), 0600u);
  ASSERT_EQ(::unlink(Path("cadastro.txt").c_str()), 0);
  WriteAll(Path("cadastro.txt.tmp"), "left by a crash");
  ASSERT_EQ(::chmod(Path("cadastro.txt.tmp").c_str(), 0666), 0);
  server->UDP1DataReceived("#-/ana|x|png:", "127.0.0.2");  // a registration saves
  EXPECT_EQ(ModeOf(Path("cadastro.txt")), 0600u);
  // The save used a temporary file of its own; one under the old name is nobody's to touch.
  EXPECT_EQ(ModeOf(Path("cadastro.txt.tmp")), 0666u);
  server->FormDestroy();
  EXPECT_EQ(ModeOf(Path("cadastro.txt")), 0600u);
  EXPECT_EQ(ModeOf(Path("mapa.tbl")), 0644u);  // the table is no secret
}

TEST_F(FileMode, AModeGivenByTheOperatorIsKept) {
  for (const unsigned mode : {0640u, 0644u, 0400u}) {
    WriteAll(Path("cadastro.txt"), kHeader);
    ASSERT_EQ(::chmod(Path("cadastro.txt").c_str(), mode), 0);
    Make();
    ASSERT_TRUE(server->FormCreate());
    server->UDP1DataReceived("#-/ana|x|png:", "127.0.0.2");
    EXPECT_EQ(ModeOf(Path("cadastro.txt")), mode);
    EXPECT_NE(ReadAll(Path("cadastro.txt")).find(",ana,"), std::string::npos);
    server->FormDestroy();
    EXPECT_EQ(ModeOf(Path("cadastro.txt")), mode);
  }
}

}  // namespace
}  // namespace kv::test
