#pragma once
// The game server's conductor. The window forwards each event here under its own name (a
// datagram, a tick of Timer1 or Timer2, start and close); the rooms do the work, and this is the
// only place where they meet:
//
//   TRegistryStore  the registry and "cadastro.txt"      TLogIn    log-in, registration, admission
//   TSeating        slots, the line, liveness            TBattle   tanks, bullets, crates, the tick
//   TMapTable       "mapa.tbl"
//
// Everything leaves through the TServerPort, so tests drive it with a recording port.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Battle.h"
#include "Bots.h"
#include "EventLog.h"
#include "Liveness.h"
#include "LogIn.h"
#include "MapTable.h"
#include "Outbox.h"
#include "PasswordHash.h"
#include "Registry.h"
#include "RegistryStore.h"
#include "Seating.h"
#include "ServerPort.h"
#include "Worker.h"

namespace kv {

struct TServerSetup {
  std::string exeDir;  // ends with '/'; "cadastro.txt" and "mapa.tbl" live there
  std::uint32_t seed = 0;
  std::string ownAddress;  // the answer to a discovery
  // Password checks and hashing, and the registry's saves; null: done at once on this thread.
  TWorker* checker = nullptr;
  TWorker* saver = nullptr;
  std::function<std::int64_t()> clockMs;  // milliseconds; null: the steady clock
  TPwCost pwCost;
  int bots = 0;  // computer-driven tanks kept in the slots no person holds (0..4)
  int botLevel = kDefaultBotLevel;
  std::size_t maxOnline = 512;  // players online at once (srvKV --max-online N)
};

class TServer {
 public:
  TServer(TServerPort& port, TServerSetup setup);
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

  // ---- events (each reports its own errors and goes on) ----
  // Start-up in its order; false (with the error reported) when the registry could not be loaded.
  bool FormCreate();
  // Shutdown: checks still out are forgotten, then "mapa.tbl" and "cadastro.txt" are written
  // (the latter only when the load had succeeded). Datagrams are no longer handled.
  void FormDestroy();
  void UDP1DataReceived(std::string_view bytes, const std::string& fromIp);
  void Timer1Timer();
  void Timer2Timer();
  // A datagram the socket dropped (oversize): counted with the others.
  void OversizeDropped(const std::string& ip = {}) {
    logIn_.Admission().CountDrop();
    events_.DatagramDropped(ip);
  }
  std::uint64_t DroppedDatagrams() { return logIn_.Admission().Dropped(); }

  // ---- the rooms, for the window and for tests ----
  TRegistry& Cad() { return cad_; }
  TBattle& Battle() { return battle_; }
  TSeating& Seating() { return seating_; }
  TLogIn& LogIn() { return logIn_; }
  TRegistryStore& Store() { return store_; }
  TMapTable& MapTable() { return map_; }
  TBots& Bots() { return bots_; }
  TOutbox& Outbox() { return out_; }
  TEventLog& Events() { return events_; }

 private:
  void HandleDatagram(std::string_view bytes, const std::string& fromIp, bool resumed);

  TServerPort& port_;
  std::string ownAddress_;
  TInlineWorker inline_;
  TEventLog events_;  // the operator's console (through the port's Note)
  TRegistry cad_;
  TOutbox out_;
  TBattle battle_;
  TSeating seating_;
  TRegistryStore store_;
  TLogIn logIn_;
  TMapTable map_;
  std::string exeDir_;
  TBots bots_;
  int notedBots_ = 0;               // the count of computer-driven tanks the operator was last told
  std::vector<std::string> frame_;  // the tick's messages, reused
  TLiveness liveness_;
  std::vector<int> toPing_, toDrop_;
  bool closed_ = false;
};

}  // namespace kv
