// The conductor's part of the lobby: the probe's answer, the chat's relay, the names a log-in
// missed, and a seat taken over from a new address. docs/protocol.md has their messages.
#include "protocol/wire/Wire.h"
#include "server/Server.h"

namespace kv {

void TServer::AnswerProbe(const std::string& fromIp) {
  // A probe costs what a discovery costs, and takes from the same budget.
  if (!r_.logIn.Admission().TakeDiscovery(fromIp, r_.logIn.NowMs())) {
    r_.events.DatagramDropped(fromIp);
    return;
  }
  int people = 0;
  for (int n = 1; n <= kSlots; ++n) people += r_.battle.Present(n) && !r_.seating.Seat(n).bot;
  int waiting = 0;
  for (int row : r_.cad.OnlineRows()) waiting += r_.cad.Jg(row) > kSlots;
  r_.out.SendToIp(fromIp,
                  MsgInf(r_.lobby.Name(), people, r_.seating.BotsInPlay(), waiting,
                         r_.cad.OnlineRows().size(), r_.logIn.Admission().budgets.maxOnline));
}

void TServer::Chat(int row, std::string_view text) {
  const std::string line = CleanLobbyText(text, kChatMax, false);
  if (line.empty()) return;
  const std::int64_t now = NowMs();
  if (!r_.lobby.TakeChatLine(row, now)) {
    r_.events.DatagramDropped(r_.cad.Ip(row));
    return;
  }
  // The nickname as the player's "nik:" shows it when the player holds a tank.
  const int g = r_.cad.Jg(row);
  const std::string nick(g >= 1 && g <= kSlots && r_.seating.Seat(g).row == row
                             ? std::string_view(r_.seating.Seat(g).nick)
                             : r_.cad.Nick(row));
  r_.events.Chat(nick, line);
  RelayChat(row, MsgChat(nick, line), now);
}

void TServer::RelayChat(int row, const std::string& message, std::int64_t now) {
  // Each reader takes so many lines a second from all senders together; the rest are not sent
  // to that reader, and the sender hears of it (now and then, not per line).
  bool missed = false;
  for (int reader : r_.cad.OnlineRows()) {
    if (r_.lobby.TakeReadLine(reader, now)) {
      r_.out.SendToIp(r_.cad.Ip(reader), message);
    } else {
      missed = true;
    }
  }
  if (missed && r_.lobby.TakeChatNotice(row, now)) r_.out.SendToIp(r_.cad.Ip(row), kSysChatFull);
}

void TServer::NoteDiscovery(const std::string& ip) {
  // Entries outlive their log-in only when a held datagram is dropped; forgetting them all
  // costs at most a few names told twice.
  if (toldSeats_.size() >= 4096) toldSeats_.clear();
  toldSeats_[ip] = seatings_;
}

bool TServer::KnowsSeats(const std::string& ip) {
  const auto it = toldSeats_.find(ip);
  if (it == toldSeats_.end()) return false;
  bool knows = true;
  for (int n = 1; n <= kSlots; ++n)
    knows = knows && !(r_.battle.Present(n) && seatStamp_[n] > it->second);
  if (!r_.logIn.Waiting(ip)) toldSeats_.erase(it);
  return knows;
}

void TServer::TellOtherSeats(const std::string& ip, int ownSlot) {
  for (int n = 1; n <= kSlots; ++n) {
    if (n == ownSlot || !r_.battle.Present(n)) continue;
    r_.out.SendToIp(ip, MsgNik(n, r_.seating.Seat(n).nick));
    r_.out.SendToIp(ip, MsgFot(n, r_.seating.Seat(n).nick));
  }
}

void TServer::TakeOver(int row, const std::string& oldIp, const std::string& newIp, bool answered) {
  const int g = r_.cad.Jg(row);
  r_.events.TakenOver(r_.cad.Nick(row), g, oldIp, newIp);
  // The frames went to the old address; the new one asks anew.
  r_.out.StopFrames(row);
  // The old address's session is over, unless another player in the game plays from there; it
  // hears why before its "off:".
  bool shared = false;
  for (int other : r_.cad.OnlineRows())
    shared = shared || (other != row && r_.cad.Jg(other) != 0 && r_.cad.Ip(other) == oldIp);
  if (!shared) {
    r_.out.SendToIp(oldIp, kSysTakenOver);
    r_.out.SendToIp(oldIp, MsgOff());
  }
  if (g <= kSlots) r_.seating.MoveSeat(g, newIp);
  TellPlace(row, newIp, answered);
}

void TServer::TellPlace(int row, const std::string& ip, bool answered) {
  const int g = r_.cad.Jg(row);
  if (g > kSlots) {
    r_.out.SendToIp(ip, MsgFla(g - kSlots));
    if (!answered) TellOtherSeats(ip, 0);
    TellFigures(ip);
    return;
  }
  const TTank& t = r_.battle.Tank(g);
  const std::string& nick = r_.seating.Seat(g).nick;
  r_.out.SendToIp(ip,
                  MsgTnk(g, t.present, t.x, t.y, t.throttle, t.hullAngle, t.turretAngle, t.ammo));
  r_.out.SendToIp(ip, MsgJog(g));
  r_.out.SendToIp(ip, MsgNik(g, nick));
  r_.out.SendToIp(ip, MsgFot(g, nick));
  r_.out.SendToIp(ip, MsgMtlJoin());
  TellFigures(ip);
  if (!answered) TellOtherSeats(ip, g);
}

}  // namespace kv
