// What the computer-driven tanks cost a tick.
//   BM_TickWithBots/bots/level   the whole tick (decisions, step, messages to one online player)
//                                with four tanks in play: bots of them computer-driven, the rest
//                                standing as idle players' tanks
//   BM_BotDecisions/level        the decisions of four computer-driven tanks alone, timed by
//                                hand around TBots::Drive while the battle ticks on untimed
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "server/Server.h"
#include "server/battle/Bots.h"

namespace {

class TCountingPort : public kv::TServerPort {
 public:
  void SendDatagram(const std::string&, std::string_view) override { ++datagrams; }
  void ReportError(const std::string&) override {}
  void Note(const std::string&) override {}
  long long datagrams = 0;
};

kv::TServerSetup BenchSetup(int bots, int level) {
  kv::TServerSetup setup;
  setup.exeDir = "/nonexistent/";
  setup.seed = 7;
  setup.bots = bots;
  setup.botLevel = level;
  return setup;
}

// One online player watching; `bots` computer-driven tanks and idle tanks in the other slots.
void SetUp(kv::TRooms& s, int bots) {
  const int row = s.cad.AppendRow();
  const char* cells[] = {">", "ana", "pw", "10.0.0.1", "0", "300", "300", "15", "0"};
  for (int c = 0; c < kv::TRegistry::kColumns; ++c) s.cad.SetCell(c, row, cells[c]);
  s.battle.Start();
  s.seating.Reset();
  s.seating.FillBots();
  for (int n = 1; n <= kv::kSlots; ++n) {
    if (s.battle.Present(n)) continue;
    s.battle.Seat(n);
    s.battle.Occupy(n);
  }
  if (s.seating.BotsInPlay() != bots) std::abort();
}

void BM_TickWithBots(benchmark::State& state) {
  const int bots = static_cast<int>(state.range(0));
  TCountingPort port;
  kv::TRooms rooms(BenchSetup(bots, static_cast<int>(state.range(1))));
  kv::TServer s(port, rooms);
  SetUp(rooms, bots);
  long ticks = 0;
  for (auto _ : state) {
    s.Timer1Timer();
    ++ticks;
  }
  state.counters["datagrams/tick"] =
      benchmark::Counter(static_cast<double>(port.datagrams) / static_cast<double>(ticks));
}
BENCHMARK(BM_TickWithBots)
    ->Args({0, 2})
    ->Args({4, 1})
    ->Args({4, 2})
    ->Args({4, 3})
    ->Unit(benchmark::kMicrosecond);

void BM_BotDecisions(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  kv::TBattle battle(7);
  battle.Start();
  for (int n = 1; n <= kv::kSlots; ++n) {
    battle.Seat(n);
    battle.Occupy(n);
  }
  kv::TBots bots(level, 11);
  std::vector<std::string> frame;
  const unsigned all = 0b11110;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bots.Drive(battle, all);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    battle.Tick(frame);
    // A tank shot to pieces plays on here: only the decisions are measured.
  }
}
BENCHMARK(BM_BotDecisions)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
