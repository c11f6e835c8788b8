// The client's share of one 40 ms server tick: four "tnk:", forty "tro:", one "bls:" and the
// closing "mtl", handled by TClient in display mode 2 (so "mtl" draws nothing and the figure is
// the message handling alone).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "client/view/Client.h"
#include "protocol/wire/Wire.h"

namespace {

class TNullPort : public kv::TClientPort {
 public:
  void SendDatagram(const std::string&, std::string_view) override { ++sent; }
  void ReportError(const std::string&) override { ++errors; }
  void UiChanged() override {}
  void FramePresented() override { ++frames; }
  void Quit() override {}
  long long sent = 0, errors = 0, frames = 0;
};

std::vector<std::string> OneTick(int t) {
  std::vector<std::string> tick;
  for (int n = 1; n <= 4; ++n)
    tick.push_back(kv::MsgTnk(n, 1, 400 + 8 * n + t % 7, 200 + 16 * n, 1, 16 * n, 32 * n, 15 + n));
  for (int b = 0; b < 40; ++b)
    tick.push_back(kv::MsgTro(5 * b, 500 + b + t % 3, 300 + 2 * b, 50 - b));
  tick.push_back(kv::MsgBls({408, 200, 1640, 1840, 800, 1016, 1200, 600, 432, 1504}));
  tick.push_back(kv::MsgMtl());
  return tick;
}

void BM_ClientTick(benchmark::State& state) {
  TNullPort port;
  kv::TPictures pictures;  // nothing is drawn in mode 2
  kv::TClient client(port, pictures, "/nonexistent/", "192.168.0.17", 1);
  client.ChangeMode();  // mode 2
  const std::vector<std::string> ticks[2] = {OneTick(0), OneTick(1)};
  int t = 0;
  for (auto _ : state) {
    for (const std::string& d : ticks[t & 1]) client.Datagram(d, "192.168.0.10");
    ++t;
    benchmark::DoNotOptimize(client.World());
  }
  if (port.errors != 0 || port.frames != 0 || client.World().tankViews[4].ammo != 19)
    state.SkipWithError("the tick was not handled as expected");
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(ticks[0].size()));
}
BENCHMARK(BM_ClientTick);

}  // namespace
