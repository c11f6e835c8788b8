// The server's dispatcher, registry, slots and battle driven by a run of datagrams from four
// loopback senders, ticks of both timers, restarts and restarts on a registry file of the input's
// making (layout in FuzzInput.h), on a fresh server and registry file each run.
//
// Beyond what the sanitizers catch it checks, after every event, that the server only ever
// sends whole datagrams to addresses that have written to it, keeps the tanks in play on the
// field, and at the end that the registry it saves loads back with the same cells.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzzers/FuzzInput.h"
#include "protocol/wire/Wire.h"
#include "server/Server.h"
#include "server/door/PasswordHash.h"

namespace {

namespace fs = std::filesystem;
using kv::fuzz::TEvent;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_server: %s\n", what);
    std::abort();
  }
}

const char* const kSenders[4] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};

// Two known players, so that wrong passwords and log-ins of known rows are one mutation away.
const char kRegistry[] =
    ",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n"
    ",ana,segredo,127.0.0.2,0,912,1040,15,2,\r\n"
    ",Bob,X,127.0.0.3,0,300,300,15,0,\r\n";

struct TPort : kv::TServerPort {
  std::set<std::string> heard;  // senders so far
  void SendDatagram(const std::string& host, std::string_view bytes) override {
    Check(heard.count(host) == 1, "a datagram to an address that never wrote to the server");
    Check(!bytes.empty() && bytes.size() <= kv::kMaxDatagram, "a datagram of no or too many bytes");
  }
  void ReportError(const std::string& text) override { Check(!text.empty(), "an empty error"); }
};

std::string dir;

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The server's own clock, moved by the ticks alone, so that a run replays the same.
std::int64_t nowMs = 0;

// The cheapest password hash and the clock above: a run registers many players, and at the cost
// of real passwords the target would crawl.
kv::TServerSetup Setup(std::uint32_t seed) {
  kv::TServerSetup setup;
  setup.exeDir = dir;
  setup.seed = seed;
  setup.pwCost = kv::TPwCost{1, 8192};
  setup.clockMs = [] { return nowMs; };
  return setup;
}

void CheckTanks(kv::TServer& s) {
  for (int n = 1; n <= kv::kSlots; ++n) {
    const kv::TTank& t = s.Battle().Tank(n);
    if (!t.present) continue;
    Check(t.x >= kv::kMinX && t.x <= kv::kMaxX && t.y >= kv::kMinY && t.y <= kv::kMaxY,
          "a tank in play left the field");
    Check(t.throttle >= -1 && t.throttle <= 1, "throttle out of -1..1");
  }
}

// What the server saved, loaded by a second server, has every saved cell as the first one has it.
void CheckSavedRegistry(kv::TRooms& s) {
  try {
    s.store.SaveNow();
  } catch (const kv::KvError&) {
    return;  // reported as an error; the old file stays
  }
  TPort port;
  kv::TRooms again(Setup(2));
  kv::TServer againServer(port, again);
  again.store.Load();
  Check(again.cad.RowCount() == s.cad.RowCount(),
        "the saved registry loads with another row count");
  for (int row = 0; row < s.cad.RowCount(); ++row)
    for (int col = kv::colNick; col <= kv::colMc; ++col)
      if (col != kv::colSenha)  // may be stored in another form than it is kept
        Check(again.cad.Cell(col, row) == s.cad.Cell(col, row),
              "a cell of the saved registry loads back changed");
}

}  // namespace

// A run allocates and frees the 64 KiB table and the pictures afresh; with the default quarantine
// of freed memory each run touches new pages and page faults set the pace. A smaller one still
// catches a use after free within the run.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dir = kv::fuzz::MakeTempDir("kvfuzz-server");
  std::atexit([] { fs::remove_all(dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteFile(dir + "cadastro.txt", kRegistry);
  WriteFile(dir + "mapa.tbl", std::string(65536, '\0'));
  nowMs = 1000000;
  TPort port;
  std::optional<kv::TRooms> rooms;
  std::optional<kv::TServer> server;
  bool loaded = false;
  auto start = [&](std::uint32_t seed) {
    server.reset();
    rooms.emplace(Setup(seed));
    server.emplace(port, *rooms);
    loaded = server->FormCreate();
  };
  start(1);
  CheckTanks(*server);

  kv::fuzz::TEventReader reader(data, size);
  TEvent ev;
  for (int events = 0; events < 512 && reader.Next(ev); ++events) {
    switch (ev.kind) {
      case kv::fuzz::evTimer1:
        nowMs += 40;
        server->Timer1Timer();
        break;
      case kv::fuzz::evTimer2:
        nowMs += 60000;
        server->Timer2Timer();
        break;
      case kv::fuzz::evOther:  // the window closes and the server starts again on its files
        server->FormDestroy();
        start(1 + events);
        break;
      case kv::fuzz::evFile:  // a hand-edited "cadastro.txt", then a restart on it
        server->FormDestroy();
        WriteFile(dir + "cadastro.txt", ev.bytes);
        start(1 + events);
        break;
      case kv::fuzz::evDatagram:
        port.heard.insert(kSenders[ev.arg]);
        // Two senders have answered a "png:" (their log-ins go on), two have not.
        if (ev.arg < 2) rooms->proof.Prove(kSenders[ev.arg], nowMs);
        server->UDP1DataReceived(ev.bytes, kSenders[ev.arg]);
        break;
    }
    CheckTanks(*server);
  }
  if (loaded) CheckSavedRegistry(*rooms);
  return 0;
}
