#pragma once
// Log-in and registration without slow work on the tick's thread.
//
// A password this process has verified for a row is recognised through the credential record in
// microseconds. Any other check of a stored hash, and the hashing of a new player's password, go
// to the checker; the datagram is held and that sender's later datagrams queue behind it (the
// admission), and when the answer is back the held datagram goes on from its log-in step, then
// the queue in arrival order. Replies per sender thus keep the order of a single-threaded server.
//
// A plain password from an older file logs in at once; the checker then hashes it, and the
// row's Senha holds the hash from then on (the next save writes it).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "protocol/wire/Clock.h"
#include "protocol/wire/Wire.h"
#include "server/Outbox.h"
#include "server/ServerPort.h"
#include "server/base/Worker.h"
#include "server/door/Admission.h"
#include "server/door/PasswordHash.h"
#include "server/log/EventLog.h"
#include "server/registry/Registry.h"
#include "server/registry/RegistryStore.h"

namespace kv {

// The longest nickname a new registration takes, in bytes of cp1252: what a player panel's
// label and the registry's grid show whole. Longer rows already in the file load as they are.
inline constexpr std::size_t kNickMaxBytes = 32;
inline constexpr std::string_view kSysNickTooLong = "sys:Apelido longo demais (at\xE9 32 letras)";
// A registration while the registry cannot be written: its row would be lost.
inline constexpr std::string_view kSysRegistryDown = "sys:Cadastro indispon\xEDvel";

class TLogIn {
 public:
  // Hands a datagram back to the dispatcher: resumed is true for the one whose log-in waited
  // (its discovery answer already went out).
  using THandle =
      std::function<void(std::string_view bytes, const std::string& fromIp, bool resumed)>;

  TLogIn(TRegistry& cad, TRegistryStore& store, TOutbox& out, TServerPort& port, TEventLog& events,
         TWorker& checker, TPwCost cost, TClock clockMs, THandle handle);

  // The log-in step: the row to go on with, or 0 when the datagram ends here (refused, dropped,
  // or held until the checker's answer brings it back).
  int LogIn(const TEnvelope& env, const std::string& fromIp, std::string_view bytes);
  // A new row for nick with the Senha field already made (the hash of upperPassword), online at
  // address and known from now on; its line goes to the journal and the file is saved in the
  // background. (A log-in's registration waits for the journal before its row comes.)
  int Register(std::string_view nick, std::string field, std::string_view upperPassword,
               const std::string& address);

  // Whether fromIp waits for a check: its datagrams then queue (Enqueue).
  bool Waiting(const std::string& fromIp) { return admission_.Waiting(fromIp); }
  // Whether env is from the online player at fromIp, with the password this process verified
  // for her: such a datagram never waits behind the checks of other datagrams from her address.
  bool OwnSession(const TEnvelope& env, const std::string& fromIp);
  void Enqueue(const std::string& fromIp, std::string_view bytes) {
    if (!admission_.Enqueue(fromIp, bytes)) events_.DatagramDropped(fromIp);
  }

  // Every refusal of a log-in: text then "off:" to fromIp, unless an online row has that address
  // (anything sent there would reach the player who is there) or the refusals' budget of fromIp
  // or of the whole server is spent; then the datagram is counted as dropped. The console hears
  // why nick was refused.
  void Refuse(const std::string& fromIp, std::string_view text, std::string_view nick,
              std::string_view reason);

  TAdmission& Admission() { return admission_; }
  TCredentialRecord& Credentials() { return credentials_; }
  const TPwCost& Cost() const { return cost_; }
  std::int64_t NowMs() const;

 private:
  void Resume(const std::string& ip, bool dropHeld);
  // A new player's row as a registration makes it, online at address.
  static TPlayerRow NewRow(std::string_view nick, std::string field, const std::string& address);
  // Appends p, which logs in with upperPassword from now on.
  int AddRow(const TPlayerRow& p, std::string_view upperPassword);
  void UpgradePlain(int row, const std::string& plain, const std::string& upperPassword);
  // Whether as many players are online as the server takes.
  bool Full() const;
  // Whether another row than row (0: any row) is online at fromIp. Its player is there, or the
  // datagram is forged with her address: either way a second nickname's session there would
  // send her "jog:", "fla:" or "off:" meant for another.
  bool OtherSessionAt(const std::string& fromIp, int row) const;
  // Whether fromIp is where row's player is, or last logged in from successfully.
  bool UsualAddress(int row, const std::string& fromIp) const;

  TRegistry& cad_;
  TRegistryStore& store_;
  TOutbox& out_;
  TServerPort& port_;
  TEventLog& events_;
  TWorker& checker_;
  TPwCost cost_;
  TClock clockMs_;
  THandle handle_;
  TAdmission admission_;
  TCredentialRecord credentials_;
  std::unordered_set<int> upgrading_;    // rows whose plain password is being hashed
  std::unordered_set<int> damagedTold_;  // rows whose damaged hash the operator has heard of
  // A check's answer comes back only while this log-in lives.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace kv
