// The operator's commands on the running server, and the refusal of banned nicknames.
#include <exception>

#include "protocol/wire/Wire.h"
#include "server/Server.h"

namespace kv {

namespace {

constexpr std::string_view kSysBanned = "sys:Acesso bloqueado";

}  // namespace

std::int64_t TServer::WallMs() const {
  return r_.events.Now();
}

bool TServer::RefuseBanned(const TEnvelope& env, const std::string& fromIp) {
  if (!r_.bans.Banned(UpperAscii(env.nick), WallMs() / 1000)) return false;
  // Leaving needs no answer; anything else is a log-in, refused.
  if (env.code == "off") return true;
  r_.logIn.Refuse(fromIp, kSysBanned, env.nick, "banned");
  return true;
}

bool TServer::Kick(std::string_view nick) {
  return SignOff(nick, kSysKicked);
}

bool TServer::SignOff(std::string_view nick, std::string_view reason) {
  const int row = r_.cad.FindNick(UpperAscii(nick));
  if (row == 0 || !r_.cad.Online(row)) return false;
  const std::string ip(r_.cad.Ip(row));
  // The reason first, as a refused log-in gets it: any client shows it on its status line.
  r_.out.SendToIp(ip, reason);
  r_.out.SendToIp(ip, MsgOff());
  r_.seating.LeavePlayer(row);
  return true;
}

void TServer::Ban(std::string_view nick, int minutes) {
  const std::int64_t until = minutes > 0 ? WallMs() / 1000 + std::int64_t{minutes} * 60 : 0;
  // Out of the game first: a file that cannot be written still leaves the ban in force.
  SignOff(nick, kSysBanned);
  r_.bans.Ban(nick, until);
}

bool TServer::Unban(std::string_view nick) {
  return r_.bans.Unban(nick);
}

std::vector<TBan> TServer::BanList() {
  return r_.bans.List(WallMs() / 1000);
}

void TServer::SetBots(int count) {
  r_.seating.SetBotTarget(count);
  r_.seating.TrimBots();
  r_.seating.FillBots();
}

void TServer::SetBotLevel(int level) {
  r_.bots.SetLevel(level);
}

void TServer::Say(std::string_view text) {
  r_.out.SendToOnline("sys:" + std::string(text));
}

void TServer::SaveSoon() {
  r_.store.RequestSave();
}

std::string TServer::SaveReplay(
    int seconds, std::function<void(const std::string& path, const std::string& error)> done) {
  return r_.recorder.SaveLast(seconds, WallMs(), std::move(done));
}

std::string TServer::SaveReplay(int seconds) {
  // The answer may come after this server is gone: it speaks through the rooms, which hold the
  // recorder and so outlive it.
  TRooms& rooms = r_;
  return SaveReplay(seconds, [&rooms](const std::string& path, const std::string& error) {
    if (error.empty())
      rooms.events.Note("replay saved: " + path);
    else
      rooms.relay_.ReportError("replay not saved: " + error);
  });
}

}  // namespace kv
