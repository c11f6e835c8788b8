// The conductor: start-up and shutdown in their order, and the dispatcher. One datagram on the
// server port goes through the envelope, the discovery answer, the log-in or registration, the
// join, then the command; the order of these steps is what players see on the wire.
#include "server/Server.h"

#include <unistd.h>

#include <exception>

#include "protocol/wire/Wire.h"

namespace kv {

TRooms::TRooms(TServerSetup setup)
    : exeDir(std::move(setup.exeDir)),
      ownAddress(std::move(setup.ownAddress)),
      out(relay_, cad),
      battle(setup.seed),
      seating(cad, battle, out, events),
      store(cad, relay_, events, exeDir + "cadastro.txt", setup.saver ? *setup.saver : inline_,
            setup.journal ? *setup.journal : inline_),
      seatsFile(exeDir + std::string(kSeatsFileName), setup.saver ? *setup.saver : inline_, relay_),
      logIn(cad, store, out, relay_, events, setup.checker ? *setup.checker : inline_, setup.pwCost,
            setup.clockMs,
            [this](std::string_view bytes, const std::string& fromIp, bool resumed) {
              if (dispatch_) dispatch_(bytes, fromIp, resumed);
            }),
      map(exeDir + "mapa.tbl"),
      bans(exeDir + "bans.txt"),
      bots(setup.botLevel, setup.seed ^ kBotSeedMix),
      score(setup.matchHits, setup.matchRounds),
      lobby(setup.name),
      recorder(
          [&] {
            TRecordSetup rs;
            rs.on = setup.record;
            rs.dir = exeDir + "replays/";
            rs.maxBytes = setup.replaysMaxBytes;
            rs.worker = setup.recorder;
            rs.header.serverName = setup.name;
            if (rs.header.serverName.empty()) {
              char host[256] = {};
              if (gethostname(host, sizeof host - 1) == 0) rs.header.serverName = host;
            }
            rs.header.matchHits = setup.matchHits;
            rs.header.matchRounds = setup.matchRounds;
            rs.header.botLevel = setup.botLevel;
            rs.header.battleSeed = setup.seed;
            rs.header.botSeed = setup.seed ^ kBotSeedMix;
            return rs;
          }(),
          [this](const std::string& text) { relay_.ReportError(text); }),
      clockMs(setup.clockMs) {
  if (recorder.On()) battle.Tap(&recorder);
  events.write = [this](const std::string& line) { relay_.Note(line); };
  seating.SetBotTarget(setup.bots);
  logIn.Admission().budgets.maxOnline = setup.maxOnline;
}

TServer::TServer(TServerPort& port, TServerSetup setup)
    : own_(std::make_unique<TRooms>(std::move(setup))), r_(*own_), port_(port) {
  r_.relay_.to = &port_;
  r_.dispatch_ = [this](std::string_view bytes, const std::string& fromIp, bool resumed) {
    HandleDatagram(bytes, fromIp, resumed);
  };
  r_.seating.onSeated = [this](int n) { Seated(n); };
}

TServer::TServer(TServerPort& port, TRooms& rooms) : r_(rooms), port_(port) {
  r_.relay_.to = &port_;
  r_.dispatch_ = [this](std::string_view bytes, const std::string& fromIp, bool resumed) {
    HandleDatagram(bytes, fromIp, resumed);
  };
  r_.seating.onSeated = [this](int n) { Seated(n); };
}

TServer::~TServer() {
  r_.relay_.to = nullptr;
  r_.dispatch_ = nullptr;
  r_.seating.onSeated = nullptr;
}

void TServer::WatchRegistry(TRegistryWatch watch) {
  r_.cad.onCellChanged = std::move(watch.cellChanged);
  r_.cad.onRowAppended = std::move(watch.rowAppended);
  r_.cad.onReset = std::move(watch.reset);
}

bool TServer::FormCreate() {
  closed_ = false;
  try {
    r_.map.Load();
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
  r_.battle.Start();
  r_.seating.Reset();
  try {
    r_.bans.Load();
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
  try {
    r_.store.Load();
    r_.logIn.Credentials().Clear();
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
  LoadSeats();
  // The first keyframe holds the tanks and the match a restart took back.
  r_.recorder.SetBattlefield(replay::Crc32(r_.map.Bytes().data(), r_.map.Bytes().size()));
  r_.recorder.Begin(r_.battle, r_.score, NowMs(), WallMs());
  // The computer-driven tanks take what is free once the kept tanks are known.
  r_.seating.FillBots();
  r_.events.Started(r_.ownAddress, kServerPort, r_.exeDir);
  return r_.store.Loaded();
}

void TServer::FormDestroy() {
  // Nothing may change the registry after it is written.
  closed_ = true;
  r_.events.Stopping();
  r_.recorder.Finish();
  try {
    r_.map.Save();
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
  try {
    r_.store.SaveNow();
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
  // The seats name the registry's players: a run without its registry leaves the last ones be.
  if (seatsRead_ && r_.store.Loaded()) {
    try {
      r_.seatsFile.SaveNow(SeatsNow());
    } catch (const std::exception& e) {
      ReportFailure(port_, e.what());
    }
  }
}

void TServer::LoadSeats() {
  keptRoundsWon_ = {};
  seatsSavedAt_ = NowMs();
  seatsRead_ = true;
  std::optional<TSavedSeats> saved;
  try {
    saved = r_.seatsFile.Load();
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
    return;
  }
  if (!saved || !r_.store.Loaded()) return;
  const std::string name(kSeatsFileName);
  // A match of another length starts anew; the seats are kept all the same.
  if (saved->match.target == r_.score.MatchHits()) {
    // Each slot's rounds won wait with its tank: they are its holder's when she takes it back.
    keptRoundsWon_ = saved->match.roundsWon;
    TMatchState match = saved->match;
    match.roundsWon = {};
    r_.score.RestoreMatch(match);
  } else {
    r_.events.Note(name + ": the last run played to " + std::to_string(saved->match.target) +
                   " hits a round, this one to " + std::to_string(r_.score.MatchHits()) +
                   ": the rounds start anew");
  }
  r_.seating.Hold(*saved, NowMs() + kSeatHoldMs);
  if (!r_.seating.Holding()) return;
  const std::size_t tanks = saved->tanks.size(), places = saved->line.size();
  r_.events.Note(name + ": " + std::to_string(tanks) + (tanks == 1 ? " tank and " : " tanks and ") +
                 std::to_string(places) + (places == 1 ? " place" : " places") +
                 " in the line kept for their holders for " + std::to_string(kSeatHoldMs / 1000) +
                 " s");
}

std::string TServer::SeatsNow() const {
  TSavedSeats seats;
  seats.match = r_.score.Match();
  // A tank still kept keeps its rounds won for a start that comes before its holder does.
  for (int n = 1; n <= kSlots; ++n)
    if (r_.seating.Kept(n))
      seats.match.roundsWon[static_cast<std::size_t>(n)] =
          keptRoundsWon_[static_cast<std::size_t>(n)];
  r_.seating.Save(seats);
  return SeatsText(seats);
}

std::int64_t TServer::NowMs() const {
  return SteadyMs(r_.clockMs);
}

std::string TServer::Pts(int n) const {
  const TFigures& f = r_.score.Figures(n);
  return MsgPts(n, f.points, f.given, f.taken);
}

std::string TServer::Msc(int n) const {
  const TMatchFigures& m = r_.score.MatchFigures(n);
  return MsgMsc(n, m.rounds, m.given, m.taken, m.gained);
}

std::string TServer::Mst() const {
  return MsgMst(r_.score.Round(), r_.score.MatchHits(), r_.score.MatchRounds());
}

void TServer::AddMatchFigures(std::vector<std::string>& messages) const {
  for (int n = 1; n <= kSlots; ++n)
    if (r_.battle.Present(n)) messages.push_back(Msc(n));
}

std::string TServer::MatchLine() const {
  return MatchText(r_.score, r_.battle, kRoundWordsForOperator,
                   [this](int n) { return TEventLog::Shown(r_.seating.Seat(n).nick); });
}

void TServer::Seated(int n) {
  seatStamp_[n] = ++seatings_;
  const TSeat& seat = r_.seating.Seat(n);
  r_.score.TakeSlot(n, seat.bot ? 0 : seat.points, seat.bot);
  // Her tank taken back after a restart: the rounds it had won are hers again.
  const int rounds = seat.reclaimed ? keptRoundsWon_[static_cast<std::size_t>(n)] : 0;
  if (seat.reclaimed) r_.score.SetRoundsWon(n, rounds);
  r_.recorder.TakeSlot(n, seat.nick, seat.bot, seat.bot ? 0 : seat.points, rounds);
  // The newcomer hears every held slot's figures, everybody else the new slot's.
  const std::string mine = Pts(n);
  const std::string mineInMatch = r_.score.InMatch() ? Msc(n) : std::string();
  for (int row : r_.cad.OnlineRows()) {
    if (!seat.bot && row == seat.row) continue;
    r_.out.SendToIp(r_.cad.Ip(row), mine);
    if (!mineInMatch.empty()) r_.out.SendToIp(r_.cad.Ip(row), mineInMatch);
  }
  if (!seat.bot) TellFigures(seat.ip);
}

void TServer::TellFigures(const std::string& ip) {
  for (int k = 1; k <= kSlots; ++k)
    if (r_.battle.Present(k)) r_.out.SendToIp(ip, Pts(k));
  if (!r_.score.InMatch()) return;
  r_.out.SendToIp(ip, Mst());
  std::vector<std::string> figures;
  AddMatchFigures(figures);
  for (const std::string& m : figures) r_.out.SendToIp(ip, m);
}

unsigned TServer::StartRound() {
  if (r_.score.NewRound())
    r_.events.Note("a new match: rounds to " + std::to_string(r_.score.MatchHits()) +
                   (r_.score.MatchHits() == 1 ? " hit, " : " hits, ") +
                   std::to_string(r_.score.MatchRounds()) +
                   (r_.score.MatchRounds() == 1 ? " round" : " rounds") + " to win it");
  r_.recorder.NewRound();
  unsigned placed = 0;
  for (int n = 1; n <= kSlots; ++n) {
    if (!r_.battle.Present(n)) continue;
    r_.battle.Seat(n);
    placed |= 1u << n;
  }
  return placed;
}

void TServer::TellScore(unsigned changed, bool newRound) {
  for (int n = 1; n <= kSlots; ++n) {
    if (!(changed & 1u << n)) continue;
    // A person's career points go back into the registry row, for the next save to keep.
    const TSeat& seat = r_.seating.Seat(n);
    if (seat.bot || seat.row < 1 || seat.row >= r_.cad.RowCount()) continue;
    const std::string points = std::to_string(r_.score.Figures(n).points);
    if (r_.cad.Player(seat.row).pontos == points) continue;
    r_.cad.SetCell(colPontos, seat.row, points);
    if (pointsChangedAt_ < 0) pointsChangedAt_ = NowMs();
  }
  const std::vector<std::string> told = ScoreMessages(
      r_.score, r_.battle, changed, newRound, [this](int n) { return r_.seating.Seat(n).nick; });
  if (const int won = r_.score.JustWon(); won != 0) {
    const std::string& nick = r_.seating.Seat(won).nick;
    r_.events.RoundWon(r_.score.Round(), nick, won, r_.score.Figures(won).given, MatchLine());
    if (r_.score.JustWonMatch() == won)
      r_.events.MatchWon(r_.score.Matches(), nick, won, r_.score.MatchFigures(won).rounds,
                         static_cast<int>(kMatchPauseMs / 1000));
  }
  // After the tick's "bls", before its "mtl".
  frame_.insert(frame_.end() - 1, told.begin(), told.end());
}

void TServer::Timer1Timer() {
  r_.events.Flush();
  const std::int64_t now = NowMs();
  r_.seating.EndHoldIfDue(now);
  // Silent sessions: pinged after a few seconds, dropped after ten (their tanks to the line).
  if (r_.seating.CheckSilence(now)) r_.out.ForgetStaleFrames();  // as at the two-minute drop
  const bool newRound = r_.score.RoundDue(now);
  const unsigned placed = newRound ? StartRound() : 0;
  r_.bots.Drive(r_.battle, r_.seating.BotSlots());
  r_.battle.Tick(frame_);
  TellScore(r_.score.Count(r_.battle.Hits(), r_.battle, now) | placed, newRound);
  r_.out.SendAllToOnline(frame_);
  r_.recorder.Ticked(r_.battle, r_.score, frame_, now, WallMs());
  if (pointsChangedAt_ >= 0 && now - pointsChangedAt_ >= kPointsSaveDelayMs) {
    pointsChangedAt_ = -1;
    if (r_.store.Loaded()) r_.store.RequestSave();
  }
  if (now - seatsSavedAt_ >= kSeatsSaveMs) {
    seatsSavedAt_ = now;
    if (seatsRead_ && r_.store.Loaded()) r_.seatsFile.SaveSoon(SeatsNow());
  }
  if (const int bots = r_.seating.BotsInPlay(); bots != notedBots_) {
    notedBots_ = bots;
    r_.events.BotsInPlay(bots);
  }
}

void TServer::Timer2Timer() {
  try {
    r_.seating.PingCycle();
    r_.out.ForgetStaleFrames();  // the dropped rows' requests end with them
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
}

void TServer::UDP1DataReceived(std::string_view bytes, const std::string& fromIp) {
  if (closed_) return;
  // A sender whose log-in waits for a worker keeps its order: its datagrams queue behind. The
  // seated player's own commands do not: checks of guesses forged with her address never delay
  // her tank.
  if (r_.logIn.Waiting(fromIp)) {
    const std::optional<TEnvelope> env = ParseEnvelope(bytes);
    if (!env || !r_.logIn.OwnSession(*env, fromIp)) {
      r_.logIn.Enqueue(fromIp, bytes);
      return;
    }
  }
  HandleDatagram(bytes, fromIp, false);
}

bool TServer::SessionAt(const std::string& ip) const {
  for (int row : r_.cad.OnlineRows())
    if (r_.cad.Ip(row) == ip) return true;
  return false;
}

bool TServer::OwnSessionAt(const TEnvelope& env, const std::string& ip) const {
  const int row = r_.cad.FindNick(UpperAscii(env.nick));
  return row > 0 && r_.cad.Online(row) && r_.cad.Ip(row) == ip;
}

bool TServer::AddressProven(const TEnvelope& env, std::size_t size, const std::string& fromIp) {
  const std::int64_t now = NowMs();
  // The steady stream of a player's own datagrams costs one look-up.
  if (OwnSessionAt(env, fromIp)) return true;
  const std::string upperNick = UpperAscii(env.nick);
  // Where a player is online the address answers her pings; whatever else comes from it meets
  // the log-in's rule of one session per address, and its refusals stay silent there.
  if (r_.proof.Proven(fromIp, now) || SessionAt(fromIp)) return true;
  if (env.code == "png" && r_.proof.Answers(fromIp, upperNick, now)) return true;
  // Leaving asks for no answer.
  if (env.code == "off") return false;
  const bool discovery = env.code == "srv";
  if (discovery && !r_.logIn.Admission().TakeDiscovery(fromIp, now)) {
    r_.events.DatagramDropped(fromIp);
    return false;
  }
  const std::string srv = discovery ? MsgSrv(r_.ownAddress) : std::string();
  const std::string png = MsgPng();
  if (!r_.proof.Challenge(fromIp, upperNick, size, srv.size() + png.size(), now)) {
    r_.logIn.Admission().CountDrop();
    r_.events.DatagramDropped(fromIp);
    return false;
  }
  if (discovery) r_.out.SendToIp(fromIp, srv);
  r_.out.SendToIp(fromIp, png);
  return false;
}

void TServer::HandleDatagram(std::string_view bytes, const std::string& fromIp, bool resumed) {
  if (closed_) return;
  try {
    if (bytes == kProbe) {
      AnswerProbe(fromIp);
      return;
    }
    const std::optional<TEnvelope> env = ParseEnvelope(bytes);
    if (!env) return;
    // Nothing but a challenge goes to an address that has not shown it receives.
    if (!resumed && !AddressProven(*env, bytes.size(), fromIp)) return;

    if (env->code == "srv" && !resumed) {
      // Where a player is online, only her own search is answered: anything else would reach
      // her client (the log-in below drops it, or refuses it in silence).
      if (!OwnSessionAt(*env, fromIp) && SessionAt(fromIp)) {
        r_.logIn.Admission().CountDrop();
        r_.events.DatagramDropped(fromIp);
        return;
      }
      if (!r_.logIn.Admission().TakeDiscovery(fromIp, r_.logIn.NowMs())) {
        r_.events.DatagramDropped(fromIp);
        return;
      }
      r_.out.SendToIp(fromIp, MsgSrv(r_.ownAddress));
      for (int n = 1; n <= kSlots; ++n) {
        if (!r_.battle.Present(n)) continue;
        r_.out.SendToIp(fromIp, MsgNik(n, r_.seating.Seat(n).nick));
        r_.out.SendToIp(fromIp, MsgFot(n, r_.seating.Seat(n).nick));
      }
    }

    // Leaving never signs anybody up: an "off:" from a nickname nobody registered (a search
    // given up on) is dropped here, before the log-in could register it.
    if (env->code == "off" && r_.cad.FindNick(UpperAscii(env->nick)) == 0) return;

    // The computer-driven tanks' nicknames belong to nobody, not even to an older file's row.
    if (IsBotNick(UpperAscii(env->nick))) {
      r_.logIn.Refuse(fromIp, kSysNickTaken, env->nick, "a computer-driven tank's nickname");
      return;
    }

    if (RefuseBanned(*env, fromIp)) return;

    // Where a player online in the game (seated or waiting) plays from before this log-in.
    std::string seatedAt;
    if (const int known = r_.cad.FindNick(UpperAscii(env->nick));
        known > 0 && r_.cad.Jg(known) != 0 && r_.cad.Online(known))
      seatedAt = r_.cad.Ip(known);

    if (env->code == "srv" && !resumed) NoteDiscovery(fromIp);
    const int row = r_.logIn.LogIn(*env, fromIp, bytes);
    // Whether the sender knows every held slot's name: its discovery answer told them, and
    // nobody has taken a slot since (a log-in that waited for the checker may have missed some).
    const bool answered = KnowsSeats(fromIp);
    if (row == 0) return;
    r_.seating.Heard(row, NowMs());
    // A player's search starts message by message again: its client may have restarted.
    if (env->code == "srv") r_.out.StopFrames(row);

    // A tank or place kept since the start is taken back only while its time lasts.
    r_.seating.EndHoldIfDue(NowMs());
    if (r_.cad.Jg(row) == 0) {
      // A new entry: whatever an earlier one asked for has lapsed with it.
      r_.out.StopFrames(row);
      // Nor does it seat a player who is not in the game: the log-in above is all it does. A
      // chat line from outside the game is not relayed.
      if (env->code == "off" || env->code == "msg") return;
      r_.seating.JoinPlayer(row, env->nick, fromIp);
      // A log-in that waited for the checker missed the names of those seated meanwhile.
      if (!answered) TellOtherSeats(fromIp, r_.cad.Jg(row) <= kSlots ? r_.cad.Jg(row) : 0);
      // A seat tells its holder the figures; the line watches them too.
      if (r_.cad.Jg(row) > kSlots) TellFigures(fromIp);
      return;
    }

    if (!seatedAt.empty() && seatedAt != fromIp && env->code != "off")
      TakeOver(row, seatedAt, fromIp, answered);
    // A search from the address she already plays from: her client restarted and knows nothing
    // of her place. Without this it would answer every ping with no tank to steer.
    else if (seatedAt == fromIp && env->code == "srv")
      TellPlace(row, fromIp, answered);

    if (env->code == "png") {
      r_.cad.SetMarker(row, TMarker::Online);
    } else if (env->code == "off") {
      r_.seating.LeavePlayer(row);
      r_.out.StopFrames(row);
    } else if (env->code == "frm") {
      r_.out.AskFrames(row, r_.cad.Ip(row));
    } else if (env->code == "msg") {
      Chat(row, env->argument);
    } else if (IsKeyCode(env->code)) {
      const int n = StrToInt(env->argument);
      // Only the player's own tank: waiting players (Jg 5 and up) and other slots get nothing.
      if (n >= 1 && n <= kSlots && r_.cad.Jg(row) == n) r_.battle.ApplyKey(env->code, n);
    }
  } catch (const std::exception& e) {
    ReportFailure(port_, e.what());
  }
}

}  // namespace kv
