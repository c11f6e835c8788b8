// Registry and table files that are not what they seem: special files, links, planted temporary
// links, wrong first lines, odd line ends, huge lines and hashes that would cost a fortune. Each
// loads or is refused in one report line, and a refused file is never written over.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "protocol/wire/Wire.h"
#include "server/base/AtomicFile.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

class HostileFilesTest : public ServerTest {
 protected:
  // The file type at path without following a link ('l' link, 'p' FIFO, 'd' folder, 'f' file).
  static char TypeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return '-';
    if (S_ISLNK(st.st_mode)) return 'l';
    if (S_ISFIFO(st.st_mode)) return 'p';
    if (S_ISDIR(st.st_mode)) return 'd';
    return S_ISREG(st.st_mode) ? 'f' : '?';
  }
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const QString& n :
         QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
      if (n.contains(".tmp")) out.push_back(n.toStdString());
    return out;
  }
};

// A registry that cannot be what it claims: FormCreate reports it in one line and says false,
// and shutdown leaves it exactly as it was.
struct RefusedCase {
  const char* name;
  std::function<void(const std::string& dir)> make;
  const char* reported;  // a piece of the one error line
  char type;             // what cadastro.txt still is afterwards
  std::string bytes;     // and what it holds, for a file
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class RefusedRegistryTest : public HostileFilesTest,
                            public ::testing::WithParamInterface<RefusedCase> {};

const std::string kNoHeader = ",ana,pw,10.0.0.9,0,8,8,15,1,\r\n,bob,pw,,0,8,8,15,0,\r\n";
const std::string kGarbage = [] {
  std::string g;
  for (long long i = 0; i < 1 << 20; ++i) g += static_cast<char>((i * 7919) % 251);
  return g;
}();

TEST_P(RefusedRegistryTest, IsReportedOnceRunsOnAndIsNeverWritten) {
  const RefusedCase& c = GetParam();
  c.make(dir);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(server->FormCreate());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // no hang
  ASSERT_EQ(port.errors.size(), 1u);
  EXPECT_NE(port.errors[0].find(c.reported), std::string::npos) << port.errors[0];

  // The server runs on, but a registration would be lost with it: refused, and said so; nothing
  // reaches the file.
  server->UDP1DataReceived("#-/ana|pw|png:", "127.0.0.2");
  EXPECT_EQ(port.To("127.0.0.2"),
            (std::vector<std::string>{std::string(kSysRegistryDown), "off:"}));
  EXPECT_EQ(server->Cad().RowCount(), 1);
  server->FormDestroy();
  EXPECT_EQ(TypeOf(Path("cadastro.txt")), c.type);
  if (c.type == 'f') {
    EXPECT_EQ(ReadAll(Path("cadastro.txt")), c.bytes);
  }
  EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedRegistryTest,
    ::testing::Values(
        RefusedCase{"NoHeaderLine",
                    [](const std::string& d) { WriteAll(d + "cadastro.txt", kNoHeader); },
                    "the first line is not \",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\"", 'f', kNoHeader},
        RefusedCase{"HeaderWithSomethingAfterIt",
                    [](const std::string& d) {
                      WriteAll(d + "cadastro.txt", kHeader.substr(0, 34) + "x\r\n");
                    },
                    "the first line is not", 'f', kHeader.substr(0, 34) + "x\r\n"},
        RefusedCase{"GarbageMegabyte",
                    [](const std::string& d) { WriteAll(d + "cadastro.txt", kGarbage); },
                    "the first line is not", 'f', kGarbage},
        RefusedCase{"Fifo",
                    [](const std::string& d) {
                      ASSERT_EQ(::mkfifo((d + "cadastro.txt").c_str(), 0600), 0);
                    },
                    "cadastro.txt\" is not a regular file", 'p', ""},
        RefusedCase{
            "Folder",
            [](const std::string& d) { ASSERT_EQ(::mkdir((d + "cadastro.txt").c_str(), 0700), 0); },
            "cadastro.txt\" is not a regular file", 'd', ""},
        RefusedCase{"LinkToDevZero",
                    [](const std::string& d) {
                      ASSERT_EQ(::symlink("/dev/zero", (d + "cadastro.txt").c_str()), 0);
                    },
                    "cadastro.txt\" is not a regular file", 'l', ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(HostileFilesTest, FileAboveTheBoundIsRefusedUnread) {
  const std::string file = kHeader + ",ana,pw,,0,300,300,15,0,\r\n";
  WriteAll(Path("cadastro.txt"), file);
  rooms->store.maxFileBytes = file.size() - 1;
  EXPECT_THROW(rooms->store.Load(), KvError);
  EXPECT_FALSE(rooms->store.Loaded());
  rooms->store.maxFileBytes = file.size();
  rooms->store.Load();
  EXPECT_EQ(server->Cad().RowCount(), 2);
}

TEST_F(HostileFilesTest, BlankLinesAreNoRowsWhateverTheEndings) {
  // CR CR LF ends every line with a blank one in between; a file can also hold empty lines.
  WriteAll(Path("cadastro.txt"),
           ",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\r\n,ana,pw,,0,8,9,15,1,\r\r\n"
           "\n\n,bob,x,,0,8,9,15,0,\r\r\n\r\n");
  rooms->store.Load();
  ASSERT_EQ(server->Cad().RowCount(), 3);
  EXPECT_EQ(server->Cad().Player(1).nick, "ana");
  EXPECT_EQ(server->Cad().Player(2).nick, "bob");
  rooms->store.SaveNow();
  EXPECT_EQ(WithoutSenha(ReadAll(Path("cadastro.txt"))),
            kHeader + ",ana,#,,0,8,9,15,0,\r\n,bob,#,,0,8,9,15,0,\r\n");
}

TEST_F(HostileFilesTest, TenMegabyteNicknameLoadsAndSavesBack) {
  const std::string nick(10 << 20, 'n');
  WriteAll(Path("cadastro.txt"), kHeader + "," + nick + ",pw,,0,300,300,15,0,\r\n");
  EXPECT_TRUE(server->FormCreate());
  EXPECT_TRUE(port.errors.empty());
  ASSERT_EQ(server->Cad().RowCount(), 2);
  EXPECT_EQ(server->Cad().Player(1).nick, nick);
  server->FormDestroy();
  EXPECT_EQ(WithoutSenha(ReadAll(Path("cadastro.txt"))),
            kHeader + "," + nick + ",#,,0,300,300,15,0,\r\n");
}

TEST_F(HostileFilesTest, LinkIsReadThroughAndItsFileReplacedInItsOwnFolder) {
  ASSERT_EQ(::mkdir(Path("real").c_str(), 0700), 0);
  const std::string file = kHeader + ",ana,pw,,0,300,300,15,0,\r\n";
  WriteAll(Path("real/cad.txt"), file);
  ASSERT_EQ(::symlink("real/cad.txt", Path("cadastro.txt").c_str()), 0);
  std::vector<std::uint8_t> table(TMapTable::kSize, 7);
  WriteAll(Path("real/table"), std::string(table.begin(), table.end()));
  ASSERT_EQ(::symlink((dir + "real/table").c_str(), Path("mapa.tbl").c_str()), 0);

  ASSERT_TRUE(server->FormCreate());
  EXPECT_EQ(server->Cad().Player(1).nick, "ana");
  EXPECT_EQ(rooms->map.Bytes(), table);
  server->UDP1DataReceived("#-/bob|x|png:", "127.0.0.3");  // registered, then in slot 1
  server->FormDestroy();

  EXPECT_EQ(TypeOf(Path("cadastro.txt")), 'l');
  EXPECT_EQ(TypeOf(Path("mapa.tbl")), 'l');
  const TTank& t = server->Battle().Tank(1);
  EXPECT_EQ(WithoutSenha(ReadAll(Path("real/cad.txt"))),
            kHeader + ",ana,#,,0,300,300,15,0,\r\n,bob,#,127.0.0.3,0," + std::to_string(t.x) + "," +
                std::to_string(t.y) + ",15,1,\r\n");
  EXPECT_EQ(ReadAll(Path("real/table")), std::string(table.begin(), table.end()));
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_TRUE(QDir(QString::fromStdString(Path("real"))).entryList({"*.tmp*"}).isEmpty());
}

TEST_F(HostileFilesTest, PlantedTemporaryLinksAreNeverFollowed) {
  WriteAll(Path("victim1"), "one");
  WriteAll(Path("victim2"), "two");
  ASSERT_EQ(::symlink(Path("victim1").c_str(), Path("cadastro.txt.tmp").c_str()), 0);
  ASSERT_EQ(::symlink(Path("victim2").c_str(), Path("mapa.tbl.tmp").c_str()), 0);
  ASSERT_TRUE(server->FormCreate());
  server->UDP1DataReceived("#-/ana|pw|png:", "127.0.0.2");
  server->FormDestroy();
  EXPECT_TRUE(port.errors.empty());
  EXPECT_EQ(ReadAll(Path("victim1")), "one");
  EXPECT_EQ(ReadAll(Path("victim2")), "two");
  EXPECT_EQ(TypeOf(Path("cadastro.txt")), 'f');
  const TTank& t = server->Battle().Tank(1);
  EXPECT_EQ(WithoutSenha(ReadAll(Path("cadastro.txt"))), kHeader + ",ana,#,127.0.0.2,0," +
                                                             std::to_string(t.x) + "," +
                                                             std::to_string(t.y) + ",15,1,\r\n");
  EXPECT_EQ(ReadAll(Path("mapa.tbl")).size(), TMapTable::kSize);
  // The planted links are left alone, and the temporary files are gone.
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{"cadastro.txt.tmp", "mapa.tbl.tmp"}));
}

TEST_F(HostileFilesTest, TemporaryFileIsNewPrivateAndUnique) {
  // Whatever sits under a guessable name, the temporary file is a new one beside the target.
  ASSERT_EQ(::mkdir(Path("cadastro.txt.tmp").c_str(), 0700), 0);
  WriteFileAtomic(Path("cadastro.txt"), "abc", kModeOwnerOnly);
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), "abc");
  struct stat st {};
  ASSERT_EQ(::stat(Path("cadastro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // And a special file at the target is never replaced.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_THROW(WriteFileAtomic(Path("fifo"), "abc"), KvError);
  EXPECT_EQ(TypeOf(Path("fifo")), 'p');
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"cadastro.txt.tmp"});
}

TEST_F(HostileFilesTest, SpecialMapTableIsReportedAndLeftAlone) {
  ASSERT_EQ(::mkfifo(Path("mapa.tbl").c_str(), 0600), 0);
  EXPECT_TRUE(server->FormCreate());  // the registry is fine
  ASSERT_EQ(port.errors.size(), 1u);
  EXPECT_NE(port.errors[0].find("mapa.tbl\" is not a regular file"), std::string::npos);
  server->FormDestroy();
  EXPECT_EQ(TypeOf(Path("mapa.tbl")), 'p');
}

TEST_F(HostileFilesTest, HashWithHugeCostIsDamagedNeverComputedAndToldOnce) {
  // m = 4 GiB: computing it would take seconds and gigabytes per attempt.
  const std::string huge =
      "$argon2id$v=19$m=4194304;t=3;p=1$c2FsdHNhbHRzYWx0c2FsdA$"
      "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g";
  WriteAll(Path("cadastro.txt"), kHeader + ",ana," + huge + ",,0,300,300,15,0,\r\n");
  TStepWorker checker;
  TServerSetup setup = MakeSetup();
  setup.checker = &checker;
  server = std::make_unique<TServer>(port, setup);
  ASSERT_TRUE(server->FormCreate());
  for (const char* ip : {"127.0.0.2", "127.0.0.3"}) {
    port.sent.clear();
    server->UDP1DataReceived("#-/ana|pw|png:", ip);
    EXPECT_EQ(checker.Outstanding(), 0u);
    EXPECT_EQ(port.sent, (std::vector<TSent>{{ip, std::string(kSysNickTaken)}, {ip, "off:"}}));
  }
  ASSERT_EQ(port.errors.size(), 1u);
  EXPECT_EQ(port.errors[0],
            "The password hash of ana (row 1) asks for more than ten times this server's cost; it "
            "is treated as damaged and that player cannot log in");
  // Within ten times the server's own cost a hash is checked as usual.
  EXPECT_FALSE(StoredCostWithin(huge, TPwCost{}));
  EXPECT_TRUE(StoredCostWithin(HashPassword("X", TPwCost{1, 8192}), TPwCost{1, 8192}));
  EXPECT_TRUE(StoredCostWithin("$argon2id$v=19$m=194560;t=2;p=1$s$h", TPwCost{}));
  EXPECT_FALSE(StoredCostWithin("$argon2id$v=19$m=194561;t=2;p=1$s$h", TPwCost{}));
  EXPECT_FALSE(StoredCostWithin("$argon2id$v=19$m=19456;t=21;p=1$s$h", TPwCost{}));
  EXPECT_FALSE(StoredCostWithin("$argon2id$v=19$t=2;p=1$s$h", TPwCost{}));
}

}  // namespace
}  // namespace kv::test
