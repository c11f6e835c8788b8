// What the operator reads about a match: the round and who leads it, on the window's status line
// and in the answer of "srvKV ctl status", as hits land and rounds are won.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "server/host/ControlCommands.h"
#include "server/window/RegistryWindow.h"
#include "tests/server/BattleFixture.h"

namespace kv::test {
namespace {

// ana (42 career points) in tank 1 and bob in tank 2, far apart and stopped, under a window over a
// host whose own timer plays the ticks; the clock of the rounds is the test's.
class MatchStatus : public ::testing::Test {
 protected:
  void Make(int matchHits) {
    ASSERT_TRUE(dir_.isValid());
    TServerSetup setup;
    setup.exeDir = dir_.path().toStdString() + "/";
    setup.seed = 7u;
    setup.ownAddress = "127.0.0.1";
    setup.matchHits = matchHits;
    setup.clockMs = [this] { return nowMs_; };
    rooms_ = std::make_unique<TRooms>(std::move(setup));
    host_ = std::make_unique<srv::TServerHost>(*rooms_);
    form_ = std::make_unique<srv::TForm1>(*host_);
    host_->FormCreate();
    Seat("ana", "127.0.0.2", "42");
    Seat("bob", "127.0.0.3", "0");
    SetScene(rooms_->battle, [](TField& f) {
      f.tanks[1].x = 600, f.tanks[1].y = 600, f.tanks[1].throttle = 0;
      f.tanks[2].x = 1400, f.tanks[2].y = 1400, f.tanks[2].throttle = 0;
    });
  }
  void Seat(const std::string& nick, const std::string& ip, const std::string& points) {
    TRegistry& cad = rooms_->cad;
    const int row = cad.AppendRow();
    const TRegistry::TRow cells{">", nick, "pw", ip, points, "300", "300", "15", "0"};
    for (int c = 0; c < TRegistry::kColumns; ++c)
      cad.SetCell(c, row, cells[static_cast<std::size_t>(c)]);
    rooms_->seating.JoinPlayer(row, nick, ip);
  }
  // A bullet of slot from's, one step short of slot to's tank: the next tick lands it.
  void Hit(int from, int to) {
    SetScene(rooms_->battle, [&](TField& f) {
      f.bullets[static_cast<std::size_t>((from - 1) * 10 + shots_++ % 10)] =
          TBullet{f.tanks[to].x, f.tanks[to].y - 8, 0, 8, 30};
    });
  }
  // Lets the window's timer play until done() holds (the status line is refreshed once a second).
  static void PlayUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  QString Counts() const { return form_->findChild<QLabel*>("counts")->text(); }
  std::string CtlStatus() { return srv::RunControlCommand(form_->Server(), {"status"}).text; }

  QTemporaryDir dir_;
  std::int64_t nowMs_ = 1000000;
  int shots_ = 0;
  std::unique_ptr<TRooms> rooms_;
  std::unique_ptr<srv::TServerHost> host_;
  std::unique_ptr<srv::TForm1> form_;
};

const QString kWho = "Online: 2   Nos tanques: 2   Na fila: 0   Datagramas descartados: 0";

TEST_F(MatchStatus, TheRoundAndItsLeaderAsHitsLand) {
  Make(2);
  const struct {
    int from, to;             // a hit first, when from is not 0
    std::int64_t laterMs;     // then the clock moves on
    QString round;            // the status line's end
    std::string tanks, line;  // ctl status: its tank lines and its round line
  } steps[] = {
      {0, 0, 0,
       QString::fromUtf8("   Rodada 1 (até 2 acertos): nenhum acerto ainda · partida até 3 "
                         "rodadas: ana 0, bob 0"),
       "tank 1: \"ana\" from 127.0.0.2, 42 points\ntank 2: \"bob\" from 127.0.0.3, 0 points\n",
       "round 1 (to 2 hits): no hits yet; match to 3 rounds: \"ana\" 0, \"bob\" 0\n"},
      {1, 2, 0,
       QString::fromUtf8("   Rodada 1 (até 2 acertos): ana lidera com 1 acerto · partida até 3 "
                         "rodadas: ana 0, bob 0"),
       "tank 1: \"ana\" from 127.0.0.2, 43 points\ntank 2: \"bob\" from 127.0.0.3, 0 points\n",
       "round 1 (to 2 hits): \"ana\" leads with 1 hit; match to 3 rounds: \"ana\" 0, \"bob\" "
       "0\n"},
      {2, 1, 0,
       QString::fromUtf8("   Rodada 1 (até 2 acertos): ana lidera com 1 acerto · partida até 3 "
                         "rodadas: ana 0, bob 0"),
       "tank 1: \"ana\" from 127.0.0.2, 43 points\ntank 2: \"bob\" from 127.0.0.3, 1 point\n",
       "round 1 (to 2 hits): \"ana\" leads with 1 hit; match to 3 rounds: \"ana\" 0, \"bob\" "
       "0\n"},  // a tie: the lower slot
      {2, 1, 0,
       QString::fromUtf8("   Rodada 1 (até 2 acertos): vencida por bob com 2 acertos · partida "
                         "até 3 rodadas: bob 1, ana 0"),
       "tank 1: \"ana\" from 127.0.0.2, 43 points\ntank 2: \"bob\" from 127.0.0.3, 2 points\n",
       "round 1 (to 2 hits): won by \"bob\" with 2 hits, the next one soon; match to 3 rounds: "
       "\"bob\" 1, \"ana\" 0\n"},
      {0, 0, kRoundPauseMs,
       QString::fromUtf8("   Rodada 2 (até 2 acertos): nenhum acerto ainda · partida até 3 "
                         "rodadas: bob 1, ana 0"),
       "tank 1: \"ana\" from 127.0.0.2, 43 points\ntank 2: \"bob\" from 127.0.0.3, 2 points\n",
       "round 2 (to 2 hits): no hits yet; match to 3 rounds: \"bob\" 1, \"ana\" 0\n"},
  };
  for (const auto& step : steps) {
    const std::string shown = step.round.toStdString();
    if (step.from != 0) Hit(step.from, step.to);
    nowMs_ += step.laterMs;
    const auto shows = [&] {
      const std::string status = CtlStatus();
      return Counts() == kWho + step.round && status.starts_with(step.tanks) &&
             status.ends_with("level 2\n" + step.line);
    };
    PlayUntil(shows);
    EXPECT_EQ(Counts().toStdString(), (kWho + step.round).toStdString());
    const std::string status = CtlStatus();
    EXPECT_TRUE(status.starts_with(step.tanks)) << shown << "\n" << status;
    EXPECT_TRUE(status.ends_with("level 2\n" + step.line)) << shown << "\n" << status;
  }
}

TEST_F(MatchStatus, EndlessPlayHasNoRound) {
  Make(0);
  Hit(1, 2);
  PlayUntil([&] {
    return Counts() == kWho &&
           CtlStatus().starts_with("tank 1: \"ana\" from 127.0.0.2, 43 points\n");
  });
  EXPECT_EQ(Counts().toStdString(), kWho.toStdString());
  EXPECT_EQ(CtlStatus(),
            "tank 1: \"ana\" from 127.0.0.2, 43 points\ntank 2: \"bob\" from 127.0.0.3, 0 points\n"
            "tank 3: free\ntank 4: free\nline: nobody\nonline: 2\n"
            "computer-driven tanks: 0 in play, 0 wanted, level 2\nround: none, endless play\n");
}

}  // namespace
}  // namespace kv::test
