#include "server/door/LogIn.h"

#include <exception>

namespace kv {

namespace {

// The file has no quoting: such a row would load back with its cells shifted.
bool Storable(std::string_view text) {
  return text.find_first_of(",\r\n") == std::string_view::npos;
}

// Why a new registration may not take nick (empty: it may). Rows already stored are never
// judged by this: it keeps new names readable on every screen that shows them.
std::string_view NewNickRefusal(std::string_view nick) {
  for (const char c : nick) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return kSysBadChars;
  }
  if (nick.size() > kNickMaxBytes) return kSysNickTooLong;
  return {};
}

}  // namespace

TLogIn::TLogIn(TRegistry& cad, TRegistryStore& store, TOutbox& out, TServerPort& port,
               TEventLog& events, TWorker& checker, TPwCost cost, TClock clockMs, THandle handle)
    : cad_(cad),
      store_(store),
      out_(out),
      port_(port),
      events_(events),
      checker_(checker),
      cost_(cost),
      clockMs_(std::move(clockMs)),
      handle_(std::move(handle)) {}

std::int64_t TLogIn::NowMs() const {
  return SteadyMs(clockMs_);
}

int TLogIn::LogIn(const TEnvelope& env, const std::string& fromIp, std::string_view bytes) {
  const std::string upperNick = UpperAscii(env.nick);
  std::string upperPassword = UpperAscii(env.password);
  int row = cad_.FindNick(upperNick);
  if (row > 0) {
    // The steady stream of a player's own datagrams costs no scan of the online rows.
    if ((!cad_.Online(row) || cad_.Ip(row) != fromIp) && OtherSessionAt(fromIp, row)) {
      admission_.CountDrop();
      events_.DatagramDropped(fromIp);
      return 0;
    }
    if (!cad_.Online(row) && Full()) {
      Refuse(fromIp, kSysServerFull, env.nick, "the server is full");
      return 0;
    }
    const std::string field(cad_.Player(row).senha);
    bool good = false;
    if (!IsPasswordHash(field)) {
      good = PlainPasswordMatches(field, upperPassword);  // an older file's
      if (good) UpgradePlain(row, field, upperPassword);
    } else {
      switch (credentials_.Lookup(row, field, upperPassword)) {
        case TCredentialRecord::TVerdict::Good:
          good = true;
          break;
        case TCredentialRecord::TVerdict::Wrong:
          good = false;
          break;
        case TCredentialRecord::TVerdict::Unknown: {
          if (!StoredCostWithin(field, cost_)) {
            // Damaged: refused like a wrong password, and the operator hears of it once.
            if (damagedTold_.insert(row).second)
              ReportFailure(port_, "The password hash of " +
                                       std::string(cad_.Nick(row).substr(0, 64)) + " (row " +
                                       std::to_string(row) +
                                       ") asks for more than ten times this server's cost; it "
                                       "is treated as damaged and that player cannot log in");
            good = false;
            break;
          }
          // A guess from anywhere takes its turn with its nickname's other guesses; the player
          // at the address the row last logged in from does not wait behind them.
          const TSlowKind kind = UsualAddress(row, fromIp) ? TSlowKind::Usual : TSlowKind::Known;
          if (!admission_.StartSlow(fromIp, bytes, NowMs(), kind, upperNick)) {
            events_.DatagramDropped(fromIp);
            return 0;
          }
          auto ok = std::make_shared<bool>(false);
          auto pw = std::make_shared<std::string>(std::move(upperPassword));
          checker_.Post([ok, field, pw] { *ok = VerifyPasswordHash(field, *pw); },
                        [this, alive = std::weak_ptr<char>(alive_), ok, row, field, pw, fromIp] {
                          if (alive.expired()) return;
                          credentials_.Remember(row, field, *pw, *ok);
                          Resume(fromIp, false);
                        });
          return 0;
        }
      }
    }
    if (!good) {
      // From the address where this nickname last logged in, the refusal would reach its own
      // player: that is a forged datagram (or her typing, which her next try mends).
      if (UsualAddress(row, fromIp)) {
        admission_.CountDrop();
        events_.DatagramDropped(fromIp);
        return 0;
      }
      Refuse(fromIp, kSysNickTaken, env.nick, "wrong password");
      return 0;
    }
    // A player's steady stream costs no look-up here: only a new session is noted.
    if (!cad_.Online(row) || cad_.Ip(row) != fromIp) store_.NoteLogIn(row, fromIp);
    cad_.SetMarker(row, TMarker::Online);
    cad_.SetIp(row, fromIp);
    return row;
  }

  // The file has no quoting: such a row would load back with its cells shifted.
  if (!Storable(env.nick) || !Storable(env.password)) {
    Refuse(fromIp, kSysBadChars, env.nick, "a comma or line break in the nickname or password");
    return 0;
  }
  if (const std::string_view refusal = NewNickRefusal(env.nick); !refusal.empty()) {
    Refuse(fromIp, refusal, env.nick,
           refusal == kSysNickTooLong ? "a nickname longer than 32 bytes"
                                      : "a control character in the nickname");
    return 0;
  }
  if (OtherSessionAt(fromIp, 0)) {
    admission_.CountDrop();
    events_.DatagramDropped(fromIp);
    return 0;
  }
  if (Full()) {
    Refuse(fromIp, kSysServerFull, env.nick, "the server is full");
    return 0;
  }
  // A row that never reaches the disk is a promise broken at the next stop.
  if (!store_.KeepsNewRows()) {
    Refuse(fromIp, kSysRegistryDown, env.nick, "the registry cannot be written");
    return 0;
  }
  // A registry the file could not hold would not load again: no more rows once it is that big.
  if (!store_.RoomForRow(env.nick.size())) {
    Refuse(fromIp, kSysServerFull, env.nick, "the registry file is at its size limit");
    return 0;
  }
  if (TAdmission::TSender* s = admission_.Find(fromIp);
      s && s->hasPrepared && s->prepared.upperNick == upperNick &&
      s->prepared.upperPassword == upperPassword) {
    std::string field = std::move(s->prepared.field);
    s->prepared = {};
    s->hasPrepared = false;
    // The row comes, and its player hears of it, once its line is on the disk: the datagram is
    // held meanwhile, and when it comes back it logs the new row in.
    if (admission_.Hold(fromIp, bytes)) {
      TPlayerRow p = NewRow(env.nick, std::move(field), fromIp);
      store_.Journal(
          p, [this, alive = std::weak_ptr<char>(alive_), p, upperNick, upperPassword, fromIp] {
            if (alive.expired()) return;
            // Another registration of the nickname whose line came first has the row.
            if (cad_.FindNick(upperNick) == 0) {
              AddRow(p, upperPassword);
              store_.RequestSave();
            }
            Resume(fromIp, false);
          });
      return 0;
    }
    return Register(env.nick, std::move(field), upperPassword, fromIp);
  }
  if (!admission_.StartSlow(fromIp, bytes, NowMs(), TSlowKind::New)) {
    events_.DatagramDropped(fromIp);
    return 0;
  }
  if (!admission_.TakeRegistration(NowMs(), fromIp, upperNick)) {
    events_.DatagramDropped(fromIp);
    Resume(fromIp, true);  // no hashing after all (dropped and counted); later datagrams go on
    return 0;
  }
  auto prepared = std::make_shared<TAdmission::TPrepared>();
  prepared->upperNick = upperNick;
  prepared->upperPassword = std::move(upperPassword);
  auto error = std::make_shared<std::string>();
  checker_.Post(
      [prepared, error, cost = cost_] {
        try {
          prepared->field = HashPassword(prepared->upperPassword, cost);
        } catch (const std::exception& e) {
          *error = e.what();
        }
      },
      [this, alive = std::weak_ptr<char>(alive_), prepared, error, fromIp] {
        if (alive.expired()) return;
        if (!error->empty()) {
          ReportFailure(port_, *error);
          Resume(fromIp, true);
          return;
        }
        if (TAdmission::TSender* s = admission_.Find(fromIp)) {
          s->prepared = std::move(*prepared);
          s->hasPrepared = true;
        }
        Resume(fromIp, false);
      });
  return 0;
}

void TLogIn::UpgradePlain(int row, const std::string& plain, const std::string& upperPassword) {
  // The log-in goes on at once; the hash comes back later and replaces the plain text only if
  // the row still holds it. One hash per row at a time, however many datagrams come meanwhile.
  if (!upgrading_.insert(row).second) return;
  auto field = std::make_shared<std::string>();
  auto pw = std::make_shared<std::string>(upperPassword);
  checker_.Post(
      [field, pw, cost = cost_] {
        try {
          *field = HashPassword(*pw, cost);
        } catch (const std::exception&) {
          field->clear();  // out of memory: the row stays plain and is tried at its next log-in
        }
      },
      [this, alive = std::weak_ptr<char>(alive_), row, plain, field, pw] {
        if (alive.expired()) return;
        upgrading_.erase(row);
        if (field->empty() || row >= cad_.RowCount() || cad_.Player(row).senha != plain) return;
        cad_.SetCell(colSenha, row, *field);
        credentials_.Remember(row, *field, *pw, true);
      });
}

bool TLogIn::Full() const {
  return cad_.OnlineRows().size() >= admission_.budgets.maxOnline;
}

bool TLogIn::OtherSessionAt(const std::string& fromIp, int row) const {
  for (int other : cad_.OnlineRows())
    if (other != row && cad_.Ip(other) == fromIp) return true;
  return false;
}

bool TLogIn::UsualAddress(int row, const std::string& fromIp) const {
  if (cad_.Ip(row) == fromIp) return true;
  return store_.LastLogInFrom(row, fromIp);
}

bool TLogIn::OwnSession(const TEnvelope& env, const std::string& fromIp) {
  const int row = cad_.FindNick(UpperAscii(env.nick));
  if (row <= 0 || !cad_.Online(row) || cad_.Ip(row) != fromIp) return false;
  return credentials_.Lookup(row, cad_.Player(row).senha, UpperAscii(env.password)) ==
         TCredentialRecord::TVerdict::Good;
}

void TLogIn::Refuse(const std::string& fromIp, std::string_view text, std::string_view nick,
                    std::string_view reason) {
  // An online player is at that address: either a second player behind it or a datagram forged
  // with it as its source. Answering would send "off:" to the player who is there.
  for (int row : cad_.OnlineRows()) {
    if (cad_.Ip(row) == fromIp) {
      admission_.CountDrop();
      events_.DatagramDropped(fromIp);
      return;
    }
  }
  events_.Refused(nick, fromIp, reason);
  out_.SendToIp(fromIp, text);
  out_.SendToIp(fromIp, MsgOff());
}

void TLogIn::Resume(const std::string& ip, bool dropHeld) {
  const std::string held = admission_.FinishSlow(ip);
  if (!dropHeld) handle_(held, ip, true);
  if (TAdmission::TSender* s = admission_.Find(ip); s && !s->waiting) {
    // A registration overtaken by another sender's of the same nickname is not kept.
    s->prepared = {};
    s->hasPrepared = false;
  }
  std::string next;
  while (admission_.PopQueued(ip, next)) handle_(next, ip, false);
}

TPlayerRow TLogIn::NewRow(std::string_view nick, std::string field, const std::string& address) {
  TPlayerRow p;
  p.marker = TMarker::Online;
  p.nick = std::string(nick);
  p.senha = std::move(field);
  p.ip = address;
  p.pontos = "0";
  p.px = "300";
  p.py = "300";
  p.mc = "15";
  p.jg = 0;
  return p;
}

int TLogIn::AddRow(const TPlayerRow& p, std::string_view upperPassword) {
  const int row = cad_.AppendRow(p);
  store_.NoteLogIn(row, p.ip);
  events_.Registered(p.nick, p.ip);
  credentials_.Remember(row, cad_.Player(row).senha, upperPassword, true);
  return row;
}

int TLogIn::Register(std::string_view nick, std::string field, std::string_view upperPassword,
                     const std::string& address) {
  const TPlayerRow p = NewRow(nick, std::move(field), address);
  const int row = AddRow(p, upperPassword);
  store_.Journal(p, {}, true);
  store_.RequestSave();
  return row;
}

}  // namespace kv
