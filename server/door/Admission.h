#pragma once
// What a sender may cost the server. Checking a password that this process has not verified yet,
// or hashing a new one, takes tens of milliseconds on a worker thread; meanwhile that sender's
// later datagrams wait here, in arrival order, and every other sender goes on. Budgets bound
// what one sender, and all of them together, can make the server do or hold; a datagram beyond
// them is dropped and counted.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kv {

struct TBudgets {
  // Slow checks (an unverified password or a registration) a sender may start per second. A
  // player needs one per log-in; later datagrams hit the record of verified credentials.
  int slowPerSecond = 3;
  // Discoveries answered per sender per second: one "srv" brings up to nine datagrams back.
  int discoveriesPerSecond = 4;
  // Datagrams that may wait behind one sender's slow check, and behind all of them.
  std::size_t queuePerSender = 64;
  std::size_t queueTotal = 4096;
  // Slow checks out at once, all senders together: bounds the wait of an honest log-in.
  std::size_t slowTotal = 16;
  // Of those, checks of a known nickname's password from an address other than the row's own
  // may hold at most this many, so that guesses from any number of addresses never take the
  // slots of registrations and of players at their usual address; per nickname, one such check
  // is out at a time and at most knownPerNickPerSecond start a second.
  std::size_t knownTotal = 8;
  int knownPerNickPerSecond = 2;
  // Registrations out at once: the rest stays for players who already have a row.
  std::size_t newTotal = 12;
  // Senders known at once (each one waiting, or with a budget in use).
  std::size_t senders = 4096;
  // New registrations: one a second on average, up to a burst of this many (a LAN party that
  // signs up at once still gets in). Every registered player who stays online costs the tick.
  int registrationBurst = 30;
  int registrationIntervalMs = 1000;
  // Players online at once; a log-in beyond them is refused with "sys:Servidor cheio".
  std::size_t maxOnline = 512;
  // Refusals ("sys:" then "off:") per address per second, and all of them together: a refused
  // client asks again at a person's pace, and nobody makes the server answer faster.
  int refusalsPerSecond = 3;
  int refusalsTotalPerSecond = 32;
};

// What a slow check is for: a known nickname from the address its row last logged in from, a
// new nickname's registration, or a known nickname from any other address.
enum class TSlowKind : std::uint8_t { Usual, New, Known };

class TAdmission {
 public:
  // A prepared registration: the hash of upperPassword, made for upperNick.
  struct TPrepared {
    std::string upperNick, upperPassword, field;
  };
  struct TSender {
    bool waiting = false;           // a slow check of its is out
    std::string held;               // the datagram that waits for that check
    std::deque<std::string> queue;  // later datagrams, in arrival order
    TPrepared prepared;             // the result of a registration's hashing, until used
    bool hasPrepared = false;
    std::int64_t slowWindow = 0, discoveryWindow = 0, refusalWindow = 0;  // start (ms) of the
    int slowCount = 0, discoveryCount = 0, refusalCount = 0;              // current second
    TSlowKind kind = TSlowKind::Usual;  // of the check that is out
    std::string nick;                   // upper-cased, for a Known one
  };

  TBudgets budgets;

  // The sender's state, or nullptr when nothing of it is kept.
  TSender* Find(const std::string& ip);
  // Whether ip has a slow check out: then its datagrams must queue.
  bool Waiting(const std::string& ip);
  // Queues a copy of bytes behind ip's slow check; false (and counted) when a budget says no.
  bool Enqueue(const std::string& ip, std::string_view bytes);
  // Takes one discovery answer from ip's budget; false (and counted) when it is spent.
  bool TakeDiscovery(const std::string& ip, std::int64_t nowMs);
  // Takes one refusal from ip's budget and the common one; false (and counted) when one is spent.
  bool TakeRefusal(const std::string& ip, std::int64_t nowMs);
  // Takes one slow check from ip's budget and the common one (and, by kind, from the share of
  // registrations or of known nicknames and from upperNick's own) and marks ip waiting with
  // bytes held; false (and counted) when a budget is spent.
  bool StartSlow(const std::string& ip, std::string_view bytes, std::int64_t nowMs,
                 TSlowKind kind = TSlowKind::Usual, std::string_view upperNick = {});
  // Takes one new registration of upperNick for ip from the common budget; false (and counted)
  // when it is spent, or when what is left is kept for senders who come first by the turns.
  bool TakeRegistration(std::int64_t nowMs, const std::string& ip = {},
                        std::string_view upperNick = {});
  // Holds bytes for ip (a sender with nothing out) until FinishSlow, as a slow check would, but
  // from no budget: the work is already granted, only its end is awaited. False when ip is not
  // known here or already waits.
  bool Hold(const std::string& ip, std::string_view bytes);
  // The slow check of ip came back: ip no longer waits; returns the held datagram.
  std::string FinishSlow(const std::string& ip);
  // The oldest queued datagram of ip, when ip is not waiting; false when there is none.
  bool PopQueued(const std::string& ip, std::string& bytes);

  std::uint64_t Dropped() const { return dropped_; }
  // Counts a datagram dropped for another reason (oversize).
  void CountDrop() { ++dropped_; }
  std::size_t SlowOut() const { return slowOut_; }
  std::size_t Queued() const { return queued_; }
  std::size_t Senders() const { return senders_.size(); }

 private:
  TSender* Obtain(const std::string& ip, std::int64_t nowMs);
  void Prune(std::int64_t nowMs);
  static bool Take(std::int64_t& window, int& count, int perSecond, std::int64_t nowMs);

  struct TNickTurns {
    int out = 0;
    std::int64_t window = 0;
    int count = 0;
  };

  // The registration budget is shared by turns, not by speed. A sender that asks for many
  // nicknames, or was given a row of late, lets the others go first: while one of them still
  // asks (its client repeats every few seconds), what the bucket holds is kept for it. A
  // newcomer asking for one nickname thus gets the next token whatever a crowd of flooding
  // addresses sends meanwhile.
  struct TRegistrant {
    std::int64_t lastAsk = 0, lastGrant = 0;
    bool asked = false, granted = false;
    std::uint32_t nicks[2] = {0, 0};  // the first two nicknames of this streak (hashes)
    int nickCount = 0;
  };
  static constexpr std::int64_t kStillAskingMs = 4000;
  static constexpr std::int64_t kGrantRemembered = 10 * 60 * 1000;
  TRegistrant* Registrant(const std::string& ip, std::int64_t nowMs);
  int TurnClass(const TRegistrant& r, std::int64_t nowMs) const;
  bool StillAsking(const TRegistrant& r, std::int64_t nowMs) const {
    return r.asked && nowMs - r.lastAsk < kStillAskingMs && nowMs >= r.lastAsk;
  }

  std::unordered_map<std::string, TSender> senders_;
  std::unordered_map<std::string, TRegistrant> registrants_;
  std::unordered_map<std::string, TNickTurns> nicks_;  // known nicknames with checks of late
  std::size_t knownOut_ = 0, newOut_ = 0;
  std::uint64_t dropped_ = 0;
  std::size_t slowOut_ = 0;
  std::size_t queued_ = 0;
  std::int64_t lastPrune_ = 0;
  std::int64_t refusalWindow_ = 0;  // the refusals of the whole server in the current second
  int refusalCount_ = 0;
  // The registration bucket: whole tokens, and when the next one comes.
  int registrationTokens_ = -1;  // -1: full, not yet used
  std::int64_t registrationRefill_ = 0;
};

}  // namespace kv
