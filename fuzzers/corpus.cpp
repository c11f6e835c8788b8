// Writes the seed corpora of the fuzz targets from the message builders: every message of both
// directions on its own, and short games, in the event layout of FuzzInput.h; and a short
// replay file, whole and cut short.
//   fuzz_corpus <folder>   writes <folder>/fuzz_wire, <folder>/fuzz_server, <folder>/fuzz_client,
//                          <folder>/fuzz_replay
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzzers/FuzzInput.h"
#include "protocol/wire/Wire.h"
#include "replay/ReplayFile.h"

namespace {

namespace fs = std::filesystem;
using namespace kv;
using namespace kv::fuzz;

using TNamed = std::vector<std::pair<std::string, std::string>>;

const char kNick[] = "ana";
const char kPword[] = "segredo";

TNamed ClientCommands() {
  TNamed out;
  for (const char* cmd :
       {"srv:", "png:", "off:", "kdr:1", "ktr:1", "kes:1", "kte:1", "kup:1", "kdw:1", "ksp:1"})
    out.emplace_back(std::string(cmd, 3), BuildEnvelope(kNick, kPword, cmd));
  return out;
}

TNamed ServerMessages() {
  return {
      {"srv", MsgSrv("127.0.0.2")},
      {"nik", MsgNik(1, "ana")},
      {"fot", MsgFot(1, "ana")},
      {"sys", std::string(kSysNickTaken)},
      {"sys2", std::string(kSysBadChars)},
      {"off", MsgOff()},
      {"png", MsgPng()},
      {"fla", MsgFla(1)},
      {"jog", MsgJog(1)},
      {"tnk", MsgTnk(2, 1, 912, 1040, 0, 32, 48, 12)},
      {"tro", MsgTro(55, 930, 1002, 47)},
      {"sng", MsgSng(2)},
      {"bls", MsgBls({408, 200, 1640, 1840, 800, 1016, 1200, 600, 432, 1504})},
      {"mtl", MsgMtl()},
      {"mtlj", MsgMtlJoin()},
      {"pts", MsgPts(2, 17, 3, 1)},
      {"rnd", MsgRnd(2, "ana")},
      {"mch", MsgMch(2, "ana")},
      {"mst", MsgMst(2, 5, 3)},
      {"msc", MsgMsc(2, 1, 7, 4, 7)},
  };
}

void Write(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
}

// Four players join (the fourth into the queue after a fifth), play a few ticks, one leaves,
// the liveness cycle runs once and the server restarts.
std::string ServerGame() {
  std::string g;
  const char* nicks[] = {"ana", "bob", "cid", "dan", "eva"};
  for (int i = 0; i < 5; ++i) PutDatagram(g, i % 4, BuildEnvelope(nicks[i], "pw", "srv:"));
  PutDatagram(g, 0, BuildEnvelope("ana", "segredo", "kup:1"));
  PutDatagram(g, 1, BuildEnvelope("bob", "pw", "ksp:2"));
  PutDatagram(g, 1, BuildEnvelope("BOB", "PW", "kdr:2"));
  for (int i = 0; i < 4; ++i) PutTimer1(g);
  PutDatagram(g, 2, BuildEnvelope("cid", "pw", "off:"));
  PutTimer2(g);
  PutDatagram(g, 3, BuildEnvelope("dan", "pw", "png:"));
  PutTimer2(g);
  PutTimer1(g);
  PutOther(g, 0);
  PutDatagram(g, 0, BuildEnvelope("ana", "segredo", "kes:1"));
  PutTimer1(g);
  return g;
}

// A client finds the server, takes slot 2 and watches two ticks with bullets and a hit.
std::string ClientGame() {
  std::string g;
  PutOther(g, 0);  // enter
  PutDatagram(g, 0, MsgSrv("127.0.0.2"));
  PutDatagram(g, 0, MsgTnk(2, 1, 912, 1040, 0, 0, 0, 15));
  PutDatagram(g, 0, MsgJog(2));
  for (int n = 1; n <= 2; ++n) {
    PutDatagram(g, 0, MsgNik(n, n == 1 ? "bob" : "ana"));
    PutDatagram(g, 0, MsgFot(n, n == 1 ? "bad" : "ana"));
  }
  PutDatagram(g, 0, MsgMtlJoin());
  for (int tick = 0; tick < 2; ++tick) {
    for (int n = 1; n <= 4; ++n)
      PutDatagram(g, 0, MsgTnk(n, n <= 2, 400 + 100 * n, 1848, 1, 16 * n, 32, 15 - tick));
    PutDatagram(g, 0, MsgSng(1));
    PutDatagram(g, 0, MsgTro(55, 500 + 20 * tick, 1800, 1 + tick));
    PutDatagram(g, 0, MsgTro(195, -20, 3000, 50));
    PutDatagram(g, 0, MsgBls({408, 200, 1640, 1840, 800, 1016, 1200, 600, 432, 1504}));
    PutDatagram(g, 0, MsgMtl());
  }
  PutOther(g, 3 + 3);      // Right
  PutOther(g, 3 + 6 + 3);  // Ctrl+Right
  PutOther(g, 3);          // Space
  PutOther(g, 1);          // display mode 2
  PutTimer1(g);
  PutOther(g, 2);  // radar off
  PutTimer1(g);
  PutDatagram(g, 0, MsgPng());
  PutDatagram(g, 0, std::string(kSysNickTaken));
  PutDatagram(g, 0, MsgOff());
  return g;
}

// A short replay of a match: two keyframes with their ticks (keys, a seat, a tank taken back, a
// hit), the second in the pause after a won round, whole and cut short.
std::pair<std::string, std::string> Replays(const fs::path& scratch) {
  using namespace kv::replay;
  THeader h;
  h.serverName = "arena";
  h.battleSeed = 7;
  h.matchHits = 2;
  h.matchRounds = 3;
  h.present = {true, false, false, true};
  h.seats[0] = {false, "ana", 3, 0, 0};
  h.seats[3] = {true, "[robo] 4", 0, 0, 0};
  const std::string path = (scratch / "replay.kvr").string();
  fs::remove(path);
  std::string cut;
  {
    TReplayWriter w(path, h, 3);
    for (std::uint32_t k = 0; k < 2; ++k) {
      TKeyframe key;
      key.tick = 3 * k;
      key.tanks[0] = {1, 912, 1040, 1, 0, -3, 15, 5, 0, 0};
      key.seats[0] = h.seats[0];
      key.generator = {7, k};
      key.match[0] = {static_cast<std::int32_t>(k), 2, 1, 2};
      if (k == 1) key.round = {1, 80, 2, 0, 0};
      std::vector<TTickRecord> ticks;
      for (std::uint32_t t = key.tick; t < key.tick + 3; ++t) {
        TTickRecord r{t, 40 * t, {}, {}};
        r.inputs.push_back({TInputKind::key, 1, "kup", "", false, 0, 0});
        if (t == 1) {
          r.inputs.push_back({TInputKind::seat, 2, "", "", false, 0, 0});
          r.inputs.push_back({TInputKind::occupy, 2, "", "", false, 0, 0});
          r.inputs.push_back({TInputKind::takeSlot, 2, "", "bob", false, 9, 1});
        }
        if (t == 2)
          r.inputs.push_back({TInputKind::seatAt, 3, "", "", false, 0, 0, 808, 640, 15, 64, 0});
        for (int n = 1; n <= 4; ++n)
          r.messages += MsgTnk(n, n == 1, 912, 1040 - 3 * static_cast<int>(t), 1, 0, 0, 15) + "\n";
        if (t == 4) r.messages += MsgSng(1) + "\n" + MsgTro(55, 912, 1040, 1) + "\n";
        r.messages += MsgBls({408, 200, 1640, 1840, 800, 1016, 1200, 600, 432, 1504}) + "\n";
        r.messages += MsgMtl() + "\n";
        ticks.push_back(std::move(r));
      }
      w.Append(key, ticks);
      if (k == 0) {
        std::ifstream in(path, std::ios::binary);
        cut.assign(std::istreambuf_iterator<char>(in), {});
      }
    }
  }
  std::ifstream in(path, std::ios::binary);
  std::string whole((std::istreambuf_iterator<char>(in)), {});
  fs::remove(path);
  return {whole, cut};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_corpus <corpus folder>\n");
    return 2;
  }
  const fs::path root = argv[1];
  const TNamed commands = ClientCommands();
  const TNamed messages = ServerMessages();

  for (const auto& [name, bytes] : commands) Write(root / "fuzz_wire", "env-" + name, bytes);
  for (const auto& [name, bytes] : messages) Write(root / "fuzz_wire", "msg-" + name, bytes);

  // The server: each command after a discovery, then a tick; each server message as a stray.
  for (const auto& [name, bytes] : commands) {
    std::string in;
    PutDatagram(in, 0, BuildEnvelope(kNick, kPword, "srv:"));
    PutDatagram(in, 0, bytes);
    PutTimer1(in);
    Write(root / "fuzz_server", "env-" + name, in);
  }
  for (const auto& [name, bytes] : messages) {
    std::string in;
    PutDatagram(in, 1, bytes);
    Write(root / "fuzz_server", "msg-" + name, in);
  }
  Write(root / "fuzz_server", "game", ServerGame());
  // Hand-edited registries: short and long lines, lone CR and LF, a score that is no number.
  {
    std::string in;
    PutFile(in,
            ",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n,ana,segredo\r,bob,pw,1.2.3.4,x1,0,0,15,3,,,,\n,"
            "cid,pw,,0,,,,");
    PutDatagram(in, 0, BuildEnvelope("bob", "PW", "srv:"));
    PutDatagram(in, 1, BuildEnvelope("ana", "segredo", "kup:1"));
    PutDatagram(in, 2, BuildEnvelope("cid", "pw", "off:"));
    PutTimer1(in);
    Write(root / "fuzz_server", "file", in);
  }

  // The client: each message once it knows the server and holds slot 1; each envelope as a stray.
  for (const auto& [name, bytes] : messages) {
    std::string in;
    PutOther(in, 0);
    PutDatagram(in, 0, MsgSrv("127.0.0.2"));
    PutDatagram(in, 0, MsgJog(1));
    PutDatagram(in, 0, bytes);
    PutDatagram(in, 0, MsgMtl());
    Write(root / "fuzz_client", "msg-" + name, in);
  }
  for (const auto& [name, bytes] : commands) {
    std::string in;
    PutDatagram(in, 0, bytes);
    Write(root / "fuzz_client", "env-" + name, in);
  }
  Write(root / "fuzz_client", "game", ClientGame());

  const auto [whole, cut] = Replays(fs::temp_directory_path());
  Write(root / "fuzz_replay", "whole", whole);
  Write(root / "fuzz_replay", "cut", cut);
  return 0;
}
