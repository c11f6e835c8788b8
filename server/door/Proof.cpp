/*
 * Decides, per address, whether to send a challenge and whether a reply proves that address.
 * Challenge spends the sender's credit and a server-wide token. Answers accepts a reply within
 * answerMs that names the same nickname hash, and Prove records it. Proven holds for provenMs.
 */
#include "server/door/Proof.h"

#include <algorithm>
#include <functional>

namespace kv {

std::uint32_t TProof::NickHash(std::string_view upperNick) {
  // The hash is truncated to 32 bits, so different nicknames can match.
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(upperNick));
}

bool TProof::Proven(const std::string& ip, std::int64_t nowMs) {
  const std::int64_t* at = proven_.Find(ip, budgets.table);
  if (!at) return false;
  // A clock that went back keeps the proof; one that lapsed is forgotten.
  if (nowMs - *at < budgets.provenMs || nowMs < *at) return true;
  proven_.Erase(ip);
  return false;
}

void TProof::Prove(const std::string& ip, std::int64_t nowMs) {
  proven_.Put(ip, nowMs, budgets.table);
  pending_.Erase(ip);
}

bool TProof::Answers(const std::string& ip, std::string_view upperNick, std::int64_t nowMs) {
  const TPending* p = pending_.Find(ip, budgets.table);
  // A sentAt of -1 marks a pending entry with no challenge sent yet.
  if (!p || p->sentAt < 0 || p->nick != NickHash(upperNick)) return false;
  if (nowMs - p->sentAt > budgets.answerMs || nowMs < p->sentAt) return false;
  Prove(ip, nowMs);
  return true;
}

bool TProof::TakeChallenge(std::int64_t nowMs) {
  const int perSecond = std::max(budgets.challengesPerSecond, 1);
  // A negative token count fills to challengeBurst on the first call; a clock that went back
  // restarts refilling from now.
  if (tokens_ < 0 || nowMs < refilledAt_) {
    tokens_ = tokens_ < 0 ? budgets.challengeBurst : tokens_;
    refilledAt_ = nowMs;
  }
  const std::int64_t earned = (nowMs - refilledAt_) * perSecond / 1000;
  if (earned > 0) {
    tokens_ = static_cast<int>(std::min<std::int64_t>(budgets.challengeBurst, tokens_ + earned));
    // Only whole tokens are credited. At 10 per second, 250 ms earns 2 and moves refilledAt_ by
    // 200 ms, so the other 50 ms count toward the next token.
    refilledAt_ += earned * 1000 / perSecond;
  }
  if (tokens_ <= 0) return false;
  --tokens_;
  return true;
}

bool TProof::Challenge(const std::string& ip, std::string_view upperNick, std::size_t received,
                       std::size_t answer, std::int64_t nowMs) {
  TPending* p = pending_.Find(ip, budgets.table);
  // Credit lasts as long as an answer may come: a sender heard once in a while starts afresh.
  if (!p || nowMs - p->since > budgets.answerMs || nowMs < p->since)
    p = &pending_.Put(ip, TPending{0, -1, nowMs, 0}, budgets.table);
  // With ratio 3, receiving 100 bytes adds 300, capped at 6144. An answer of 200 then leaves 100.
  p->credit = std::min(p->credit + budgets.ratio * received, budgets.ratio * 2048);
  if (p->credit < answer || !TakeChallenge(nowMs)) return false;
  p->credit -= answer;
  p->sentAt = nowMs;
  p->nick = NickHash(upperNick);
  return true;
}

}  // namespace kv
