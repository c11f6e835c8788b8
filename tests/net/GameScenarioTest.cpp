// A whole game against the real srvKV, players played by UDP sockets on 127.0.0.2, .3, ...
// sending raw envelopes. The server and the players run in a network namespace of the test's
// own, so the fixed ports cannot clash with anything else on this machine and the server's own
// address is 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/wire/Wire.h"

namespace kv {
namespace {

using Msgs = std::vector<std::string>;

bool StartsWith(const std::string& s, std::string_view p) {
  return s.compare(0, p.size(), p) == 0;
}

int RunQuiet(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(10000)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A network namespace with its loopback up, entered by this thread while the test runs.
class TNetns {
 public:
  ~TNetns() { Remove(); }
  bool Create() {
    name_ = "kvgame" + std::to_string(getpid());
    RunQuiet("ip", {"netns", "del", QString::fromStdString(name_)});
    if (RunQuiet("ip", {"netns", "add", QString::fromStdString(name_)}) != 0) return false;
    created_ = true;
    if (RunQuiet("ip", {"-n", QString::fromStdString(name_), "link", "set", "lo", "up"}) != 0)
      return false;
    home_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int ns = open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    if (home_ < 0 || ns < 0) return false;
    const bool ok = setns(ns, CLONE_NEWNET) == 0;
    close(ns);
    entered_ = ok;
    return ok;
  }
  void Remove() {
    if (entered_) setns(home_, CLONE_NEWNET);
    entered_ = false;
    if (home_ >= 0) close(home_);
    home_ = -1;
    if (created_) RunQuiet("ip", {"netns", "del", QString::fromStdString(name_)});
    created_ = false;
  }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  int home_ = -1;
  bool created_ = false, entered_ = false;
};

struct TTankState {
  int present = 0, x = 0, y = 0, throttle = 0, hull = 0, turret = 0, ammo = 0;
};
struct TBulletReport {
  std::vector<int> hits;  // slots of its "sng:" messages
  int index = 0, x = 0, y = 0, life = 0;
};
struct TFrame {
  std::array<TTankState, 5> tank{};  // [1..4]
  std::vector<TBulletReport> bullets;
  std::array<int, 10> crates{};
};

int Field(std::string_view& payload) {
  return StrToInt(TakeField(payload));
}

// One tick's messages, checked byte for byte against what their values give.
std::optional<TFrame> ParseFrame(const Msgs& m) {
  TFrame f;
  std::size_t i = 0;
  for (int n = 1; n <= 4; ++n, ++i) {
    if (i >= m.size() || !StartsWith(m[i], "tnk:")) return std::nullopt;
    std::string_view p = std::string_view(m[i]).substr(4);
    if (Field(p) != n) return std::nullopt;
    TTankState& t = f.tank[n];
    t.present = Field(p), t.x = Field(p), t.y = Field(p), t.throttle = Field(p);
    t.hull = Field(p), t.turret = Field(p), t.ammo = Field(p);
    if (m[i] != MsgTnk(n, t.present, t.x, t.y, t.throttle, t.hull, t.turret, t.ammo))
      return std::nullopt;
  }
  TBulletReport b;
  for (; i < m.size() && !StartsWith(m[i], "bls:"); ++i) {
    if (StartsWith(m[i], "sng:")) {
      b.hits.push_back(StrToInt(std::string_view(m[i]).substr(4)));
      if (m[i] != MsgSng(b.hits.back())) return std::nullopt;
      continue;
    }
    if (!StartsWith(m[i], "tro:")) return std::nullopt;
    std::string_view p = std::string_view(m[i]).substr(4);
    b.index = Field(p), b.x = Field(p), b.y = Field(p), b.life = Field(p);
    if (m[i] != MsgTro(b.index, b.x, b.y, b.life)) return std::nullopt;
    f.bullets.push_back(b);
    b = TBulletReport{};
  }
  if (!b.hits.empty() || i + 2 != m.size() || m[i + 1] != "mtl") return std::nullopt;
  std::string_view p = std::string_view(m[i]).substr(4);
  for (int& v : f.crates) v = Field(p);
  if (m[i] != MsgBls(f.crates)) return std::nullopt;
  return f;
}

// A player's socket. What arrives is split into tick frames (from "tnk:1" followed by "tnk:2"
// up to "mtl") and everything else, the messages of joins, leaves and discoveries.
struct TPlayer {
  std::string ip, nick, password;
  QUdpSocket sock;
  Msgs inbox;
  std::size_t classified = 0;
  std::optional<Msgs> frame;
  std::vector<TFrame> frames;
  std::size_t framesRead = 0;
  Msgs others;
  Msgs scoreNews;  // "pts:" and "rnd:", set aside
  std::size_t othersRead = 0;

  bool Open() {
    if (!sock.bind(QHostAddress(QString::fromStdString(ip)), kClientPort)) return false;
    sock.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
    return true;
  }
  void Send(const std::string& command) {
    const std::string d = BuildEnvelope(nick, password, command);
    sock.writeDatagram(d.data(), static_cast<qint64>(d.size()), QHostAddress("127.0.0.1"),
                       kServerPort);
  }
  void Read() {
    while (sock.hasPendingDatagrams()) {
      QByteArray buf(static_cast<qsizetype>(std::max<qint64>(sock.pendingDatagramSize(), 0)), 0);
      const qint64 got = sock.readDatagram(buf.data(), buf.size());
      if (got < 0) continue;
      std::string m(buf.constData(), static_cast<std::size_t>(got));
      // A client answers every ping at once, and nothing else comes of it.
      if (m == "png:") {
        Send("png:");
        continue;
      }
      // The score's messages are for clients that know them; this player speaks only the
      // original ones and ignores them, as such a client does.
      if (StartsWith(m, "pts:") || StartsWith(m, "rnd:"))
        scoreNews.push_back(std::move(m));
      else
        inbox.push_back(std::move(m));
    }
    Classify();
  }
  void Classify() {
    while (classified < inbox.size()) {
      const std::string& m = inbox[classified];
      if (frame) {
        frame->push_back(m);
        ++classified;
        if (m == "mtl") {
          const auto f = ParseFrame(*frame);
          if (!f) {
            ADD_FAILURE() << ip << ": malformed tick:\n" << ::testing::PrintToString(*frame);
          } else {
            frames.push_back(*f);
          }
          frame.reset();
        }
        continue;
      }
      if (StartsWith(m, "tnk:1|")) {
        if (classified + 1 >= inbox.size()) return;  // the next one tells
        if (StartsWith(inbox[classified + 1], "tnk:2|")) {
          frame = Msgs{m};
          ++classified;
          continue;
        }
      }
      others.push_back(m);
      ++classified;
    }
  }
};

class GameScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    inNetns_ = netns_.Create();
    if (!inNetns_) {
      netns_.Remove();  // loopback of this machine, then
      std::fprintf(stderr, "no network namespace; playing on this machine's loopback\n");
    }
    ASSERT_TRUE(dir_.isValid());
    const QString bin = dir_.filePath("srvKV");
    ASSERT_TRUE(QFile::copy(KV_BIN_DIR "/srvKV", bin));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (inNetns_)
      server_.start("ip", {"netns", "exec", QString::fromStdString(netns_.Name()), bin});
    else
      server_.start(bin, {});
    ASSERT_TRUE(server_.waitForStarted(10000));
    ASSERT_TRUE(WaitForServerPort()) << "srvKV did not bind its port";
  }
  void TearDown() override {
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      if (!server_.waitForFinished(10000)) {
        server_.kill();
        server_.waitForFinished(5000);
      }
    }
    players_.clear();
    netns_.Remove();
  }

  // The server's socket shows in the namespace's UDP table (port 9770 is 262A in hex).
  bool WaitForServerPort() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000) {
      QProcess cat;
      if (inNetns_)
        cat.start("ip",
                  {"netns", "exec", QString::fromStdString(netns_.Name()), "cat", "/proc/net/udp"});
      else
        cat.start("cat", {"/proc/net/udp"});
      cat.waitForFinished(5000);
      if (cat.readAllStandardOutput().contains(":262A ")) return true;
      if (server_.state() == QProcess::NotRunning) return false;
      QThread::msleep(50);
    }
    return false;
  }

  TPlayer& AddPlayer(const std::string& nick, int lastByte) {
    auto p = std::make_unique<TPlayer>();
    p->ip = "127.0.0." + std::to_string(lastByte);
    p->nick = nick;
    p->password = "pw" + nick;
    EXPECT_TRUE(p->Open()) << p->ip;
    players_.push_back(std::move(p));
    return *players_.back();
  }

  void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    do {
      for (auto& p : players_) p->Read();
      QThread::msleep(2);
    } while (t.elapsed() < ms);
  }

  // The next count messages outside the ticks.
  Msgs Others(TPlayer& p, std::size_t count, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (p.others.size() < p.othersRead + count && t.elapsed() < timeoutMs) Pump(5);
    Msgs out(p.others.begin() + static_cast<long>(std::min(p.othersRead, p.others.size())),
             p.others.begin() + static_cast<long>(std::min(p.othersRead + count, p.others.size())));
    p.othersRead += out.size();
    return out;
  }
  // Nothing outside the ticks for a while.
  void ExpectNoOthers(int ms = 300) {
    Pump(ms);
    for (auto& p : players_)
      EXPECT_EQ(p->others.size(), p->othersRead)
          << p->nick << " got "
          << ::testing::PrintToString(
                 Msgs(p->others.begin() + static_cast<long>(p->othersRead), p->others.end()));
  }

  // Frames of p from the next one unread on, until pred holds for one; that one is returned.
  std::optional<TFrame> WaitFrame(TPlayer& p, const std::function<bool(const TFrame&)>& pred,
                                  int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
      Pump(5);
      while (p.framesRead < p.frames.size()) {
        const TFrame& f = p.frames[p.framesRead++];
        if (pred(f)) return f;
      }
    }
    return std::nullopt;
  }
  TFrame NextFrame(TPlayer& p) {
    const auto f = WaitFrame(p, [](const TFrame&) { return true; });
    EXPECT_TRUE(f.has_value()) << p.nick << " gets no ticks";
    return f.value_or(TFrame{});
  }

  // A tick that began after everything sent so far was handled.
  TFrame LatestFrame(TPlayer& p) {
    Pump(100);
    p.framesRead = p.frames.size();
    return NextFrame(p);
  }

  // A join into slot n as the joiner sees it, after whatever came before; returns the tank.
  TTankState ExpectJoinIntoSlot(TPlayer& p, int n) {
    const Msgs got = Others(p, 5);
    EXPECT_EQ(got.size(), 5u) << ::testing::PrintToString(got);
    TTankState t;
    if (got.size() != 5u) return t;
    std::string_view payload = std::string_view(got[0]).substr(4);
    EXPECT_TRUE(StartsWith(got[0], "tnk:" + std::to_string(n) + "|")) << got[0];
    Field(payload);
    Field(payload);
    t.x = Field(payload);
    t.y = Field(payload);
    EXPECT_TRUE(t.x % 8 == 0 && t.x >= 400 && t.x <= 1640) << got[0];
    EXPECT_TRUE(t.y % 8 == 0 && t.y >= 200 && t.y <= 1840) << got[0];
    EXPECT_EQ(got, (Msgs{MsgTnk(n, 1, t.x, t.y, 0, 0, 0, 15), MsgJog(n), MsgNik(n, p.nick),
                         MsgFot(n, p.nick), "mtl:"}));
    return t;
  }
  void ExpectTold(std::initializer_list<TPlayer*> who, const Msgs& expected) {
    for (TPlayer* p : who) EXPECT_EQ(Others(*p, expected.size()), expected) << p->nick;
  }

  TNetns netns_;
  bool inNetns_ = false;
  QTemporaryDir dir_;
  QProcess server_;
  std::vector<std::unique_ptr<TPlayer>> players_;
};

// Every change of ammunition between two ticks is a shot (-1) or crates (+15 each), and every
// crate that moved lay on a tank. A join (the slot taken, or a jump of more than one step to a
// new spawn point) starts the tank afresh with 15 and is left out.
void ExpectAmmoConsistent(const std::vector<TFrame>& frames) {
  for (std::size_t k = 1; k < frames.size(); ++k) {
    const TFrame& a = frames[k - 1];
    const TFrame& b = frames[k];
    int pickedUp = 0;
    bool joined = false;
    for (int n = 1; n <= 4; ++n) {
      const TTankState &ta = a.tank[n], &tb = b.tank[n];
      // A leave (present back to 0) keeps the record as it was, so only a join starts afresh.
      const bool jumped = std::abs(ta.x - tb.x) > 3 || std::abs(ta.y - tb.y) > 3;
      if (tb.present && (!ta.present || jumped)) {
        EXPECT_TRUE(tb.ammo >= 15 && tb.ammo % 15 == 0) << "tick " << k << " tank " << n;
        joined = true;
        continue;
      }
      int delta = b.tank[n].ammo - a.tank[n].ammo;
      for (const TBulletReport& r : b.bullets)
        if (r.life == 49 && r.index / 50 == n - 1) ++delta;  // fired since the last tick
      if (delta == 0) continue;
      EXPECT_TRUE(delta > 0 && delta % 15 == 0) << "tick " << k << " tank " << n << " ammo "
                                                << a.tank[n].ammo << " -> " << b.tank[n].ammo;
      pickedUp += delta / 15;
    }
    int moved = 0;
    for (int c = 0; c < 5; ++c) {
      const int ox = a.crates[2 * c], oy = a.crates[2 * c + 1];
      if (ox == b.crates[2 * c] && oy == b.crates[2 * c + 1]) continue;
      ++moved;
      bool underATank = false;
      for (int n = 1; n <= 4; ++n)
        underATank |= std::abs(ox - b.tank[n].x) < 13 && std::abs(oy - b.tank[n].y) < 23;
      EXPECT_TRUE(underATank) << "tick " << k << " crate " << c << " moved from nowhere";
    }
    if (joined) continue;  // crates it may have taken on its spawn point are not counted
    EXPECT_EQ(moved > 0, pickedUp > 0) << "tick " << k;
    EXPECT_LE(moved, pickedUp) << "tick " << k;
  }
}

TEST_F(GameScenario, JoinSteerFireHitQueuePromoteLeave) {
  TPlayer& ana = AddPlayer("ana", 2);
  TPlayer& bob = AddPlayer("bob", 3);

  // ---- ana finds the server and is registered into slot 1 ----
  ana.Send("srv:");
  const Msgs first = Others(ana, 1);
  ASSERT_EQ(first.size(), 1u) << "no answer from srvKV";
  if (inNetns_)
    EXPECT_EQ(first[0], "srv:127.0.0.1");
  else
    EXPECT_TRUE(StartsWith(first[0], "srv:")) << first[0];
  const std::string srvAnswer = first[0];
  ExpectJoinIntoSlot(ana, 1);

  // A new address hears where the server is and a "png:"; its answer joins, and the join tells
  // the names of the tanks in play.
  bob.Send("srv:");
  ExpectTold({&bob}, {srvAnswer});
  ExpectJoinIntoSlot(bob, 2);
  ExpectTold({&bob}, {"nik:1|ana", "fot:1|ana"});
  ExpectTold({&ana}, {"nik:2|bob", "fot:2|bob"});

  // A known nickname with another password: refused after the discovery answer.
  {
    TPlayer& thief = AddPlayer("ANA", 40);
    thief.password = "nope";
    thief.Send("srv:");
    ExpectTold({&thief}, {srvAnswer, "sys:Esse nick j\xE1 existe!", "off:"});
  }
  ExpectNoOthers();

  // ---- steering ----
  TFrame f = LatestFrame(ana);
  EXPECT_EQ(f.tank[1].present, 1);
  EXPECT_EQ(f.tank[2].present, 1);
  EXPECT_EQ(f.tank[3].present, 0);
  ana.Send("kdr:1");
  ASSERT_TRUE(WaitFrame(ana, [](const TFrame& x) { return x.tank[1].hull == 16; }));
  EXPECT_EQ(ana.frames[ana.framesRead - 1].tank[1].turret, 16);
  ana.Send("kes:1");
  ana.Send("kdr:2");  // another's tank: nothing
  ana.Send("ktr:1");
  f = WaitFrame(ana, [](const TFrame& x) {
        return x.tank[1].turret == 16 && x.tank[1].hull == 0;
      }).value_or(TFrame{});
  EXPECT_EQ(f.tank[1].turret, 16);
  EXPECT_EQ(f.tank[2].hull, 0);
  ana.Send("kte:1");
  ana.Send("kup:1");
  ana.Send("kup:1");  // still 1
  bob.Send("kup:2");
  f = WaitFrame(ana, [](const TFrame& x) {
        return x.tank[1].throttle == 1 && x.tank[2].throttle == 1;
      }).value_or(TFrame{});
  EXPECT_EQ(f.tank[1].turret, 0);
  // Both drive up the field at 3 a tick until the edge holds them at 200.
  const std::size_t movingFrom = ana.framesRead;
  ASSERT_TRUE(WaitFrame(
      ana, [](const TFrame& x) { return x.tank[1].y == 200 && x.tank[2].y == 200; }, 30000))
      << "the tanks never reached the top edge";
  for (std::size_t k = movingFrom; k < ana.framesRead; ++k)
    for (int n : {1, 2}) {
      const TTankState& a = ana.frames[k - 1].tank[n];
      const TTankState& b = ana.frames[k].tank[n];
      EXPECT_EQ(b.x, a.x) << k;
      EXPECT_EQ(b.y, std::max(a.y - 3, 200)) << k;
    }

  // ---- fire and hit: the target drives to the corner, the shooter waits within range ----
  f = ana.frames[ana.framesRead - 1];
  const int shooterSlot = f.tank[1].x <= f.tank[2].x ? 1 : 2;
  const int targetSlot = 3 - shooterSlot;
  TPlayer& shooter = shooterSlot == 1 ? ana : bob;
  TPlayer& target = targetSlot == 1 ? ana : bob;
  const std::string s = std::to_string(shooterSlot), t = std::to_string(targetSlot);
  for (int i = 0; i < 4; ++i) target.Send("kdr:" + t);  // hull and turret to 64: right
  shooter.Send("kdw:" + s);                             // stop
  if (f.tank[shooterSlot].x < 1250) {
    for (int i = 0; i < 4; ++i) shooter.Send("kdr:" + s);
    shooter.Send("kup:" + s);
    ASSERT_TRUE(WaitFrame(
        ana, [&](const TFrame& x) { return x.tank[shooterSlot].x >= 1250; }, 30000));
    shooter.Send("kdw:" + s);
  } else if (f.tank[shooterSlot].x > 1560) {
    for (int i = 0; i < 4; ++i) shooter.Send("kes:" + s);  // left
    shooter.Send("kup:" + s);
    ASSERT_TRUE(WaitFrame(ana, [&](const TFrame& x) { return x.tank[shooterSlot].x <= 1500; }));
    shooter.Send("kdw:" + s);
    for (int i = 0; i < 8; ++i) shooter.Send("ktr:" + s);  // turret round to 64
  } else {
    for (int i = 0; i < 4; ++i) shooter.Send("ktr:" + s);
  }
  f = WaitFrame(
          ana,
          [&](const TFrame& x) {
            return x.tank[targetSlot].x == 1648 && x.tank[shooterSlot].throttle == 0 &&
                   x.tank[shooterSlot].turret == 64 && x.bullets.empty();
          },
          30000)
          .value_or(TFrame{});
  const TTankState sh = f.tank[shooterSlot];
  ASSERT_EQ(sh.turret, 64);
  ASSERT_TRUE(sh.x >= 1206 && sh.x <= 1614) << sh.x;
  ASSERT_EQ(sh.y, 200);
  const int ammoBefore = sh.ammo;
  shooter.Send("ksp:" + s);
  const int index = 50 * (shooterSlot - 1);  // the tank's first record, five times its number
  f = WaitFrame(ana, [&](const TFrame& x) { return !x.bullets.empty(); }).value_or(TFrame{});
  ASSERT_EQ(f.bullets.size(), 1u);
  EXPECT_EQ(f.bullets[0].index, index);
  EXPECT_EQ(f.bullets[0].x, sh.x + 38 + 8);
  EXPECT_EQ(f.bullets[0].y, 200);
  EXPECT_EQ(f.bullets[0].life, 49);
  EXPECT_EQ(f.tank[shooterSlot].ammo, ammoBefore - 1);
  f = WaitFrame(ana, [&](const TFrame& x) {
        return !x.bullets.empty() && !x.bullets[0].hits.empty();
      }).value_or(TFrame{});
  ASSERT_EQ(f.bullets.size(), 1u) << "no hit";
  EXPECT_EQ(f.bullets[0].hits, std::vector<int>{targetSlot});
  EXPECT_EQ(f.bullets[0].life, 1);
  EXPECT_LT(std::abs(f.bullets[0].x - 1648), 13);
  const int hitX = f.bullets[0].x;
  f = NextFrame(ana);  // one more step, then it is over
  ASSERT_EQ(f.bullets.size(), 1u);
  EXPECT_EQ(f.bullets[0].x, hitX + 8);
  EXPECT_EQ(f.bullets[0].life, 0);
  EXPECT_TRUE(f.bullets[0].hits.empty());
  f = NextFrame(ana);
  EXPECT_TRUE(f.bullets.empty());
  EXPECT_EQ(f.tank[targetSlot].x, 1648);  // a hit moves nobody
  // bob saw the same battle
  ASSERT_TRUE(WaitFrame(bob, [&](const TFrame& x) {
    return !x.bullets.empty() && x.bullets[0].hits == std::vector<int>{targetSlot};
  }));

  // ---- the queue: two more tanks, then two waiters ----
  TPlayer& cid = AddPlayer("cid", 4);
  TPlayer& dan = AddPlayer("dan", 5);
  TPlayer& eva = AddPlayer("eva", 6);
  TPlayer& fil = AddPlayer("fil", 7);
  const Msgs pairs12 = {"nik:1|ana", "fot:1|ana", "nik:2|bob", "fot:2|bob"};
  cid.Send("srv:");
  ExpectTold({&cid}, {srvAnswer});
  ExpectJoinIntoSlot(cid, 3);
  ExpectTold({&cid}, pairs12);
  ExpectTold({&ana, &bob}, {"nik:3|cid", "fot:3|cid"});
  dan.Send("srv:");
  ExpectTold({&dan}, {srvAnswer});
  ExpectJoinIntoSlot(dan, 4);
  ExpectTold({&dan}, {pairs12[0], pairs12[1], pairs12[2], pairs12[3], "nik:3|cid", "fot:3|cid"});
  ExpectTold({&ana, &bob, &cid}, {"nik:4|dan", "fot:4|dan"});
  eva.Send("srv:");
  const Msgs discovery4 = {srvAnswer,   "nik:1|ana", "fot:1|ana", "nik:2|bob", "fot:2|bob",
                           "nik:3|cid", "fot:3|cid", "nik:4|dan", "fot:4|dan"};
  Msgs toEva = {srvAnswer, "fla:1"};
  toEva.insert(toEva.end(), discovery4.begin() + 1, discovery4.end());
  ExpectTold({&eva}, toEva);
  fil.Send("png:");  // any command joins
  // fil searched for nobody: with its place come the names of every tank in play.
  Msgs toFil = {"fla:2"};
  toFil.insert(toFil.end(), discovery4.begin() + 1, discovery4.end());
  ExpectTold({&fil}, toFil);
  ExpectNoOthers();

  // A waiting player's key command moves nothing.
  const int cidHull = LatestFrame(ana).tank[3].hull;
  fil.Send("kdr:3");
  cid.Send("ktr:3");
  f = WaitFrame(ana, [](const TFrame& x) { return x.tank[3].turret == 16; }).value_or(TFrame{});
  EXPECT_EQ(f.tank[3].hull, cidHull);

  // ---- bob leaves: eva, the head of the queue, gets slot 2; fil moves up ----
  bob.Send("off:");
  ExpectJoinIntoSlot(eva, 2);
  ExpectTold({&ana, &cid, &dan, &fil}, {"nik:2|eva", "fot:2|eva"});
  ExpectTold({&fil}, {"fla:1"});
  ExpectNoOthers();
  f = LatestFrame(ana);
  EXPECT_EQ(f.tank[2].present, 1);
  EXPECT_EQ(f.tank[2].hull, 0);
  Pump(200);
  const std::size_t bobFrames = bob.frames.size();
  Pump(300);
  EXPECT_EQ(bob.frames.size(), bobFrames) << "bob has left but still gets the ticks";

  // ---- the last waiter leaves: nobody is told ----
  fil.Send("off:");
  ExpectNoOthers();

  // ---- ana leaves with nobody waiting: slot 1 stays free, the next player takes it ----
  ana.Send("off:");
  f = WaitFrame(cid, [](const TFrame& x) { return x.tank[1].present == 0; }).value_or(TFrame{});
  EXPECT_EQ(f.tank[1].present, 0);
  EXPECT_EQ(f.tank[2].present, 1);
  ExpectNoOthers();
  TPlayer& gil = AddPlayer("gil", 8);
  gil.Send("srv:");
  ExpectTold({&gil}, {srvAnswer});
  ExpectJoinIntoSlot(gil, 1);
  ExpectTold({&gil},
             {"nik:2|eva", "fot:2|eva", "nik:3|cid", "fot:3|cid", "nik:4|dan", "fot:4|dan"});
  ExpectTold({&cid, &dan, &eva}, {"nik:1|gil", "fot:1|gil"});
  ExpectNoOthers();

  // Over the whole game: the ammunition only ever changed by shots and crates.
  ExpectAmmoConsistent(cid.frames);
  ExpectAmmoConsistent(ana.frames);
  EXPECT_GT(ana.frames.size(), 100u);
}

}  // namespace
}  // namespace kv
