#pragma once
// The game server's logic, free of widgets and sockets: the window forwards each event here
// (a datagram, a tick of Timer1 or Timer2, start and close) and everything leaves through the
// small TServerPort interface, so that tests drive it with a recording port.
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Admission.h"
#include "Battle.h"
#include "EventLog.h"
#include "PasswordHash.h"
#include "Registry.h"
#include "Wire.h"
#include "Worker.h"

namespace kv {

struct TRegistrySave;

class TServerPort {
 public:
  virtual ~TServerPort() = default;
  // One datagram to host at the client port.
  virtual void SendDatagram(const std::string& host, std::string_view bytes) = 0;
  // One handler's error: reported, never blocking; the server goes on.
  virtual void ReportError(const std::string& text) = 0;
  // A line for the operator's log, not an error (stderr unless a port says otherwise).
  virtual void Note(const std::string& line);
};

class TServer {
 public:
  // exeDir ends with '/'; the files "cadastro.txt" and "mapa.tbl" live there.
  TServer(TServerPort& port, std::string exeDir, std::uint32_t seed);

  // ---- events (each catches its own KvError and reports it) ----
  // Start-up in its order; false (with the error reported) when the registry could not be loaded.
  bool FormCreate();
  // Shutdown: "mapa.tbl" then "cadastro.txt" (the latter only when the load had succeeded).
  void FormDestroy();
  void UDP1DataReceived(std::string_view bytes, const std::string& fromIp);
  void Timer1Timer();
  void Timer2Timer();
  // One handler's error to the port, as one line.
  void ReportFailure(std::string_view text);

  // ---- registry ----
  void LoadRegistry();  // throws KvError
  void SaveRegistry();  // throws KvError; the old file stays when the write fails
  int CheckLogin(std::string_view nick, std::string_view password);
  int RegisterPlayer(std::string_view nick, std::string_view password, const std::string& address);
  bool SendToIp(const std::string& address, std::string_view message);
  void SendToOnline(std::string_view message);

  // ---- slots, queue and liveness ----
  void JoinPlayer(int row, std::string_view nick, const std::string& address);
  void LeavePlayer(int row);
  void PutInSlot(int row, int slot, std::string_view nick);
  void RenumberQueue(int number);

  // ---- tank model ----
  void SetStep(int n);
  void SpawnBullet(int n, int b);
  // One key command ("kdr", "ktr", "kes", "kte", "kup", "kdw", "ksp") on tank n (1..4).
  // False when code is not a key command.
  bool ApplyKey(std::string_view code, int n);
  // x = 400 + 8 * Random(156), then y = 200 + 8 * Random(206).
  void RandomGridPosition(std::int32_t& x, std::int32_t& y);
  int Random(int k);  // uniform 0..k-1

  // ---- slow work off the tick's thread (LogIn.cpp) ----
  // One datagram after the waiting test. resumed: its log-in waited for slow work and its
  // discovery answer already went out.
  void HandleDatagram(std::string_view bytes, const std::string& fromIp, bool resumed);
  // The log-in step without slow work on this thread: the row to go on with, or 0 when the
  // datagram ends here (refused, dropped, or held until a worker's answer brings it back).
  int LogIn(const TEnvelope& env, const std::string& fromIp, std::string_view bytes);
  // RegisterPlayer with the Senha field already made; saves through RequestSave.
  int RegisterHashed(std::string_view nick, std::string field, const std::string& address);
  // Saves now, or in the background (coalesced) when a saver is set.
  void RequestSave();
  // A datagram the socket dropped (oversize): counted with the others.
  void OversizeDropped(const std::string& ip = {}) {
    admission.CountDrop();
    events.DatagramDropped(ip);
  }
  std::uint64_t DroppedDatagrams() const { return admission.Dropped(); }
  std::int64_t NowMs() const;
  void Resume(const std::string& ip, bool dropHeld);
  void StartSave();
  // A finished save: plain passwords it hashed go into the grid, and the operator hears of it.
  void FinishSave(const TRegistrySave& save);

  TWorker* checker = nullptr;  // password checks and hashing; null: at once, on this thread
  TWorker* saver = nullptr;    // "cadastro.txt"; null: each save is written at once
  TPwCost pwCost;
  TCredentialRecord credentials;
  TAdmission admission;
  TEventLog events;                       // the operator's console (through port.Note)
  std::function<std::int64_t()> clockMs;  // milliseconds; null: the steady clock
  bool saveRunning = false;
  bool saveWanted = false;

  // ---- state ----
  TRegistry Cad;
  int onlineCount = 0;
  int pingPhase = 0;
  std::array<TTank, kSlots + 1> tanks{};  // [1..4]; [0] unused
  std::array<TBullet, kBullets> bullets{};
  std::array<TCrate, kCrates> crates{};
  std::vector<std::uint8_t> mapTable = std::vector<std::uint8_t>(65536, 0);
  std::string exeDir;
  std::string ownAddress;
  bool registryLoaded = false;
  bool mapLoaded = false;  // false: an existing "mapa.tbl" could not be read; never written over

  TServerPort& port;
  std::mt19937 rng;

  std::string RegistryPath() const { return exeDir + "cadastro.txt"; }
  std::string MapTablePath() const { return exeDir + "mapa.tbl"; }
};

}  // namespace kv
