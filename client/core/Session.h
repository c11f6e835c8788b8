#pragma once
// The connection of one player to the server, free of Qt: an explicit state, the addresses, the
// nickname and password, the own slot and the place in the line, the watch's times, and the
// status line, LED and fields that follow from them. Everything it sends goes through
// TSessionPort; it never touches the world mirror or the view, it tells the conductor what
// happened (TSessionEvent) and the conductor lets the other rooms follow.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "protocol/wire/ServerMessage.h"

namespace kv {

enum class TSessionState {
  idle,       // not entered: the fields are editable, nothing is sent
  searching,  // a discovery is out and no "srv:" answer has been taken yet
  online,     // the server is known; neither a tank nor a place in the line yet
  inTank,     // the server is known and gave this player a tank
  inLine,     // the server is known and holds this player in its line
  lost,       // the known server went silent; it is being asked again (slot and place kept)
  signedOff,  // the server said "off:" to a search or while it was silent; nothing goes out until
              // the player leaves (an "off:" while in the game is idle again at once)
};
std::string_view StateName(TSessionState state);

enum class TSessionEvent {
  serverFound,  // the first answer to a search was taken
  serverLost,   // the known server went silent
  serverBack,   // a silent server answered again (perhaps restarted: its nicknames come anew)
  gotTank,      // "jog:" gave a tank (Slot())
  promoted,     // "jog:" gave a tank to a player who was waiting in the line
  queued,       // "fla:" put the player in the line (Place())
  signedOff,    // the server signed the player off (in the game: idle again, the reason shown)
  refused,      // the server refused the log-in (its reason on the status line): idle again
  left,         // the player left (the enter/leave button)
};
std::string_view EventName(TSessionEvent event);

class TSessionPort {
 public:
  virtual ~TSessionPort() = default;
  virtual void SendDatagram(const std::string& host, std::string_view bytes) = 0;
  virtual void SessionEvent(TSessionEvent event) = 0;
  // The status line, the LED or the fields changed.
  virtual void SessionShownChanged() = 0;
  // A key command for the own tank went to the server ("kdr", "ktr", "kes", "kte", "kup", "kdw",
  // "ksp", without the slot).
  virtual void TankKeySent(std::string_view /*code*/) {}
};

inline constexpr std::string_view kStatusNoNetwork = "Sem rede";
inline constexpr std::string_view kStatusTooLong = "Apelido ou senha longos demais";
inline constexpr std::string_view kStatusOk = "Ok";
inline constexpr std::string_view kStatusNoAnswer = "Servidor n\xE3o responde";
inline constexpr std::string_view kStatusQueue = "Na fila: ";  // followed by the place
inline constexpr std::string_view kStatusNoNick = "Digite seu apelido";
inline constexpr std::string_view kStatusNoPassword = "Digite sua senha";
inline constexpr std::string_view kStatusSearching = "Procurando servidor...";
// The server ended the session without saying why.
inline constexpr std::string_view kStatusSignedOff = "Sess\xE3o encerrada pelo servidor";
// What the client adds to the server's refusal of a known nickname with another password.
inline constexpr std::string_view kStatusWrongPassword = " (senha errada?)";

// The connection watch (Watch), in milliseconds of the client's clock.
inline constexpr std::int64_t kSearchRepeatMs = 2000;  // "srv:" again while nobody answers
inline constexpr std::int64_t kSilenceMs = 3000;       // the known server counts as gone

// The longest line a server can hold, with room to spare (each place is a player online): a
// "fla:" beyond it is not taken, nor an answer to the list's probe with a figure beyond it.
inline constexpr int kMaxPlace = 1000000;

// Virtual-key codes of the keys the game uses.
inline constexpr int vkSpace = 32, vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40;

class TSession {
 public:
  // ownAddress: the machine's own address (LocalAddress); the search goes to its ".255".
  TSession(TSessionPort& port, std::string ownAddress);

  // ---- verbs ----
  // The enter/leave button: enters from idle (or refuses, saying why in the status line), and
  // leaves from every other state.
  void EnterOrLeave(std::int64_t now);
  // The program ends: a player who entered signs off.
  void Quit();
  // Whether a datagram from fromIp is heard at all: once the server is known, nobody else is.
  bool Hears(const std::string& fromIp) const;
  // A datagram from fromIp. False when it is dropped whole (the server is known and someone
  // else sent it); otherwise the session has taken its part and the other rooms take theirs.
  // now is read only when the time matters (the server is or becomes known).
  bool Datagram(const TDecodedMessage& decoded, const std::string& fromIp,
                const std::function<std::int64_t()>& now);
  // The connection watch, called often: repeats the search, notices a silent server and asks
  // it again.
  void Watch(std::int64_t now);
  // A key in the battlefield: true when consumed (a tank is held), whatever it sends.
  bool Key(int key, bool ctrl);
  // The server chosen from the list for the next log-in ("" none: the log-in is broadcast). Read
  // when the player enters.
  void SetServerChoice(std::string address) { choiceAddress_ = std::move(address); }
  // The nickname and the password the player typed, kept up to date by the window.
  void SetCredentials(std::string nick, std::string password);

  // ---- what it holds ----
  TSessionState State() const { return state_; }
  bool Entered() const { return state_ != TSessionState::idle; }
  const std::string& OwnAddress() const { return ownAddress_; }
  // The own address with its last part replaced by 255 ("" when it has no dot).
  const std::string& SearchAddress() const { return searchAddress_; }
  // The sender of the "srv:" answer taken; once set, other senders are dropped ("" none yet).
  const std::string& ServerAddress() const { return serverAddress_; }
  // The server the log-in went to, "" when it was broadcast.
  const std::string& ChosenAddress() const { return loginAddress_; }
  // Where commands go now: the chosen server or else the search address while searching, the server
  // while it is known and the player is in, else nowhere ("").
  const std::string& Destination() const;
  int Slot() const { return slot_; }    // own tank, 0 none
  int Place() const { return place_; }  // place in the line, 0 when not waiting
  const std::string& Status() const { return status_; }
  // The status line tells the place in the line (and nothing else).
  bool StatusIsThePlace() const {
    return state_ == TSessionState::inLine && place_ > 0 && status_ == StatusOfThePlace();
  }
  bool ServerKnown() const { return serverKnown_; }

  // Sends one command in an envelope. Nothing goes out without a destination, nor an envelope
  // over one datagram (the status line says so).
  void SendCommand(std::string_view command);

 private:
  bool Watching() const;
  void AskServer(std::int64_t now);
  void SetStatus(std::string text);
  std::string StatusOfThePlace() const;
  // The state the known server puts the player in, from the slot and the place.
  TSessionState SeatedState() const;
  // Once per entry into a tank or the line (each "srv:" sent starts a new one): asks the server
  // for each tick as one datagram ("frm:"). A server that does not know the command ignores it.
  void AskFrames();

  TSessionPort& port_;
  TSessionState state_ = TSessionState::idle;
  std::string ownAddress_;
  std::string searchAddress_;
  std::string serverAddress_;
  std::string choiceAddress_;  // the list's choice, taken on entering
  std::string loginAddress_;   // where this search goes: the choice, or "" for the broadcast
  std::string nick_, password_;
  int slot_ = 0;
  int place_ = 0;
  std::string status_;
  bool serverKnown_ = false;
  std::int64_t lastHeardMs_ = 0;  // the last datagram from the known server
  std::int64_t lastAskMs_ = 0;    // the last "srv:" sent
  // A "sys:" came while the player held neither a tank nor a place: an "off:" now is a refusal.
  bool reasonGiven_ = false;
  bool sysJustBefore_ = false;  // the last message heard from the server was a "sys:"
  bool framesAsked_ = false;    // "frm:" sent since the last "srv:"
};

}  // namespace kv
