// Log-in and saving without slow work on the tick's thread.
//
// A password this process has verified for a row is recognised through the credential record in
// microseconds. Any other check of a stored hash, and the hashing of a new player's password, go
// to the checker; the datagram is held and that sender's later datagrams queue behind it, and
// when the answer is back the held datagram goes on from its log-in step, then the queue in
// arrival order. Replies per sender thus keep the order of a single-threaded server. Saves take
// a snapshot of the rows and write it on the saver, one at a time: requests that come meanwhile
// are folded into the next one.
#include <chrono>
#include <cstdio>
#include <memory>

#include "RegistrySave.h"
#include "Server.h"

namespace kv {

namespace {

TInlineWorker inlineWorker;

bool Storable(std::string_view text) { return text.find_first_of(",\r\n") == std::string_view::npos; }

}  // namespace

void TServerPort::Note(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::int64_t TServer::NowMs() const {
  if (clockMs) return clockMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int TServer::LogIn(const TEnvelope& env, const std::string& fromIp, std::string_view bytes) {
  const std::string upperNick = UpperAscii(env.nick);
  std::string upperPassword = UpperAscii(env.password);
  int row = Cad.FindNick(upperNick);
  if (row > 0) {
    const std::string field = Cad.Cell(colSenha, row);
    bool good = false;
    if (!IsPasswordHash(field)) {
      good = UpperAscii(field) == upperPassword;  // an older file's plain password
    } else {
      switch (credentials.Lookup(row, field, upperPassword)) {
        case TCredentialRecord::TVerdict::Good: good = true; break;
        case TCredentialRecord::TVerdict::Wrong: good = false; break;
        case TCredentialRecord::TVerdict::Unknown: {
          if (!admission.StartSlow(fromIp, bytes, NowMs())) {
            events.DatagramDropped(fromIp);
            return 0;
          }
          auto ok = std::make_shared<bool>(false);
          auto pw = std::make_shared<std::string>(std::move(upperPassword));
          TWorker& w = checker ? *checker : inlineWorker;
          w.Post([ok, field, pw] { *ok = VerifyPasswordHash(field, *pw); },
                 [this, ok, row, field, pw, fromIp] {
                   credentials.Remember(row, field, *pw, *ok);
                   Resume(fromIp, false);
                 });
          return 0;
        }
      }
    }
    if (!good) {
      events.Refused(env.nick, fromIp, "wrong password");
      SendToIp(fromIp, kSysNickTaken);
      SendToIp(fromIp, MsgOff());
      return 0;
    }
    Cad.SetCell(colMarker, row, ">");
    Cad.SetCell(colIp, row, fromIp);
    return row;
  }

  // The file has no quoting: such a row would load back with its cells shifted.
  if (!Storable(env.nick) || !Storable(env.password)) {
    events.Refused(env.nick, fromIp, "a comma or line break in the nickname or password");
    SendToIp(fromIp, kSysBadChars);
    SendToIp(fromIp, MsgOff());
    return 0;
  }
  if (TAdmission::TSender* s = admission.Find(fromIp);
      s && s->hasPrepared && s->prepared.upperNick == upperNick &&
      s->prepared.upperPassword == upperPassword) {
    std::string field = std::move(s->prepared.field);
    s->prepared = {};
    s->hasPrepared = false;
    row = RegisterHashed(env.nick, field, fromIp);
    credentials.Remember(row, field, upperPassword, true);
    return row;
  }
  if (!admission.StartSlow(fromIp, bytes, NowMs())) {
    events.DatagramDropped(fromIp);
    return 0;
  }
  auto prepared = std::make_shared<TAdmission::TPrepared>();
  prepared->upperNick = upperNick;
  prepared->upperPassword = std::move(upperPassword);
  auto error = std::make_shared<std::string>();
  TWorker& w = checker ? *checker : inlineWorker;
  w.Post(
      [prepared, error, cost = pwCost] {
        try {
          prepared->field = HashPassword(prepared->upperPassword, cost);
        } catch (const std::exception& e) {
          *error = e.what();
        }
      },
      [this, prepared, error, fromIp] {
        if (!error->empty()) {
          ReportFailure(*error);
          Resume(fromIp, true);
          return;
        }
        if (TAdmission::TSender* s = admission.Find(fromIp)) {
          s->prepared = std::move(*prepared);
          s->hasPrepared = true;
        }
        Resume(fromIp, false);
      });
  return 0;
}

void TServer::Resume(const std::string& ip, bool dropHeld) {
  const std::string held = admission.FinishSlow(ip);
  if (!dropHeld) HandleDatagram(held, ip, true);
  if (TAdmission::TSender* s = admission.Find(ip); s && !s->waiting) {
    // A registration overtaken by another sender's of the same nickname is not kept.
    s->prepared = {};
    s->hasPrepared = false;
  }
  std::string next;
  while (admission.PopQueued(ip, next)) HandleDatagram(next, ip, false);
}

int TServer::RegisterHashed(std::string_view nick, std::string field, const std::string& address) {
  const int row = Cad.AppendRow();
  Cad.SetCell(colMarker, row, ">");
  Cad.SetCell(colNick, row, std::string(nick));
  Cad.SetCell(colSenha, row, std::move(field));
  Cad.SetCell(colIp, row, address);
  Cad.SetCell(colPontos, row, "0");
  Cad.SetCell(colPx, row, "300");
  Cad.SetCell(colPy, row, "300");
  Cad.SetCell(colMc, row, "15");
  Cad.SetCell(colJg, row, "0");
  events.Registered(nick, address);
  RequestSave();
  return row;
}

void TServer::RequestSave() {
  if (!saver) {
    SaveRegistry();
    return;
  }
  saveWanted = true;
  if (!saveRunning) StartSave();
}

void TServer::StartSave() {
  if (!registryLoaded) {
    saveWanted = false;
    ReportFailure(RegistryPath().append(" was not loaded, so it is not written over"));
    return;
  }
  saveWanted = false;
  saveRunning = true;
  auto job = std::make_shared<TRegistrySave>();
  job->rows = SnapshotRows(Cad);
  job->path = RegistryPath();
  job->cost = pwCost;
  saver->Post([job] { job->Run(); },
              [this, job] {
                saveRunning = false;
                FinishSave(*job);
                if (!job->error.empty()) ReportFailure(job->error);
                if (saveWanted) StartSave();
              });
}

void TServer::FinishSave(const TRegistrySave& save) {
  if (!save.error.empty()) return;  // a failed save leaves the grid as it was
  for (const TRegistrySave::TUpgrade& u : save.upgrades) {
    if (u.row >= Cad.RowCount() || Cad.Cell(colSenha, u.row) != u.plain) continue;
    Cad.SetCell(colSenha, u.row, u.field);
    credentials.Remember(u.row, u.field, UpperAscii(u.plain), true);
  }
  events.Saved(save.rows.size() - 1, save.elapsedMs);
}

}  // namespace kv
