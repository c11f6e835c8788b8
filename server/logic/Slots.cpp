// Who plays and who waits: tank slots 1..4, the waiting queue (game numbers 5 and up, 5 the
// head) kept in the registry's Jg column, and the two-minute liveness cycle.
//
// Three rules keep the queue honest:
//  - a joining player gets the lowest slot whose tank is empty, otherwise the place behind the
//    last online waiter; the online count never hands out numbers, so two players can never
//    share a tank;
//  - a promotion takes the online waiter with the lowest number;
//  - silent players do not block the queue: a waiter dropped by the liveness cycle leaves it,
//    and a slot whose holder is silent goes to the head of the queue whenever someone waits.
#include <algorithm>
#include <utility>
#include <vector>

#include "Server.h"
#include "Wire.h"

namespace kv {

namespace {

bool Online(const TServer& s, int row) {
  return !s.Cad.Cell(colMarker, row).empty();
}

int GameNumber(const TServer& s, int row) {
  return StrToInt(s.Cad.Cell(colJg, row));
}

// The online waiter with the lowest game number (the first in row order on a tie), or 0.
int QueueHead(const TServer& s) {
  int head = 0, best = 0;
  for (int row : s.Cad.OnlineRows()) {
    const int g = GameNumber(s, row);
    if (g > kSlots && (head == 0 || g < best)) {
      head = row;
      best = g;
    }
  }
  return head;
}

// The number behind the last online waiter: 5 when nobody waits.
int NextQueueNumber(const TServer& s) {
  int last = kSlots;
  for (int row : s.Cad.OnlineRows()) last = std::max(last, GameNumber(s, row));
  return last + 1;
}

// Moves the head of the queue into the free slot n; false when nobody waits.
bool Promote(TServer& s, int n) {
  const int row = QueueHead(s);
  if (row == 0) return false;
  const int number = GameNumber(s, row);
  const std::string nick = s.Cad.Cell(colNick, row);
  s.PutInSlot(row, n, nick);
  s.RenumberQueue(number);
  return true;
}

// A slot whose holder's row has gone silent is handed to the head of the queue, as if its
// holder had left (but the row keeps its Ip, so its next datagram finds it again and joins
// it anew). Nothing happens while nobody waits: then a silent holder keeps its tank.
void FreeSilentSlots(TServer& s) {
  for (int n = 1; n <= kSlots; ++n) {
    const TTank& t = s.tanks[n];
    if (!t.present) continue;
    const int holder = t.registryRow;
    if (holder < 1 || holder >= s.Cad.RowCount() || Online(s, holder)) continue;
    if (QueueHead(s) == 0) return;
    s.Cad.SetCell(colJg, holder, "0");
    s.tanks[n].present = 0;
    Promote(s, n);
  }
}

// Waiters that the drop tick took offline leave the queue; the online ones close ranks behind
// them in their old order, and each that moves is told its new number once.
void CloseQueueRanks(TServer& s, const std::vector<int>& dropped) {
  for (int row : dropped)
    if (GameNumber(s, row) > kSlots) s.Cad.SetCell(colJg, row, "0");

  std::vector<std::pair<int, int>> waiters;  // (number, row)
  for (int row : s.Cad.OnlineRows()) {
    const int g = GameNumber(s, row);
    if (g > kSlots) waiters.emplace_back(g, row);
  }
  std::sort(waiters.begin(), waiters.end());
  std::vector<std::pair<int, int>> moved;  // (row, new number)
  int next = kSlots + 1;
  for (const auto& [g, row] : waiters) {
    if (g != next) moved.emplace_back(row, next);
    ++next;
  }
  std::sort(moved.begin(), moved.end());
  for (const auto& [row, g] : moved) {
    s.Cad.SetCell(colJg, row, std::to_string(g));
    s.SendToIp(s.Cad.Cell(colIp, row), MsgFla(g));
  }
}

}  // namespace

void TServer::JoinPlayer(int row, std::string_view nick, const std::string& address) {
  ++onlineCount;
  int slot = 0;
  for (int n = 1; n <= kSlots && slot == 0; ++n)
    if (!tanks[n].present) slot = n;
  if (slot != 0) {
    Cad.SetCell(colJg, row, std::to_string(slot));
    events.Joined(nick, slot, address);
    PutInSlot(row, slot, nick);
    return;
  }
  const int g = NextQueueNumber(*this);
  Cad.SetCell(colJg, row, std::to_string(g));
  events.Joined(nick, g, address);
  SendToIp(address, MsgFla(g - kSlots));
  FreeSilentSlots(*this);
}

void TServer::PutInSlot(int row, int n, std::string_view nickView) {
  const std::string nick(nickView);  // may be a view into the row about to change
  TTank& t = tanks[n];
  RandomGridPosition(t.x, t.y);
  t.throttle = 0;
  t.hullAngle = 0;
  t.turretAngle = 0;
  SetStep(n);
  t.ammo = 15;
  t.hitCounter = 5;
  t.nick = nick;
  t.ip = Cad.Cell(colIp, row);
  t.registryRow = row;
  t.points = StrToInt(Cad.Cell(colPontos, row));

  Cad.SetCell(colPx, row, std::to_string(t.x));
  Cad.SetCell(colPy, row, std::to_string(t.y));
  Cad.SetCell(colMc, row, "15");
  Cad.SetCell(colJg, row, std::to_string(n));
  t.present = 1;

  const std::string ip = Cad.Cell(colIp, row);
  SendToIp(ip, MsgTnk(n, t.present, t.x, t.y, t.throttle, t.hullAngle, t.turretAngle, t.ammo));
  SendToIp(ip, MsgJog(n));
  SendToOnline(MsgNik(n, nick));
  SendToOnline(MsgFot(n, nick));
  SendToIp(ip, MsgMtlJoin());
}

void TServer::LeavePlayer(int row) {
  events.Left(Cad.Cell(colNick, row), Cad.Cell(colIp, row));
  Cad.SetCell(colMarker, row, "");
  Cad.SetCell(colIp, row, "");
  const int b = GameNumber(*this, row);
  Cad.SetCell(colJg, row, "0");
  if (b == 0) return;
  --onlineCount;
  if (b > kSlots) {
    RenumberQueue(b);
    return;
  }
  if (b < 1) return;
  tanks[b].present = 0;
  Promote(*this, b);
}

void TServer::RenumberQueue(int v) {
  const std::vector<int> online = Cad.OnlineRows();
  for (int row : online) {
    const int g = GameNumber(*this, row);
    if (g <= v) continue;
    Cad.SetCell(colJg, row, std::to_string(g - 1));
    SendToIp(Cad.Cell(colIp, row), MsgFla(g - 1));
  }
}

void TServer::Timer2Timer() {
  try {
    ++pingPhase;
    if (pingPhase == 1) {
      const std::vector<int> online = Cad.OnlineRows();
      for (int row : online) {
        Cad.SetCell(colMarker, row, "*");
        SendToIp(Cad.Cell(colIp, row), MsgPng());
      }
    } else if (pingPhase == 2) {
      pingPhase = 0;
      std::vector<int> dropped;
      const std::vector<int> online = Cad.OnlineRows();
      for (int row : online) {
        if (Cad.Cell(colMarker, row) != "*") continue;
        Cad.SetCell(colMarker, row, "");
        events.Silent(Cad.Cell(colNick, row), Cad.Cell(colIp, row));
        dropped.push_back(row);
      }
      CloseQueueRanks(*this, dropped);
      FreeSilentSlots(*this);
    }
  } catch (const KvError& e) {
    port.ReportError(e.what());
  }
}

}  // namespace kv
