// The conductor: start-up and shutdown in their order, and the dispatcher. One datagram on the
// server port goes through the envelope, the discovery answer, the log-in or registration, the
// join, then the command; the order of these steps is what players see on the wire.
#include "Server.h"

#include <chrono>
#include <exception>

#include "Wire.h"

namespace kv {

TServer::TServer(TServerPort& port, TServerSetup setup)
    : port_(port),
      ownAddress_(std::move(setup.ownAddress)),
      out_(port, cad_),
      battle_(setup.seed),
      seating_(cad_, battle_, out_, events_),
      store_(cad_, port, events_, setup.exeDir + "cadastro.txt",
             setup.saver ? *setup.saver : inline_),
      logIn_(cad_, store_, out_, port, events_, setup.checker ? *setup.checker : inline_,
             setup.pwCost, std::move(setup.clockMs),
             [this](std::string_view bytes, const std::string& fromIp, bool resumed) {
               HandleDatagram(bytes, fromIp, resumed);
             }),
      map_(setup.exeDir + "mapa.tbl"),
      exeDir_(std::move(setup.exeDir)),
      bots_(setup.botLevel, setup.seed ^ 0x9E3779B9u) {
  events_.write = [this](const std::string& line) { port_.Note(line); };
  seating_.SetBotTarget(setup.bots);
  logIn_.Admission().budgets.maxOnline = setup.maxOnline;
}

bool TServer::FormCreate() {
  closed_ = false;
  try {
    map_.Load();
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
  battle_.Start();
  seating_.Reset();
  liveness_.Clear();
  seating_.FillBots();
  try {
    store_.Load();
    logIn_.Credentials().Clear();
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
  events_.Started(ownAddress_, kServerPort, exeDir_);
  return store_.Loaded();
}

void TServer::FormDestroy() {
  // Nothing may change the registry after it is written.
  closed_ = true;
  events_.Stopping();
  try {
    map_.Save();
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
  try {
    store_.SaveNow();
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
}

void TServer::Timer1Timer() {
  events_.Flush();
  // Silent sessions: pinged after a few seconds, dropped after ten (their tanks to the line).
  liveness_.Check(cad_, logIn_.NowMs(), toPing_, toDrop_);
  for (int row : toPing_) out_.SendToIp(cad_.Ip(row), MsgPng());
  if (!toDrop_.empty()) seating_.DropSilent(toDrop_);
  bots_.Drive(battle_, seating_.BotSlots());
  battle_.Tick(frame_);
  out_.SendAllToOnline(frame_);
  if (const int bots = seating_.BotsInPlay(); bots != notedBots_) {
    notedBots_ = bots;
    const std::int64_t now = events_.clockMs
                                 ? events_.clockMs()
                                 : std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
    port_.Note(TEventLog::Stamp(now) + " computer-driven tanks in play: " + std::to_string(bots));
  }
}

void TServer::Timer2Timer() {
  try {
    seating_.PingCycle();
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
}

void TServer::UDP1DataReceived(std::string_view bytes, const std::string& fromIp) {
  if (closed_) return;
  // A sender whose log-in waits for a worker keeps its order: its datagrams queue behind. The
  // seated player's own commands do not: checks of guesses forged with her address never delay
  // her tank.
  if (logIn_.Waiting(fromIp)) {
    const std::optional<TEnvelope> env = ParseEnvelope(bytes);
    if (!env || !logIn_.OwnSession(*env, fromIp)) {
      logIn_.Enqueue(fromIp, bytes);
      return;
    }
  }
  HandleDatagram(bytes, fromIp, false);
}

void TServer::HandleDatagram(std::string_view bytes, const std::string& fromIp, bool resumed) {
  if (closed_) return;
  try {
    const std::optional<TEnvelope> env = ParseEnvelope(bytes);
    if (!env) return;

    if (env->code == "srv" && !resumed) {
      if (!logIn_.Admission().TakeDiscovery(fromIp, logIn_.NowMs())) {
        events_.DatagramDropped(fromIp);
        return;
      }
      out_.SendToIp(fromIp, MsgSrv(ownAddress_));
      for (int n = 1; n <= kSlots; ++n) {
        if (!battle_.Present(n)) continue;
        out_.SendToIp(fromIp, MsgNik(n, seating_.Seat(n).nick));
        out_.SendToIp(fromIp, MsgFot(n, seating_.Seat(n).nick));
      }
    }

    // Leaving never signs anybody up: an "off:" from a nickname nobody registered (a search
    // given up on) is dropped here, before the log-in could register it.
    if (env->code == "off" && cad_.FindNick(UpperAscii(env->nick)) == 0) return;

    // The computer-driven tanks' nicknames belong to nobody, not even to an older file's row.
    if (IsBotNick(UpperAscii(env->nick))) {
      events_.Refused(env->nick, fromIp, "a computer-driven tank's nickname");
      out_.SendToIp(fromIp, kSysNickTaken);
      out_.SendToIp(fromIp, MsgOff());
      return;
    }

    const int row = logIn_.LogIn(*env, fromIp, bytes);
    if (row == 0) return;
    liveness_.Heard(row, logIn_.NowMs());

    if (cad_.Jg(row) == 0) {
      // Nor does it seat a player who is not in the game: the log-in above is all it does.
      if (env->code == "off") return;
      seating_.JoinPlayer(row, env->nick, fromIp);
      return;
    }

    if (env->code == "png") {
      cad_.SetMarker(row, TMarker::Online);
    } else if (env->code == "off") {
      seating_.LeavePlayer(row);
    } else if (IsKeyCode(env->code)) {
      const int n = StrToInt(env->argument);
      // Only the player's own tank: waiting players (Jg 5 and up) and other slots get nothing.
      if (n >= 1 && n <= kSlots && cad_.Jg(row) == n) battle_.ApplyKey(env->code, n);
    }
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
}

}  // namespace kv
