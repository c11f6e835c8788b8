#pragma once
// Which addresses have shown that they receive what the server sends them.
//
// A datagram's source address is only a claim: anyone can write another machine's address into
// it. Until an address has answered, the server sends it hardly more than it received from it:
// the discovery answer and one "png:" (never more than three times the bytes that came), and
// registers nothing for it and seats nobody there. Every client answers a "png:" at once with
// its nickname and password; that answer, from the address the "png:" went to, within a few
// seconds, proves the address, and the join goes ahead.
//
// The "png:" carries nothing, so the proof keeps a small table of the addresses it waits for
// (with a hash of the nickname that asked) and one of those that answered. Both are bounded: each
// is two generations of a hash table, the older dropped whole when the younger fills, and every
// entry also lapses with time. Challenges come from a budget of the whole server, so a flood of
// forged sources gets no more than that budget together, and can only push out another address's
// pending entry by filling the table faster than a client answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kv {

struct TProofBudgets {
  // Addresses kept per generation: at most twice this many pending, and as many proven.
  std::size_t table = 4096;
  // How long a "png:" waits for its answer, and how long an address stays proven without a new
  // proof (an online player's address needs none: she answers the liveness pings).
  std::int64_t answerMs = 5000;
  std::int64_t provenMs = 10 * 60 * 1000;
  // What an unproven address may get back, in bytes, for each byte it sent.
  std::size_t ratio = 3;
  // Challenges to unproven addresses, all together: per second, and the burst.
  int challengesPerSecond = 128;
  int challengeBurst = 256;
};

class TProof {
 public:
  TProofBudgets budgets;

  // Whether ip answered a challenge within the last provenMs.
  bool Proven(const std::string& ip, std::int64_t nowMs);
  // ip receives what is sent to it, from now on.
  void Prove(const std::string& ip, std::int64_t nowMs);
  // Whether a "png" from ip with upperNick answers the challenge ip was sent; if so, ip is proven.
  bool Answers(const std::string& ip, std::string_view upperNick, std::int64_t nowMs);
  // A datagram of received bytes came from the unproven ip: its credit grows by ratio times that.
  // True when answer bytes may go back (taken from ip's credit and the common budget): ip then
  // waits for the answer of upperNick. False (nothing taken) when either budget says no.
  bool Challenge(const std::string& ip, std::string_view upperNick, std::size_t received,
                 std::size_t answer, std::int64_t nowMs);

  std::size_t Pending() const { return pending_.Size(); }
  std::size_t ProvenCount() const { return proven_.Size(); }

 private:
  // A table of at most twice `limit` entries: when the younger generation is full, the older is
  // dropped whole and the younger takes its place. A hit in the older moves to the younger.
  template <class V>
  class TGenerations {
   public:
    V* Find(const std::string& key, std::size_t limit) {
      if (const auto it = young_.find(key); it != young_.end()) return &it->second;
      const auto it = old_.find(key);
      if (it == old_.end()) return nullptr;
      V value = it->second;
      old_.erase(it);
      return &Put(key, value, limit);
    }
    V& Put(const std::string& key, V value, std::size_t limit) {
      if (const auto it = young_.find(key); it != young_.end()) return it->second = value;
      if (young_.size() >= limit) {
        old_ = std::move(young_);
        young_ = {};
      }
      return young_[key] = value;
    }
    void Erase(const std::string& key) {
      young_.erase(key);
      old_.erase(key);
    }
    std::size_t Size() const { return young_.size() + old_.size(); }

   private:
    std::unordered_map<std::string, V> young_, old_;
  };

  struct TPending {
    std::uint32_t nick = 0;    // hash of the upper-cased nickname the challenge is for
    std::int64_t sentAt = -1;  // when the last challenge went; -1: none yet
    std::int64_t since = 0;    // when the credit began
    std::size_t credit = 0;    // bytes that may still go back
  };

  bool TakeChallenge(std::int64_t nowMs);
  static std::uint32_t NickHash(std::string_view upperNick);

  TGenerations<TPending> pending_;
  TGenerations<std::int64_t> proven_;  // when each address proved itself
  int tokens_ = -1;                    // -1: full, not yet used
  std::int64_t refilledAt_ = 0;
};

}  // namespace kv
