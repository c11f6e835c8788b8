/*
 * Keeps per-address state in three tables: senders_ holds rate windows, the datagram held during a
 * slow check and the datagrams queued behind it; registrants_ shares the registration bucket by
 * turns; nicks_ limits checks per nickname. A slow check starts with StartSlow, or with Hold,
 * which takes no budget. While Waiting is true, the caller queues that address's later datagrams
 * with Enqueue. After FinishSlow returns the held datagram, the caller drains the queue with
 * PopQueued. The counters slowOut_, knownOut_, newOut_ and queued_ rise and fall in these pairs,
 * so each successful StartSlow or Hold needs its FinishSlow.
 */
#include "server/door/Admission.h"

#include <algorithm>
#include <functional>

namespace kv {

TAdmission::TSender* TAdmission::Find(const std::string& ip) {
  const auto it = senders_.find(ip);
  return it == senders_.end() ? nullptr : &it->second;
}

bool TAdmission::Waiting(const std::string& ip) {
  if (senders_.empty()) return false;  // the steady stream of players costs one test
  const TSender* s = Find(ip);
  return s && s->waiting;
}

// The window is fixed, not sliding. It restarts when nothing was taken in it, when it is a second
// old, or when the clock went back. With perSecond 3, takes at 0, 100 and 200 ms succeed, one at
// 300 fails, and one at 1000 starts a new window and succeeds.
bool TAdmission::Take(std::int64_t& window, int& count, int perSecond, std::int64_t nowMs) {
  if (count == 0 || nowMs - window >= 1000 || nowMs < window) {
    window = nowMs;
    count = 0;
  }
  if (count >= perSecond) return false;
  ++count;
  return true;
}

TAdmission::TSender* TAdmission::Obtain(const std::string& ip, std::int64_t nowMs) {
  if (TSender* s = Find(ip)) return s;
  // Only a full table is pruned, and at most once a second. If nothing is freed, the new address
  // gets no state and the caller's request is refused.
  if (senders_.size() >= budgets.senders) Prune(nowMs);
  if (senders_.size() >= budgets.senders) return nullptr;
  return &senders_[ip];
}

void TAdmission::Prune(std::int64_t nowMs) {
  // At most once a second: a crowd of senders must not make every datagram walk the table.
  if (nowMs - lastPrune_ < 1000 && nowMs >= lastPrune_ && lastPrune_ != 0) return;
  lastPrune_ = nowMs;
  // A sender is kept while anything of it is out or any of its windows is under a second old,
  // because erasing it would restart that budget early.
  for (auto it = senders_.begin(); it != senders_.end();) {
    const TSender& s = it->second;
    const bool idle = !s.waiting && s.queue.empty() && !s.hasPrepared &&
                      nowMs - s.slowWindow >= 1000 && nowMs - s.discoveryWindow >= 1000 &&
                      nowMs - s.refusalWindow >= 1000;
    it = idle ? senders_.erase(it) : std::next(it);
  }
}

bool TAdmission::Enqueue(const std::string& ip, std::string_view bytes) {
  TSender* s = Find(ip);
  // Uses Find, not Obtain, so an address with no state here is dropped rather than given an entry.
  if (!s || s->queue.size() >= budgets.queuePerSender || queued_ >= budgets.queueTotal) {
    ++dropped_;
    return false;
  }
  s->queue.emplace_back(bytes);
  ++queued_;
  return true;
}

bool TAdmission::TakeDiscovery(const std::string& ip, std::int64_t nowMs) {
  TSender* s = Obtain(ip, nowMs);
  if (!s || !Take(s->discoveryWindow, s->discoveryCount, budgets.discoveriesPerSecond, nowMs)) {
    ++dropped_;
    return false;
  }
  return true;
}

bool TAdmission::TakeRefusal(const std::string& ip, std::int64_t nowMs) {
  TSender* s = Obtain(ip, nowMs);
  // The common budget is looked at first and taken last: a sender out of its own takes nothing.
  const bool common = refusalCount_ == 0 || nowMs - refusalWindow_ >= 1000 ||
                      nowMs < refusalWindow_ || refusalCount_ < budgets.refusalsTotalPerSecond;
  if (!s || !common || !Take(s->refusalWindow, s->refusalCount, budgets.refusalsPerSecond, nowMs)) {
    ++dropped_;
    return false;
  }
  // The common test above repeats Take's reset rules without changing anything, so a refusal that
  // fails the sender's own budget leaves the server-wide count untouched.
  Take(refusalWindow_, refusalCount_, budgets.refusalsTotalPerSecond, nowMs);
  return true;
}

bool TAdmission::StartSlow(const std::string& ip, std::string_view bytes, std::int64_t nowMs,
                           TSlowKind kind, std::string_view upperNick) {
  // Room is tested before Obtain, so a server at its limit creates no sender entry. A Known check
  // needs room in both slowTotal and knownTotal.
  bool room = slowOut_ < budgets.slowTotal;
  if (kind == TSlowKind::Known) room = room && knownOut_ < budgets.knownTotal;
  if (kind == TSlowKind::New) room = room && newOut_ < budgets.newTotal;
  TSender* s = room ? Obtain(ip, nowMs) : nullptr;
  if (!s || s->waiting) {
    ++dropped_;
    return false;
  }
  TNickTurns* turns = nullptr;
  if (kind == TSlowKind::Known) {
    if (nicks_.size() >= budgets.senders) {
      // Forget nicknames with nothing out and no check this second.
      for (auto it = nicks_.begin(); it != nicks_.end();)
        it = it->second.out == 0 && nowMs - it->second.window >= 1000 ? nicks_.erase(it)
                                                                      : std::next(it);
    }
    // If the table is still full after forgetting, an unseen nickname gets no turns and is refused
    // below.
    const auto it = nicks_.find(std::string(upperNick));
    if (it != nicks_.end()) {
      turns = &it->second;
    } else if (nicks_.size() < budgets.senders) {
      turns = &nicks_[std::string(upperNick)];
    }
    // One at a time per nickname, and a bounded number a second, however many addresses ask.
    if (!turns || turns->out > 0 ||
        (turns->count > 0 && nowMs - turns->window < 1000 && nowMs >= turns->window &&
         turns->count >= budgets.knownPerNickPerSecond)) {
      ++dropped_;
      return false;
    }
  }
  // The sender's budget is taken only after every other test has passed, and the nickname's only
  // after this one, so a refused check spends no budget.
  if (!Take(s->slowWindow, s->slowCount, budgets.slowPerSecond, nowMs)) {
    ++dropped_;
    return false;
  }
  if (turns) {
    Take(turns->window, turns->count, budgets.knownPerNickPerSecond, nowMs);
    ++turns->out;
    ++knownOut_;
    // Kept so that FinishSlow can give the nickname's turn back.
    s->nick.assign(upperNick);
  }
  if (kind == TSlowKind::New) ++newOut_;
  s->kind = kind;
  s->waiting = true;
  s->held.assign(bytes);
  ++slowOut_;
  return true;
}

TAdmission::TRegistrant* TAdmission::Registrant(const std::string& ip, std::int64_t nowMs) {
  // An empty ip, which is TakeRegistration's default, keeps no registrant, so such a call is
  // ranked class 3.
  if (ip.empty()) return nullptr;
  if (const auto it = registrants_.find(ip); it != registrants_.end()) return &it->second;
  // When the table is full, a registrant is forgotten if it is not still asking and its grant is
  // older than kGrantRemembered or lies in the future.
  if (registrants_.size() >= budgets.senders) {
    for (auto it = registrants_.begin(); it != registrants_.end();) {
      const TRegistrant& r = it->second;
      const bool idle =
          !StillAsking(r, nowMs) &&
          (!r.granted || nowMs - r.lastGrant >= kGrantRemembered || nowMs < r.lastGrant);
      it = idle ? registrants_.erase(it) : std::next(it);
    }
  }
  if (registrants_.size() >= budgets.senders) return nullptr;
  return &registrants_[ip];
}

// 0 comes first: a sender with one nickname and no row of late; then one that asks for many;
// then one given a row of late; last one given a row that goes on asking for many.
int TAdmission::TurnClass(const TRegistrant& r, std::int64_t nowMs) const {
  // A sender granted a row five minutes ago that now asks for two nicknames is class 3; one never
  // granted that asks for one is class 0.
  const bool recent = r.granted && nowMs - r.lastGrant < kGrantRemembered && nowMs >= r.lastGrant;
  return (recent ? 2 : 0) + (r.nickCount > 1 ? 1 : 0);
}

bool TAdmission::TakeRegistration(std::int64_t nowMs, const std::string& ip,
                                  std::string_view upperNick) {
  // Keeping the interval at least 1 keeps the division below defined.
  const int interval = std::max(budgets.registrationIntervalMs, 1);
  // The bucket starts full at the first call (tokens -1), and again when the clock went back by
  // more than an interval.
  if (registrationTokens_ < 0 || nowMs < registrationRefill_ - interval) {
    registrationTokens_ = budgets.registrationBurst;
    registrationRefill_ = nowMs + interval;
  }
  if (nowMs >= registrationRefill_) {
    // Each whole interval past the due time adds a token, up to the burst. With interval 1000,
    // refill due at 5000 and now 7500, earned is 2 + 1 = 3 and the next refill is due at 8000.
    const std::int64_t earned = (nowMs - registrationRefill_) / interval + 1;
    const std::int64_t tokens =
        std::min<std::int64_t>(budgets.registrationBurst, registrationTokens_ + earned);
    registrationTokens_ = static_cast<int>(tokens);
    registrationRefill_ += earned * interval;
  }
  TRegistrant* me = Registrant(ip, nowMs);
  int myClass = 3;  // a sender the table has no room for comes last
  if (me) {
    if (!StillAsking(*me, nowMs)) me->nickCount = 0;  // a new streak of asking
    me->asked = true;
    me->lastAsk = nowMs;
    const auto h = static_cast<std::uint32_t>(std::hash<std::string_view>{}(upperNick));
    const bool seen =
        (me->nickCount > 0 && me->nicks[0] == h) || (me->nickCount > 1 && me->nicks[1] == h);
    if (!seen) {
      if (me->nickCount < 2) me->nicks[me->nickCount] = h;
      // Only two hashes are stored; nickCount stops at 3, which is enough for TurnClass to see
      // more than one.
      me->nickCount = std::min(me->nickCount + 1, 3);
    }
    myClass = TurnClass(*me, nowMs);
  }
  // Tokens are kept for senders of a better class that still ask.
  int ahead = 0;
  // Class 0 waits for nobody, so the scan is skipped. Each still-asking registrant of a better
  // class holds back one token: with 2 tokens and 2 such senders, this one is refused; with 3
  // tokens, it gets one.
  if (myClass > 0)
    for (const auto& [key, r] : registrants_)
      if (&r != me && StillAsking(r, nowMs) && TurnClass(r, nowMs) < myClass) ++ahead;
  if (registrationTokens_ <= ahead) {
    ++dropped_;
    return false;
  }
  --registrationTokens_;
  if (me) {
    me->granted = true;
    me->lastGrant = nowMs;
    me->asked = false;  // served: it no longer waits for a token
    me->nickCount = 0;
  }
  return true;
}

// Hold counts toward slowOut_, and so against slowTotal for StartSlow. FinishSlow lowers only
// slowOut_ for a Usual kind, so the totals balance.
bool TAdmission::Hold(const std::string& ip, std::string_view bytes) {
  TSender* s = Find(ip);
  if (!s || s->waiting) return false;
  s->kind = TSlowKind::Usual;
  s->waiting = true;
  s->held.assign(bytes);
  ++slowOut_;
  return true;
}

// With nothing out, this returns an empty string and changes nothing. Otherwise each counter goes
// down by the kind recorded when the check started.
std::string TAdmission::FinishSlow(const std::string& ip) {
  TSender* s = Find(ip);
  if (!s || !s->waiting) return {};
  s->waiting = false;
  --slowOut_;
  if (s->kind == TSlowKind::New) --newOut_;
  if (s->kind == TSlowKind::Known) {
    --knownOut_;
    if (const auto it = nicks_.find(s->nick); it != nicks_.end() && it->second.out > 0)
      --it->second.out;
    s->nick.clear();
  }
  s->kind = TSlowKind::Usual;
  return std::move(s->held);
}

// Nothing is popped while a check is out, so queued datagrams keep arrival order behind it.
bool TAdmission::PopQueued(const std::string& ip, std::string& bytes) {
  TSender* s = Find(ip);
  if (!s || s->waiting || s->queue.empty()) return false;
  bytes = std::move(s->queue.front());
  s->queue.pop_front();
  --queued_;
  return true;
}

}  // namespace kv
