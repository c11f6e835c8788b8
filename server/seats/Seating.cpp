// Who plays and who waits: tank slots 1..4, the waiting queue (game numbers 5 and up, 5 the
// head) kept in the registry's Jg column, and the two-minute liveness cycle.
//
// Three rules keep the queue honest:
//  - a joining player gets the lowest slot whose tank is empty, otherwise the place behind the
//    last online waiter; the online count never hands out numbers, so two players can never
//    share a tank;
//  - a promotion takes the online waiter with the lowest number;
//  - silent players hold nothing: a waiter dropped for silence leaves the queue, and a slot whose
//    holder was dropped for silence is freed (to the head of the queue, to a computer-driven
//    tank, or left empty); the player's next datagram joins her anew.
//
// Computer-driven tanks fill slots that people leave free, and give way to people: a person
// who finds every slot taken takes a computer-driven tank's slot at once, so nobody waits while
// one plays, and one comes back only into a free slot with nobody waiting.
//
// After a restart the seats of the last run ("lugares.txt") are kept for a while: a kept tank is
// nobody's but its holder's (no join, no computer-driven tank takes it), and a kept place holds
// its number in the line as an online waiter's does (renumbered with the others), so that
// newcomers queue behind it and whoever comes back finds her place in the saved order.
#include "server/seats/Seating.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "protocol/wire/Wire.h"
#include "server/base/Text.h"
#include "server/battle/Bots.h"

namespace kv {

void TSeating::Reset() {
  seats_.fill(TSeat{});
  pingPhase_ = 0;
  liveness_.Clear();
  holding_ = false;
  heldTanks_.fill(std::nullopt);
  heldPlaces_.clear();
}

// The online waiter with the lowest game number (the first in row order on a tie), or 0.
int TSeating::QueueHead() const {
  int head = 0, best = 0;
  for (int row : cad_.OnlineRows()) {
    const int g = cad_.Jg(row);
    if (g > kSlots && (head == 0 || g < best)) {
      head = row;
      best = g;
    }
  }
  return head;
}

// The number behind the last online waiter and the last kept place: 5 when nobody waits.
int TSeating::NextQueueNumber() const {
  int last = kSlots;
  for (int row : cad_.OnlineRows()) last = std::max(last, cad_.Jg(row));
  for (const TKeptPlace& p : heldPlaces_) last = std::max(last, p.number);
  return last + 1;
}

// Moves the head of the queue into the free slot n; false when nobody waits.
bool TSeating::Promote(int n) {
  const int row = QueueHead();
  if (row == 0) return false;
  const int number = cad_.Jg(row);
  const std::string nick(cad_.Nick(row));
  events_.Promoted(nick, n, cad_.Ip(row));
  PutInSlot(row, n, nick);
  RenumberQueue(number);
  return true;
}

// A slot whose holder's row has gone silent is freed as if its holder had left: it goes to the
// head of the line, or else to a computer-driven tank, or stays empty. The row keeps its Ip but
// holds no place any more, so its next datagram joins it anew like anybody else's; a tank kept
// for a player who may never come back would stay in the battle for good.
void TSeating::FreeSilentSlots() {
  for (int n = 1; n <= kSlots; ++n) {
    if (!battle_.Present(n)) continue;
    const int holder = seats_[n].row;
    if (seats_[n].bot || holder < 1 || holder >= cad_.RowCount() || cad_.Online(holder)) continue;
    if (cad_.Jg(holder) != n) continue;  // the row holds another place since
    cad_.SetJg(holder, 0);
    battle_.Vacate(n);
    seats_[n] = TSeat{};
    if (!Promote(n)) FillBots();
  }
}

// Waiters that the drop tick took offline leave the queue; the online ones close ranks behind
// them in their old order, and each that moves is told its new number once.
void TSeating::CloseQueueRanks(const std::vector<int>& dropped) {
  for (int row : dropped)
    if (cad_.Jg(row) > kSlots) cad_.SetJg(row, 0);

  // Places kept since a restart close ranks with them: entry -1 - i is kept place i.
  std::vector<std::pair<int, int>> waiters;  // (number, row)
  for (int row : cad_.OnlineRows()) {
    const int g = cad_.Jg(row);
    if (g > kSlots) waiters.emplace_back(g, row);
  }
  for (std::size_t i = 0; i < heldPlaces_.size(); ++i)
    waiters.emplace_back(heldPlaces_[i].number, -1 - static_cast<int>(i));
  std::sort(waiters.begin(), waiters.end());
  std::vector<std::pair<int, int>> moved;  // (row, new number)
  int next = kSlots + 1;
  for (const auto& [g, row] : waiters) {
    if (row < 0) {
      heldPlaces_[static_cast<std::size_t>(-1 - row)].number = next;
    } else if (g != next) {
      moved.emplace_back(row, next);
    }
    ++next;
  }
  std::sort(moved.begin(), moved.end());
  for (const auto& [row, g] : moved) {
    cad_.SetJg(row, g);
    // "fla:" always carries the place in the line (1 = next to get a tank), never the number.
    out_.SendToIp(cad_.Ip(row), MsgFla(g - kSlots));
  }
}

void TSeating::JoinPlayer(int row, std::string_view nick, const std::string& address) {
  if (holding_ && TakeBack(row, nick, address)) return;
  int slot = 0;
  for (int n = 1; n <= kSlots && slot == 0; ++n)
    if (!battle_.Present(n) && !Kept(n)) slot = n;
  // Every slot taken: the computer-driven tank with the highest slot leaves as a player leaves.
  const bool taken = slot == 0;
  for (int n = kSlots; n >= 1 && slot == 0; --n) {
    if (!seats_[n].bot) continue;
    events_.TookOver(nick, n, seats_[n].nick, address);
    battle_.Vacate(n);
    seats_[n] = TSeat{};
    slot = n;
  }
  if (slot != 0) {
    if (!taken) events_.Joined(nick, slot, address);
    cad_.SetJg(row, slot);
    PutInSlot(row, slot, nick);
    return;
  }
  const int g = NextQueueNumber();
  events_.Joined(nick, g, address);
  cad_.SetJg(row, g);
  out_.SendToIp(address, MsgFla(g - kSlots));
  FreeSilentSlots();
}

void TSeating::PutInSlot(int row, int n, std::string_view nickView, const TSavedTank* kept) {
  const std::string nick(nickView);  // may be a view into the row about to change
  // Read before anything changes: a damaged cell must never leave a half-seated player. Such a
  // player plays from 0; the cell stays as it is until the score writes her points back.
  int points = 0;
  try {
    points = StrToInt(cad_.Player(row).pontos);
  } catch (const KvError&) {
    events_.Note(TEventLog::Shown(nick) + " has Pontos " +
                 TEventLog::Shown(cad_.Player(row).pontos) + ", which is no number: played as 0");
  }
  if (kept != nullptr) {
    battle_.SeatAt(n, kept->x, kept->y, kept->hullAngle, kept->turretAngle, kept->ammo);
  } else {
    battle_.Seat(n);
  }
  const TTank& t = battle_.Tank(n);
  TSeat& seat = seats_[n];
  seat.bot = false;
  seat.reclaimed = kept != nullptr;
  seat.nick = nick;
  seat.ip = cad_.Ip(row);
  seat.row = row;
  seat.points = points;

  cad_.SetCell(colPx, row, std::to_string(t.x));
  cad_.SetCell(colPy, row, std::to_string(t.y));
  cad_.SetCell(colMc, row, std::to_string(t.ammo));
  cad_.SetJg(row, n);
  battle_.Occupy(n);

  const std::string ip(cad_.Ip(row));
  out_.SendToIp(ip, MsgTnk(n, t.present, t.x, t.y, t.throttle, t.hullAngle, t.turretAngle, t.ammo));
  out_.SendToIp(ip, MsgJog(n));
  out_.SendToOnline(MsgNik(n, nick));
  out_.SendToOnline(MsgFot(n, nick));
  out_.SendToIp(ip, MsgMtlJoin());
  if (onSeated) onSeated(n);
}

void TSeating::LeavePlayer(int row) {
  events_.Left(cad_.Nick(row), cad_.Ip(row));
  cad_.SetMarker(row, TMarker::Offline);
  cad_.SetIp(row, "");
  const int b = cad_.Jg(row);
  cad_.SetJg(row, 0);
  if (b == 0) return;
  if (b > kSlots) {
    RenumberQueue(b);
    return;
  }
  if (b < 1) return;
  battle_.Vacate(b);
  if (!Promote(b)) FillBots();
}

void TSeating::FillBots() {
  for (int n = 1; n <= kSlots && BotsInPlay() < botTarget_; ++n) {
    if (battle_.Present(n) || Kept(n)) continue;
    if (QueueHead() != 0) return;
    PutBotInSlot(n);
  }
}

void TSeating::TrimBots() {
  for (int n = kSlots; n >= 1 && BotsInPlay() > botTarget_; --n) {
    if (!seats_[n].bot || !battle_.Present(n)) continue;
    battle_.Vacate(n);
    seats_[n] = TSeat{};
  }
}

int TSeating::BotsInPlay() const {
  int count = 0;
  for (int n = 1; n <= kSlots; ++n) count += seats_[n].bot && battle_.Present(n);
  return count;
}

unsigned TSeating::BotSlots() const {
  unsigned slots = 0;
  for (int n = 1; n <= kSlots; ++n)
    if (seats_[n].bot && battle_.Present(n)) slots |= 1u << n;
  return slots;
}

// A computer-driven tank into the free slot n, announced to everybody as a player's is; it has
// no address, so nothing is sent to it.
void TSeating::PutBotInSlot(int n) {
  battle_.Seat(n);
  TSeat& seat = seats_[n];
  seat = TSeat{};
  seat.nick = BotNick(n);
  seat.bot = true;
  battle_.Occupy(n);
  out_.SendToOnline(MsgNik(n, seat.nick));
  out_.SendToOnline(MsgFot(n, seat.nick));
  if (onSeated) onSeated(n);
}

void TSeating::RenumberQueue(int v) {
  RenumberKept(v);
  const std::vector<int> online = cad_.OnlineRows();
  for (int row : online) {
    const int g = cad_.Jg(row);
    if (g <= v) continue;
    cad_.SetJg(row, g - 1);
    // The place in the line, as at the join: game number 5 is place 1.
    out_.SendToIp(cad_.Ip(row), MsgFla(g - 1 - kSlots));
  }
}

void TSeating::PingCycle() {
  ++pingPhase_;
  if (pingPhase_ == 1) {
    const std::vector<int> online = cad_.OnlineRows();
    for (int row : online) {
      cad_.SetMarker(row, TMarker::Pinged);
      out_.SendToIp(cad_.Ip(row), MsgPng());
    }
  } else if (pingPhase_ == 2) {
    pingPhase_ = 0;
    std::vector<int> silent;
    for (int row : cad_.OnlineRows())
      if (cad_.Marker(row) == TMarker::Pinged) silent.push_back(row);
    DropSilent(silent);
  }
}

void TSeating::DropSilent(const std::vector<int>& rows) {
  std::vector<int> dropped;
  for (int row : rows) {
    if (!cad_.Online(row)) continue;
    cad_.SetMarker(row, TMarker::Offline);
    events_.Silent(cad_.Nick(row), cad_.Ip(row));
    dropped.push_back(row);
  }
  CloseQueueRanks(dropped);
  FreeSilentSlots();
}

bool TSeating::CheckSilence(std::int64_t nowMs) {
  liveness_.Check(cad_, nowMs, toPing_, toDrop_);
  for (int row : toPing_) out_.SendToIp(cad_.Ip(row), MsgPng());
  if (toDrop_.empty()) return false;
  DropSilent(toDrop_);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Seats kept across a restart

void TSeating::Hold(const TSavedSeats& saved, std::int64_t untilMs) {
  heldTanks_.fill(std::nullopt);
  heldPlaces_.clear();
  for (const TSavedTank& t : saved.tanks)
    if (t.slot >= 1 && t.slot <= kSlots && !battle_.Present(t.slot)) heldTanks_[t.slot] = t;
  int number = kSlots;
  for (const std::string& nick : saved.line)
    heldPlaces_.push_back({nick, UpperAscii(nick), ++number});
  holdUntilMs_ = untilMs;
  holding_ = !heldPlaces_.empty() ||
             std::any_of(heldTanks_.begin(), heldTanks_.end(), [](const auto& t) { return t; });
}

bool TSeating::TakeBack(int row, std::string_view nickView, const std::string& address) {
  const std::string nick(nickView);  // may be a view into the row about to change
  const std::string upper = UpperAscii(cad_.Nick(row));
  for (int n = 1; n <= kSlots; ++n) {
    if (!heldTanks_[n] || UpperAscii(heldTanks_[n]->nick) != upper) continue;
    const TSavedTank kept = *heldTanks_[n];
    heldTanks_[n].reset();
    events_.Note(TEventLog::Shown(nick) + " took back tank " + std::to_string(n) + " at " +
                 address + ", kept since the start");
    cad_.SetJg(row, n);
    PutInSlot(row, n, nick, &kept);
    return true;
  }
  const auto place = std::find_if(heldPlaces_.begin(), heldPlaces_.end(),
                                  [&](const TKeptPlace& p) { return p.upper == upper; });
  if (place == heldPlaces_.end()) return false;
  const int number = place->number;
  heldPlaces_.erase(place);
  // A slot nobody holds or keeps is hers as it would be anybody's; those behind her close up.
  for (int n = 1; n <= kSlots; ++n) {
    if (battle_.Present(n) || Kept(n)) continue;
    CloseQueueRanks({});
    return false;
  }
  events_.Note(TEventLog::Shown(nick) + " took back place " + std::to_string(number - kSlots) +
               " in the line at " + address + ", kept since the start");
  cad_.SetJg(row, number);
  out_.SendToIp(address, MsgFla(number - kSlots));
  return true;
}

void TSeating::RenumberKept(int v) {
  for (TKeptPlace& p : heldPlaces_)
    if (p.number > v) --p.number;
}

bool TSeating::EndHoldIfDue(std::int64_t nowMs) {
  if (!holding_ || nowMs < holdUntilMs_) return false;
  holding_ = false;
  std::string left;
  for (int n = 1; n <= kSlots; ++n)
    if (heldTanks_[n])
      left += (left.empty() ? "" : ", ") + std::string("tank ") + std::to_string(n) + " (" +
              TEventLog::Shown(heldTanks_[n]->nick) + ")";
  for (const TKeptPlace& p : heldPlaces_)
    left += (left.empty() ? "" : ", ") + std::string("place ") + std::to_string(p.number - kSlots) +
            " in the line (" + TEventLog::Shown(p.nick) + ")";
  events_.Note(left.empty()
                   ? "every seat kept since the start was taken back"
                   : "seats kept since the start and not taken back go on as usual: " + left);
  // The places close up first, so that the line's head is who takes a freed tank.
  heldPlaces_.clear();
  CloseQueueRanks({});
  heldTanks_.fill(std::nullopt);
  for (int n = 1; n <= kSlots; ++n)
    if (!battle_.Present(n)) Promote(n);
  FillBots();
  return true;
}

void TSeating::Save(TSavedSeats& saved) const {
  saved.tanks.clear();
  saved.line.clear();
  for (int n = 1; n <= kSlots; ++n) {
    const TSeat& seat = seats_[n];
    if (battle_.Present(n) && !seat.bot && seat.row > 0) {
      const TTank& t = battle_.Tank(n);
      saved.tanks.push_back({n, t.x, t.y, t.hullAngle, t.turretAngle, t.ammo, seat.nick});
    } else if (heldTanks_[n]) {
      saved.tanks.push_back(*heldTanks_[n]);
    }
  }
  std::vector<std::pair<int, std::string>> line;  // (number, nickname)
  for (int row : cad_.OnlineRows())
    if (const int g = cad_.Jg(row); g > kSlots) line.emplace_back(g, std::string(cad_.Nick(row)));
  for (const TKeptPlace& p : heldPlaces_) line.emplace_back(p.number, p.nick);
  std::sort(line.begin(), line.end());
  for (auto& [number, nick] : line) saved.line.push_back(std::move(nick));
}

}  // namespace kv
