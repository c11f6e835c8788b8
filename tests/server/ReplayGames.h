#pragma once
// Short games played on a recording server, the same every time: a fixed seed, the test's steady
// and wall clocks (40 ms a tick), players who log in, drive and shoot from a fixed script, and
// computer-driven tanks. What each player was sent is kept tick by tick, to compare with the
// file. The golden replays under tests/data/replays are these games
// (KV_WRITE_GOLDEN_REPLAYS=<folder> kvtest_server --gtest_filter='ReplayGolden.*' writes them).
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "protocol/wire/Wire.h"
#include "server/Server.h"
#include "server/base/Text.h"
#include "tests/server/ProvenServer.h"
#include "tests/server/RecordingPort.h"

namespace kv::test {

struct TReplayGame {
  const char* name;
  int matchHits;  // 0: endless play
  int matchRounds;
  int bots;
  int people;  // 0..3, logging in one after the other
  int ticks;
};

inline const std::vector<TReplayGame>& ReplayGames() {
  static const std::vector<TReplayGame> games{
      // Two people and a computer-driven tank; bob leaves half way and comes back.
      {"duel", 0, 3, 1, 2, 900},
      // Matches of 2 rounds to 2 hits among three computer-driven tanks and a person: rounds won,
      // tanks placed anew, a match won and a new one begun.
      {"match", 2, 2, 3, 1, 1000},
  };
  return games;
}

class TReplayTable {
 public:
  explicit TReplayTable(const TReplayGame& game, bool record = true) : game_(game) {
    dir = tmp.path().toStdString() + "/";
    TServerSetup setup;
    setup.exeDir = dir;
    setup.seed = 20261215u;
    setup.ownAddress = "192.168.0.10";
    setup.pwCost = TPwCost{1, 8192};
    setup.clockMs = [this] { return steadyMs; };
    setup.matchHits = game.matchHits;
    setup.matchRounds = game.matchRounds;
    setup.bots = game.bots;
    setup.botLevel = 3;
    setup.name = "golden";
    setup.record = record;
    rooms = std::make_unique<TRooms>(setup);
    rooms->events.clockMs = [this] { return wallMs; };
    server = std::make_unique<TProvenServer>(port, *rooms);
  }

  // Plays the whole game; sent[t] is what the first player's address got in tick t (empty
  // before it joined).
  void Play() {
    server->FormCreate();
    for (int t = 0; t < game_.ticks; ++t) {
      Script(t);
      port.sent.clear();
      server->Timer1Timer();
      std::string got;
      for (const TSent& s : port.sent)
        if (s.host == Ip(0)) got += s.bytes + "\n";
      sent.push_back(got);
      steadyMs += 40;
      wallMs += 40;
    }
  }
  void Close() { server->FormDestroy(); }

  // The replay files in the folder, oldest name first.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir + "replays", ec))
      files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }

  static std::string Ip(int p) { return "10.0.0." + std::to_string(p + 1); }
  static std::string Nick(int p) {
    static const char* nicks[] = {"ana", "bob", "cid"};
    return nicks[p];
  }

  QTemporaryDir tmp;
  std::string dir;
  std::int64_t steadyMs = 5000;
  std::int64_t wallMs = 1'765'000'000'000;
  TRecordingPort port;
  std::unique_ptr<TRooms> rooms;
  std::unique_ptr<TProvenServer> server;
  std::vector<std::string> sent;

 private:
  void Send(int p, const std::string& command) {
    server->UDP1DataReceived(BuildEnvelope(Nick(p), "pw" + Nick(p), command), Ip(p));
  }
  int Slot(int p) const {
    const int row = rooms->cad.FindNick(UpperAscii(Nick(p)));
    return row > 0 ? rooms->cad.Jg(row) : 0;
  }
  // The players' moves: each joins at its own tick, then drives and fires from a fixed
  // generator of its own.
  void Script(int t) {
    for (int p = 0; p < game_.people; ++p) {
      const int joinAt = 3 + 20 * p;
      if (t == joinAt) Send(p, "srv:");
      if (t == joinAt + 1) Send(p, "frm:");
      // bob leaves for a while, and comes back.
      if (p == 1 && t == game_.ticks / 2) Send(p, "off:");
      if (p == 1 && t == game_.ticks / 2 + 40) Send(p, "srv:");
      const int n = Slot(p);
      if (t <= joinAt + 1 || n < 1 || n > kSlots) continue;
      state_[p] = state_[p] * 1103515245u + 12345u + static_cast<unsigned>(p);
      const unsigned r = (state_[p] >> 16) % 16;
      static const char* keys[] = {"kdr", "kes", "kup", "kdw", "ktr", "kte", "ksp", "ksp"};
      if (r < 8) Send(p, std::string(keys[r]) + ":" + std::to_string(n));
    }
  }

  TReplayGame game_;
  unsigned state_[3] = {1, 2, 3};
};

}  // namespace kv::test
