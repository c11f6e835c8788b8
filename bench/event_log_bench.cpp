// What the operator's console costs the thread that runs the tick: an event that gets its line,
// and one that a flood pushes past the budget and only counts (the datagram drops of a flood,
// from many senders or from one).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "server/log/EventLog.h"

namespace {

std::vector<std::string> Senders(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i)
    out.push_back("10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) +
                  "." + std::to_string(i % 256));
  return out;
}

// A join with its line written (to a sink that keeps nothing), the clock moving a second a time
// so that every call is within the budget.
void BM_LineWritten(benchmark::State& state) {
  kv::TEventLog log;
  std::int64_t now = 1'797'192'000'000;
  std::size_t bytes = 0;
  log.write = [&](const std::string& line) { bytes += line.size(); };
  log.clockMs = [&] { return now += 1000; };
  for (auto _ : state) log.Joined("player01", 2, "192.168.0.37");
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_LineWritten);

// A flood's drops within one second: counted, each sender remembered until the cap.
void BM_DropCounted(benchmark::State& state) {
  const std::vector<std::string> senders = Senders(static_cast<int>(state.range(0)));
  kv::TEventLog log;
  std::int64_t now = 1'797'192'000'000;
  std::size_t lines = 0;
  log.write = [&](const std::string&) { ++lines; };
  log.clockMs = [&] { return now; };
  std::size_t i = 0;
  for (auto _ : state) {
    log.DatagramDropped(senders[i]);
    if (++i == senders.size()) i = 0;
  }
  now += 1000;
  log.Flush();
  benchmark::DoNotOptimize(lines);
}
BENCHMARK(BM_DropCounted)->Arg(1)->Arg(41)->Arg(100000);

// Refusals past the budget of five a second: counted like the drops.
void BM_RefusalCounted(benchmark::State& state) {
  kv::TEventLog log;
  std::int64_t now = 1'797'192'000'000;
  log.write = [](const std::string&) {};
  log.clockMs = [&] { return now; };
  for (auto _ : state) log.Refused("player01", "192.168.0.40", "wrong password");
}
BENCHMARK(BM_RefusalCounted);

}  // namespace
