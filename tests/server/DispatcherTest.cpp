#include "protocol/wire/Wire.h"
#include "tests/server/ServerFixture.h"

namespace kv::test {
namespace {

class DispatcherTest : public LoadedServerTest {
 protected:
  void Datagram(const std::string& bytes, const std::string& from) {
    server->UDP1DataReceived(bytes, from);
  }
  std::vector<TSent> To(const std::string& host, std::initializer_list<std::string> msgs) {
    std::vector<TSent> out;
    for (const std::string& m : msgs) out.push_back({host, m});
    return out;
  }
  // Slot n held by row, put there as a join puts a player (its row gets the tank's place).
  void Occupy(int n, int row) {
    rooms->seating.PutInSlot(row, n, std::string(rooms->cad.Nick(row)));
    port.sent.clear();
  }
  // Slot n held by a player of that nickname, on a row of its own; returns the row.
  int Occupy(int n, const std::string& nick) {
    const int row = AddPlayer(nick, "pw", "10.0.9." + std::to_string(n), "0");
    Occupy(n, row);
    return row;
  }
};

TEST_F(DispatcherTest, DiscoveryWithWrongPasswordAnswersThenRefuses) {
  const int ana = AddPlayer("ana", "segredo", "10.0.0.7", "0");
  Occupy(1, "bob");
  Occupy(3, "c|d");
  rooms->seating.LeavePlayer(Occupy(2, "gone"));  // not present: not told
  port.sent.clear();
  Datagram("#-/ana|errado|srv:", "127.0.0.5");
  EXPECT_EQ(port.sent, To("127.0.0.5", {"srv:192.168.0.10", "nik:1|bob", "fot:1|bob", "nik:3|c|d",
                                        "fot:3|c|d", std::string(kSysNickTaken), "off:"}));
  EXPECT_EQ(server->Cad().Row(ana),
            (TRegistry::TRow{"", "ana", "segredo", "10.0.0.7", "0", "300", "300", "15", "0"}));
}

TEST_F(DispatcherTest, DiscoveryFromPlayerInGameLogsInAgainCaseInsensitive) {
  // From the address she plays from (from another one she would take her seat over: LobbyTest).
  const int ana = AddPlayer("ana", "segredo", "127.0.0.5", "2", "*");
  Occupy(2, ana);
  const TTank& tank = server->Battle().Tank(2);
  Datagram("#x/ANA|SeGreDo|srv:", "127.0.0.5");
  // Her client restarted there, as a rule: the answer names her tank again, as a join does.
  EXPECT_EQ(port.sent,
            To("127.0.0.5", {"srv:192.168.0.10", "nik:2|ana", "fot:2|ana",
                             MsgTnk(2, tank.present, tank.x, tank.y, tank.throttle, tank.hullAngle,
                                    tank.turretAngle, tank.ammo),
                             "jog:2", "nik:2|ana", "fot:2|ana", "mtl:", "pts:2|0|0|0|"}));
  // The plain password of an older file is hashed once it has logged in.
  const std::string senha = server->Cad().Cell(colSenha, ana);
  EXPECT_TRUE(VerifyPasswordHash(senha, "SEGREDO"));
  EXPECT_EQ(server->Cad().Row(ana),
            (TRegistry::TRow{">", "ana", senha, "127.0.0.5", "0", std::to_string(tank.x),
                             std::to_string(tank.y), "15", "2"}));
}

TEST_F(DispatcherTest, NewNicknameIsRegisteredJoinedAndFileRewrittenWhateverTheCode) {
  AddPlayer("ana", "segredo", "10.0.0.7", "2", ">");
  rooms->store.SaveNow();
  Datagram("#-/Novo|p\xE1|ksp:1", "127.0.0.9");
  ASSERT_EQ(server->Cad().RowCount(), 3);
  EXPECT_EQ(server->Cad().Cell(colNick, 2), "Novo");
  EXPECT_EQ(server->Cad().Cell(colMarker, 2), ">");
  EXPECT_EQ(server->Cad().Cell(colJg, 2), "1");  // joined into the free slot 1
  // Written at the registration, before the join.
  std::vector<std::string> senhas;
  EXPECT_EQ(WithoutSenha(ReadAll(Path("cadastro.txt")), &senhas),
            kHeader +
                ",ana,#,10.0.0.7,0,300,300,15,2,\r\n"
                ",Novo,#,127.0.0.9,0,300,300,15,0,\r\n");
  ASSERT_EQ(senhas.size(), 2u);
  EXPECT_EQ(senhas[0], "segredo");  // never logged in: still plain
  EXPECT_TRUE(VerifyPasswordHash(senhas[1], "P\xE1"));
  // The datagram that joins does nothing else: the shot was not fired.
  EXPECT_EQ(server->Battle().Tank(1).ammo, 15);
  for (const TBullet& b : server->Battle().Field().bullets) EXPECT_EQ(b.life, 0);
}

TEST_F(DispatcherTest, EmptyNicknameIsRegisteredOnce) {
  Datagram("#-/srv:", "127.0.0.5");
  Datagram("#-/srv:", "127.0.0.6");
  EXPECT_EQ(server->Cad().RowCount(), 2);
  EXPECT_EQ(server->Cad().Cell(colNick, 1), "");
  EXPECT_EQ(server->Cad().Cell(colIp, 1), "127.0.0.6");
}

TEST_F(DispatcherTest, UnstorableNicknameOrPasswordIsRefusedAndNothingRegistered) {
  for (const std::string bytes : {"#-/a,b|pw|srv:", "#-/ab|p\r\nw|png:"}) {
    port.sent.clear();
    Datagram(bytes, "127.0.0.5");
    const bool discovery = bytes.ends_with("srv:");
    std::vector<TSent> want = To("127.0.0.5", {std::string(kSysBadChars), "off:"});
    if (discovery) want.insert(want.begin(), {"127.0.0.5", "srv:192.168.0.10"});
    EXPECT_EQ(port.sent, want);
  }
  EXPECT_EQ(server->Cad().RowCount(), 1);
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), kHeader);
}

TEST_F(DispatcherTest, NotAnEnvelopeChangesNothing) {
  const int ana = AddPlayer("ana", "pw", "10.0.0.7", "1");
  for (const std::string bytes : {"", "#-/||", "#-x|ana|pw|png:", "x-/ana|pw|png:", "srv:"}) {
    Datagram(bytes, "127.0.0.5");
  }
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(server->Cad().RowCount(), 2);
  EXPECT_EQ(server->Cad().Cell(colMarker, ana), "");
  EXPECT_EQ(server->Cad().Cell(colIp, ana), "10.0.0.7");
}

// Leaving never signs anybody up: a search given up on broadcasts "off:" with whatever the
// fields held, and no server may register or seat that player for it.
TEST_F(DispatcherTest, OffFromAnUnknownNicknameRegistersAndAnswersNothing) {
  const std::string fileBefore = ReadAll(Path("cadastro.txt"));
  for (const std::string bytes : {"#-/novo|pw|off:", "#-/NOVO|pw|off:5", "#-/|pw|off:"})
    Datagram(bytes, "127.0.0.5");
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(server->Cad().RowCount(), 1);
  EXPECT_EQ(ReadAll(Path("cadastro.txt")), fileBefore);
  for (int n = 1; n <= kSlots; ++n) EXPECT_EQ(server->Battle().Tank(n).present, 0) << n;
  for (int r = 1; r < server->Cad().RowCount(); ++r) EXPECT_EQ(server->Cad().Jg(r), 0) << r;
}

TEST_F(DispatcherTest, OffFromAKnownPlayerNotInTheGameOnlyLogsIn) {
  // Slot 1 is free and nobody waits: a join would seat ana at once.
  const int ana = AddPlayer("ana", "segredo", "10.0.0.7", "0");
  Datagram("#-/ANA|segredo|off:", "127.0.0.5");
  EXPECT_TRUE(port.sent.empty());
  const std::string senha = server->Cad().Cell(colSenha, ana);
  EXPECT_TRUE(VerifyPasswordHash(senha, "SEGREDO"));
  EXPECT_EQ(server->Cad().Row(ana),
            (TRegistry::TRow{">", "ana", senha, "127.0.0.5", "0", "300", "300", "15", "0"}));
  for (int n = 1; n <= kSlots; ++n) EXPECT_EQ(server->Battle().Tank(n).present, 0) << n;
  for (int r = 1; r < server->Cad().RowCount(); ++r) EXPECT_EQ(server->Cad().Jg(r), 0) << r;

  // A wrong password is refused as for any other command, and changes nothing.
  Datagram("#-/ana|errado|off:", "127.0.0.6");
  EXPECT_EQ(port.sent, To("127.0.0.6", {std::string(kSysNickTaken), "off:"}));
  EXPECT_EQ(server->Cad().Cell(colIp, ana), "127.0.0.5");
  EXPECT_EQ(server->Cad().Cell(colJg, ana), "0");

  // Any other command still joins her.
  port.sent.clear();
  Datagram("#-/ana|segredo|png:", "127.0.0.5");
  EXPECT_EQ(server->Cad().Cell(colJg, ana), "1");
  EXPECT_EQ(server->Seating().Seat(1).nick, "ana");
}

// Each command comes from a fresh, silent copy of the registry rows; only the named effects show.
struct KeyCase {
  const char* name;
  std::string envelope;
  int slot;      // tank expected to change, 0 for none
  int throttle;  // its throttle afterwards
  bool reportsError;
};
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class KeyCommandTest : public DispatcherTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyCommandTest, ActsOnlyOnTheSendersOwnSlot) {
  const KeyCase& c = GetParam();
  const int ana = AddPlayer("ana", "pw", "10.0.0.7", "2");
  AddPlayer("wen", "pw", "10.0.0.8", "5");
  for (int n = 1; n <= kSlots; ++n) Occupy(n, "p" + std::to_string(n));
  const auto before = server->Battle().Field().tanks;

  Datagram(c.envelope, "127.0.0.9");

  for (int n = 1; n <= kSlots; ++n) {
    EXPECT_EQ(server->Battle().Tank(n).throttle, n == c.slot ? c.throttle : before[n].throttle)
        << n;
    EXPECT_EQ(server->Battle().Tank(n).hullAngle, before[n].hullAngle) << n;
  }
  EXPECT_EQ(port.errors.size(), c.reportsError ? 1u : 0u);
  EXPECT_TRUE(port.sent.empty());
  // The log-in happened whatever became of the command.
  const int sender = c.envelope.starts_with("#-/ana") ? ana : ana + 1;
  EXPECT_EQ(server->Cad().Cell(colMarker, sender), ">");
  EXPECT_EQ(server->Cad().Cell(colIp, sender), "127.0.0.9");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, KeyCommandTest,
    ::testing::Values(KeyCase{"OwnSlot", "#-/ana|pw|kup:2", 2, 1, false},
                      KeyCase{"ColonNeverChecked", "#-/ana|pw|kupX2", 2, 1, false},
                      KeyCase{"ForeignSlot", "#-/ana|pw|kup:1", 0, 0, false},
                      KeyCase{"SlotZero", "#-/ana|pw|kup:0", 0, 0, false},
                      KeyCase{"SlotFive", "#-/ana|pw|kup:5", 0, 0, false},
                      KeyCase{"NegativeSlot", "#-/ana|pw|kup:-2", 0, 0, false},
                      KeyCase{"WaiterOwnNumber", "#-/wen|pw|kup:5", 0, 0, false},
                      KeyCase{"WaiterNamesASlot", "#-/wen|pw|kup:2", 0, 0, false},
                      KeyCase{"NotANumber", "#-/ana|pw|kdr:abc", 0, 0, true},
                      KeyCase{"PaddedNumber", "#-/ana|pw|kup: 2", 0, 0, true},
                      KeyCase{"OutOf32Bits", "#-/ana|pw|kup:4294967298", 0, 0, true},
                      KeyCase{"PingOnly", "#-/ana|pw|png:", 0, 0, false},
                      KeyCase{"UnknownCode", "#-/ana|pw|xyz:2", 0, 0, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DispatcherTest, ConversionFailureIsOneLineNamingTheText) {
  AddPlayer("ana", "pw", "10.0.0.7", "1");
  Datagram("#-/ana|pw|ksp:1\r\n2", "127.0.0.9");
  ASSERT_EQ(port.errors.size(), 1u);
  EXPECT_EQ(port.errors[0], "'1  2' is not a valid integer value");
}

}  // namespace
}  // namespace kv::test
