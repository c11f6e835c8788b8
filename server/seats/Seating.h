#pragma once
// Who plays and who waits: the holders of tank slots 1..4, the waiting line (game numbers 5 and
// up, 5 the head) kept in the registry's Jg column, the two-minute liveness cycle, and the quick
// one that drops a session silent for ten seconds (Liveness.h).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/Outbox.h"
#include "server/battle/Battle.h"
#include "server/log/EventLog.h"
#include "server/registry/Registry.h"
#include "server/seats/Liveness.h"
#include "server/seats/SeatsFile.h"

namespace kv {

// The player in a slot, as the slot knows it.
struct TSeat {
  int row = 0;       // registry row of the holder; 0: none yet
  std::string nick;  // as typed at the join
  std::string ip;
  int points = 0;
  bool bot = false;        // a computer-driven tank: no row, no address
  bool reclaimed = false;  // the holder took back the tank she had before a restart
};

class TSeating {
 public:
  TSeating(TRegistry& cad, TBattle& battle, TOutbox& out, TEventLog& events)
      : cad_(cad), battle_(battle), out_(out), events_(events) {}

  // Called once a slot n has a new holder and its join has been announced (after the joiner's
  // "mtl:"; at once for a computer-driven tank).
  std::function<void(int n)> onSeated;

  // Start-up: no holders, the ping cycle from its start.
  void Reset();

  // Up to count computer-driven tanks (0..4) keep the slots that no person holds.
  void SetBotTarget(int count) { botTarget_ = count; }
  int BotTarget() const { return botTarget_; }
  // Computer-driven tanks into free slots while fewer than the target play and nobody waits.
  void FillBots();
  // Computer-driven tanks beyond the target leave their slots, the highest slot first.
  void TrimBots();
  int BotsInPlay() const;
  // The slots of the computer-driven tanks in play: bit n for slot n.
  unsigned BotSlots() const;

  // A logged-in row that is not in the game: the lowest empty slot, or a place in the line.
  void JoinPlayer(int row, std::string_view nick, const std::string& address);
  // The row leaves the game (and goes offline): its slot goes to the head of the line.
  void LeavePlayer(int row);
  // Seats row in slot n with a fresh tank (or the one kept for it) and tells everybody.
  void PutInSlot(int row, int n, std::string_view nick, const TSavedTank* kept = nullptr);
  // Everybody behind game number v moves up one place.
  void RenumberQueue(int v);
  // Timer2: pings every online row, and a minute later drops those that did not answer.
  void PingCycle();
  // The rows go offline as silent: waiters leave the line, and the tanks of silent holders go to
  // the head of the line.
  void DropSilent(const std::vector<int>& rows);
  // A datagram of row's session came (its log-in held).
  void Heard(int row, std::int64_t nowMs) { liveness_.Heard(row, nowMs); }
  // Timer1: "png:" to sessions silent for a few seconds; those silent for ten are dropped
  // (true when any was).
  bool CheckSilence(std::int64_t nowMs);

  // ---- seats kept across a restart (SeatsFile.h) ----
  // Until untilMs each saved tank and place in the line waits for its holder: her log-in (by
  // nickname, in any letter case) takes the tank back where it stood, or her place, in the
  // saved order (newcomers queue behind every kept place); nobody else is given them.
  void Hold(const TSavedSeats& seats, std::int64_t untilMs);
  // Once untilMs has come: the kept places that nobody took back close up, and the kept tanks
  // go to the line's head or to computer-driven tanks, as any freed slot does. True when the
  // hold ended in this call.
  bool EndHoldIfDue(std::int64_t nowMs);
  bool Holding() const { return holding_; }
  // Whether slot n is kept for its holder.
  bool Kept(int n) const { return heldTanks_[n].has_value(); }
  // Who holds which tank (people only) and the line from its head, the kept ones included.
  void Save(TSavedSeats& seats) const;

  const TSeat& Seat(int n) const { return seats_[n]; }
  // The holder of slot n plays from address from now on (a take-over).
  void MoveSeat(int n, const std::string& address) { seats_[n].ip = address; }
  int PingPhase() const { return pingPhase_; }

 private:
  int QueueHead() const;
  int NextQueueNumber() const;
  bool Promote(int n);
  void FreeSilentSlots();
  void CloseQueueRanks(const std::vector<int>& dropped);
  void PutBotInSlot(int n);
  // A log-in of row during the hold: its kept tank or place, if it has one (true then).
  bool TakeBack(int row, std::string_view nick, const std::string& address);
  // The kept places above v move up one.
  void RenumberKept(int v);

  // A place in the line kept for its holder: the game number it has now.
  struct TKeptPlace {
    std::string nick, upper;
    int number = 0;
  };

  TRegistry& cad_;
  TBattle& battle_;
  TOutbox& out_;
  TEventLog& events_;
  std::array<TSeat, kSlots + 1> seats_{};  // [1..4]
  int pingPhase_ = 0;
  int botTarget_ = 0;
  TLiveness liveness_;
  bool holding_ = false;
  std::int64_t holdUntilMs_ = 0;
  std::array<std::optional<TSavedTank>, kSlots + 1> heldTanks_{};  // [1..4]
  std::vector<TKeptPlace> heldPlaces_;                             // by number
  std::vector<int> toPing_, toDrop_;                               // reused by CheckSilence
};

}  // namespace kv
