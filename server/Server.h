#pragma once
// The game server's conductor. The host forwards each event here under its own name (a
// datagram, a tick of Timer1 or Timer2, start and close); the rooms do the work, and this is the
// only place where they meet:
//
//   TRegistryStore  the registry and "cadastro.txt"    TLogIn     log-in, registration, admission
//   TSeating        slots, the line, liveness          TBattle    tanks, bullets, crates, the tick
//   TBots           the computer-driven tanks          TMapTable  "mapa.tbl"
//   TEventLog       the operator's console             TOutbox    one address, or every online row
//   TScore          points, hits, rounds               TLobby     the probe's answer, the chat
//   TBans           "bans.txt"                          TProof     addresses that answer
//   TSeatsFile      "lugares.txt": who held which tank and place, kept across a restart
//
// Everything leaves through the TServerPort, so tests drive it with a recording port; they build
// the rooms themselves (TRooms) when a test needs a scene that no datagram could set.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/wire/Clock.h"
#include "server/Lobby.h"
#include "server/Outbox.h"
#include "server/ServerPort.h"
#include "server/base/Worker.h"
#include "server/battle/Battle.h"
#include "server/battle/Bots.h"
#include "server/battle/Score.h"
#include "server/door/Bans.h"
#include "server/door/LogIn.h"
#include "server/door/PasswordHash.h"
#include "server/door/Proof.h"
#include "server/log/EventLog.h"
#include "server/record/Recorder.h"
#include "server/registry/MapTable.h"
#include "server/registry/Registry.h"
#include "server/registry/RegistryStore.h"
#include "server/seats/Seating.h"

namespace kv {

struct TServerSetup {
  std::string exeDir;  // ends with '/'; "cadastro.txt" and "mapa.tbl" live there
  std::uint32_t seed = 0;
  std::string ownAddress;  // the answer to a discovery
  // Password checks and hashing, and the registry's saves; null: done at once on this thread.
  TWorker* checker = nullptr;
  TWorker* saver = nullptr;
  // Flushes each registration's line to "cadastro.txt.journal" before its answer; null: done at
  // once on this thread.
  TWorker* journal = nullptr;
  TClock clockMs;  // for the log-in's budgets, the rounds and the saves of points; null: steady
  TPwCost pwCost;
  int bots = 0;  // computer-driven tanks kept in the slots no person holds (0..4)
  int botLevel = kDefaultBotLevel;
  std::size_t maxOnline = 512;  // players online at once (srvKV --max-online N)
  int matchHits = 0;            // hits that win a round (srvKV --match N); 0: endless play
  int matchRounds = kDefaultMatchRounds;  // rounds that win a match (srvKV --rounds K)
  std::string name;  // the answer to a probe (srvKV --name TEXT); empty: host name
  // The games recorded into exeDir + "replays/" (srvKV records unless --no-record), the folder
  // kept within replaysMaxBytes (0: no limit), written on the recorder worker (null: at once).
  bool record = false;
  std::uint64_t replaysMaxBytes = 500ull << 20;
  TWorker* recorder = nullptr;
};

// Career points reach "cadastro.txt" at most this long after they changed.
constexpr std::int64_t kPointsSaveDelayMs = 30000;
// "lugares.txt" is written this often while what it holds changes (and at shutdown): a crash
// loses at most the moves of these last seconds.
constexpr std::int64_t kSeatsSaveMs = 5000;
// After a start, each tank and place in the line that "lugares.txt" held waits this long for
// its holder.
constexpr std::int64_t kSeatHoldMs = 30000;

// The rooms of one server, each wired to those it works with. A server builds its own; a test or
// a benchmark builds them, sets its scene in them, and hands them to the server it drives. What
// they send goes out through the port of that server (nowhere while none drives them).
class TRooms {
 public:
  explicit TRooms(TServerSetup setup);
  TRooms(const TRooms&) = delete;
  TRooms& operator=(const TRooms&) = delete;

 private:
  class TRelay final : public TServerPort {
   public:
    void SendDatagram(const std::string& host, std::string_view bytes) override {
      if (to) to->SendDatagram(host, bytes);
    }
    void SendToEach(const std::vector<std::string_view>& hosts,
                    const std::vector<std::string>& messages) override {
      if (to) to->SendToEach(hosts, messages);
    }
    void ReportError(const std::string& text) override {
      if (to) to->ReportError(text);
    }
    void Note(const std::string& line) override {
      if (to) to->Note(line);
    }
    TServerPort* to = nullptr;
  };
  friend class TServer;

  TRelay relay_;  // first: every room below speaks through it
  TInlineWorker inline_;
  TLogIn::THandle dispatch_;  // the driving server's dispatcher

 public:
  const std::string exeDir;      // ends with '/'; "cadastro.txt" and "mapa.tbl" live there
  const std::string ownAddress;  // the answer to a discovery
  TEventLog events;              // the operator's console (through the port's Note)
  TRegistry cad;
  TOutbox out;
  TBattle battle;
  TSeating seating;
  TRegistryStore store;
  TSeatsFile seatsFile;
  TLogIn logIn;
  TProof proof;
  TMapTable map;
  TBans bans;
  TBots bots;
  TScore score;
  TLobby lobby;
  TRecorder recorder;
  const TClock clockMs;  // null: the steady clock
};

class TServer {
 public:
  // A server over rooms of its own, built from setup.
  TServer(TServerPort& port, TServerSetup setup);
  // A server over rooms built elsewhere, which outlive it.
  TServer(TServerPort& port, TRooms& rooms);
  ~TServer();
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
    r_.logIn.Admission().CountDrop();
    r_.events.DatagramDropped(ip);
  }
  std::uint64_t DroppedDatagrams() const { return r_.logIn.Admission().Dropped(); }

  // ---- the operator's commands (srvKV ctl, the window's menu); each writes its console line ----
  // The online player nick (any letter case) gets the reason kSysKicked then
  // "off:" and leaves the game as on its own "off:". False when nick is not online.
  bool Kick(std::string_view nick);
  // Refuses nick's log-ins from now on, for minutes (0: for good), and signs it off when
  // online ("sys:Acesso bloqueado", then "off:").
  // Throws KvError when "bans.txt" cannot be written (the ban then holds until the server stops).
  void Ban(std::string_view nick, int minutes);
  // False when nick was not banned.
  bool Unban(std::string_view nick);
  std::vector<TBan> BanList();
  // The computer-driven tanks from now on: count (0..4) kept in play, at level (1..3).
  void SetBots(int count);
  void SetBotLevel(int level);
  // "sys:text" to every online player.
  void Say(std::string_view text);
  // "cadastro.txt" written now, in the background as after a registration.
  void SaveSoon();
  // The last seconds of play into a replay file of their own: done(path, "") or done("", error),
  // later, on this thread.
  // Returns the name the file is meant to have, or empty when nothing is recorded.
  std::string SaveReplay(
      int seconds, std::function<void(const std::string& path, const std::string& error)> done);
  // The same for the operator: the console tells when the file is written, or why not.
  std::string SaveReplay(int seconds);
  // The console line of an operator's command.
  void NoteCommand(std::string_view command, std::string_view answer) {
    r_.events.Command(command, answer);
  }
  // Milliseconds since 1970, from the event log's clock.
  std::int64_t WallMs() const;

  int BotLevel() const { return r_.bots.Level(); }
  bool Recording() const { return r_.recorder.On(); }
  bool RegistryLoaded() const { return r_.store.Loaded(); }
  std::size_t MaxOnline() const { return r_.logIn.Admission().budgets.maxOnline; }

  // ---- what the rooms show, read-only (the window's grid and counts) ----
  const TRegistry& Cad() const { return r_.cad; }
  const TBattle& Battle() const { return r_.battle; }
  const TSeating& Seating() const { return r_.seating; }
  // The grid follows the registry's changes through these; empty ones: nobody follows.
  struct TRegistryWatch {
    std::function<void(int row, int col)> cellChanged;
    std::function<void(int row)> rowAppended;
    std::function<void()> reset;
  };
  void WatchRegistry(TRegistryWatch watch);
  const TScore& Score() const { return r_.score; }
  // Whether the last write of "cadastro.txt" at shutdown failed (the old file stays).
  bool FinalSaveFailed() const { return r_.store.FinalSaveFailed(); }

 private:
  void HandleDatagram(std::string_view bytes, const std::string& fromIp, bool resumed);
  std::int64_t NowMs() const;
  // Slot n has a new holder: its figures start, and everybody hears of them.
  void Seated(int n);
  // Start-up: the seats of the last run, kept for their holders (never without a registry).
  void LoadSeats();
  // The seats as they stand now, in the file's text.
  std::string SeatsNow() const;
  // The pause after a won round is over: every tank in play is placed anew. Returns their slots.
  unsigned StartRound();
  // The tick's "pts:" (and in a match: the new round's "mst:" and "msc:", a won round's "rnd:"
  // and "msc:", a won match's "mch:") before its "mtl"; a person's new points into the registry.
  void TellScore(unsigned changed, bool newRound);
  std::string Pts(int n) const;
  std::string Msc(int n) const;
  std::string Mst() const;
  // "msc:" of every held slot, in slot order, into messages.
  void AddMatchFigures(std::vector<std::string>& messages) const;
  // The match's standing for the console.
  std::string MatchLine() const;
  // The online player nick gets reason (a "sys:" text) then "off:" and leaves the game. False
  // when nick is not online.
  bool SignOff(std::string_view nick, std::string_view reason);
  // A banned nickname's datagram: a log-in gets "sys:Acesso bloqueado" then "off:". True when
  // the datagram goes no further.
  bool RefuseBanned(const TEnvelope& env, const std::string& fromIp);
  // Whether the datagram (of size bytes) goes on to the log-in: its address has shown that it
  // receives what is sent to it (an online player is there, it answered a "png:" of late, or
  // this datagram is that answer). Otherwise the address gets a challenge within its budgets:
  // "png:" (after the discovery answer "srv:", for a discovery), and nothing more.
  bool AddressProven(const TEnvelope& env, std::size_t size, const std::string& fromIp);
  // Whether a player is online at ip; whether env's nickname is, there.
  bool SessionAt(const std::string& ip) const;
  bool OwnSessionAt(const TEnvelope& env, const std::string& ip) const;

  // ---- the lobby (ServerLobby.cpp) ----
  // The answer to a probe, within the sender's budget of discovery answers.
  void AnswerProbe(const std::string& fromIp);
  // A chat line of row's player to every online player, within that player's rate.
  void Chat(int row, std::string_view text);
  // The chat line message of row's player to every online player whose share of lines allows.
  void RelayChat(int row, const std::string& message, std::int64_t now);
  // "nik:" and "fot:" of every held slot but ownSlot, in slot order, to ip.
  void TellOtherSeats(const std::string& ip, int ownSlot);
  // "pts:" of every held slot, in slot order, to ip; in a match then "mst:" and every held
  // slot's "msc:".
  void TellFigures(const std::string& ip);
  // Row, seated or waiting at oldIp, logged in from newIp: newIp gets the join's messages (the
  // other slots' names unless the discovery answer just told them), oldIp "off:".
  void TakeOver(int row, const std::string& oldIp, const std::string& newIp, bool answered);
  // Tells ip the row's place in the game as a join does: its tank or its place in the line.
  void TellPlace(int row, const std::string& ip, bool answered);
  // A discovery answer went to ip: the seats as they are now.
  void NoteDiscovery(const std::string& ip);
  // After a log-in step: whether ip's discovery answer told it every seat as it is now. Forgets
  // that answer unless ip's log-in waits for the checker.
  bool KnowsSeats(const std::string& ip);

  std::unique_ptr<TRooms> own_;
  TRooms& r_;
  TServerPort& port_;
  std::int64_t pointsChangedAt_ = -1;  // the oldest change of Pontos not yet saved; -1: none
  std::int64_t seatsSavedAt_ = 0;      // the last periodic look at "lugares.txt"
  bool seatsRead_ = false;             // FormCreate read it: from then on it is kept
  // The rounds each slot had won before the restart, for its holder when she takes it back.
  std::array<int, kSlots + 1> keptRoundsWon_{};
  int notedBots_ = 0;               // the count of computer-driven tanks the operator was last told
  std::vector<std::string> frame_;  // the tick's messages, reused
  bool closed_ = false;
  // Slots that got a new holder are counted; seatStamp_[n] is the count when slot n got its own.
  std::uint64_t seatings_ = 0;
  std::array<std::uint64_t, kSlots + 1> seatStamp_{};
  // The count at the discovery answer of each sender whose log-in step is not over yet.
  std::unordered_map<std::string, std::uint64_t> toldSeats_;
};

}  // namespace kv
