#include "client/core/Session.h"

#include <variant>

#include "protocol/wire/Wire.h"

namespace kv {

namespace {

// The longest command this client sends ("kdr:" and a one-digit slot): an envelope that fits
// with it fits with every other command too.
constexpr std::size_t kLongestCommand = 5;

std::size_t EnvelopeSize(std::size_t nick, std::size_t password, std::size_t command) {
  return 3 + nick + 1 + password + 1 + command;
}

bool ValidSlot(int n) {
  return n >= 1 && n <= kSlots;
}

std::string SearchAddressOf(const std::string& own) {
  const std::size_t dot = own.rfind('.');
  if (dot == std::string::npos) return {};
  return own.substr(0, dot + 1) + "255";
}

const std::string kNowhere;

}  // namespace

std::string_view StateName(TSessionState state) {
  switch (state) {
    case TSessionState::idle:
      return "idle";
    case TSessionState::searching:
      return "searching";
    case TSessionState::online:
      return "online";
    case TSessionState::inTank:
      return "in a tank";
    case TSessionState::inLine:
      return "in the line";
    case TSessionState::lost:
      return "server lost";
    case TSessionState::signedOff:
      return "signed off";
  }
  return "?";
}

std::string_view EventName(TSessionEvent event) {
  switch (event) {
    case TSessionEvent::serverFound:
      return "server found";
    case TSessionEvent::serverLost:
      return "server lost";
    case TSessionEvent::serverBack:
      return "server back";
    case TSessionEvent::gotTank:
      return "got a tank";
    case TSessionEvent::promoted:
      return "promoted";
    case TSessionEvent::queued:
      return "queued";
    case TSessionEvent::signedOff:
      return "signed off";
    case TSessionEvent::refused:
      return "refused";
    case TSessionEvent::left:
      return "left";
  }
  return "?";
}

TSession::TSession(TSessionPort& port, std::string ownAddress)
    : port_(port),
      ownAddress_(std::move(ownAddress)),
      searchAddress_(SearchAddressOf(ownAddress_)) {}

void TSession::SetCredentials(std::string nick, std::string password) {
  nick_ = std::move(nick);
  password_ = std::move(password);
}

const std::string& TSession::Destination() const {
  switch (state_) {
    case TSessionState::searching:
      return loginAddress_.empty() ? searchAddress_ : loginAddress_;
    case TSessionState::online:
    case TSessionState::inTank:
    case TSessionState::inLine:
    case TSessionState::lost:
      return serverAddress_;
    case TSessionState::idle:
    case TSessionState::signedOff:
      break;
  }
  return kNowhere;
}

TSessionState TSession::SeatedState() const {
  if (slot_ != 0) return TSessionState::inTank;
  if (place_ != 0) return TSessionState::inLine;
  return TSessionState::online;
}

bool TSession::Watching() const {
  return state_ == TSessionState::online || state_ == TSessionState::inTank ||
         state_ == TSessionState::inLine;
}

void TSession::SetStatus(std::string text) {
  status_ = std::move(text);
}

std::string TSession::StatusOfThePlace() const {
  if (place_ > 0) return std::string(kStatusQueue) + std::to_string(place_);
  return std::string(kStatusOk);
}

void TSession::AskServer(std::int64_t now) {
  lastAskMs_ = now;
  // The server forgets a player's request for frames when it hears "srv:" from it.
  framesAsked_ = false;
  SendCommand("srv:");
}

void TSession::AskFrames() {
  if (framesAsked_ || (state_ != TSessionState::inTank && state_ != TSessionState::inLine)) return;
  framesAsked_ = true;
  SendCommand("frm:");
}

void TSession::SendCommand(std::string_view command) {
  const std::string& to = Destination();
  if (to.empty()) return;
  if (EnvelopeSize(nick_.size(), password_.size(), command.size()) > kMaxDatagram) {
    // Possible only when the fields were changed after entering; the transport would cut it.
    SetStatus(std::string(kStatusTooLong));
    port_.SessionShownChanged();
    return;
  }
  port_.SendDatagram(to, BuildEnvelope(nick_, password_, command));
}

// ---------------------------------------------------------------------------------------------
// The player

void TSession::EnterOrLeave(std::int64_t now) {
  if (state_ == TSessionState::idle) {
    if (nick_.empty()) {
      SetStatus(std::string(kStatusNoNick));
    } else if (password_.empty()) {
      SetStatus(std::string(kStatusNoPassword));
    } else if (EnvelopeSize(nick_.size(), password_.size(), kLongestCommand) > kMaxDatagram) {
      SetStatus(std::string(kStatusTooLong));
    } else if (searchAddress_.empty() && choiceAddress_.empty()) {
      SetStatus(std::string(kStatusNoNetwork));
    } else {
      SetStatus(std::string(kStatusSearching));
      // A new search: the first answer to it decides who the server is.
      serverAddress_.clear();
      loginAddress_ = choiceAddress_;
      place_ = 0;
      reasonGiven_ = false;
      state_ = TSessionState::searching;
      AskServer(now);
    }
  } else {
    SendCommand("off:");
    serverKnown_ = false;
    SetStatus({});
    // An answer to a search given up on no longer counts; whoever left has no tank and no
    // place, and keys go to the fields again.
    state_ = TSessionState::idle;
    place_ = 0;
    slot_ = 0;
    port_.SessionEvent(TSessionEvent::left);
  }
  port_.SessionShownChanged();
}

void TSession::Quit() {
  if (Entered()) SendCommand("off:");
}

bool TSession::Key(int key, bool ctrl) {
  if (slot_ == 0) return false;
  const char* code = nullptr;
  switch (key) {
    case vkRight:
      code = ctrl ? "ktr:" : "kdr:";
      break;
    case vkLeft:
      code = ctrl ? "kte:" : "kes:";
      break;
    case vkUp:
      code = "kup:";
      break;
    case vkDown:
      code = "kdw:";
      break;
    case vkSpace:
      code = "ksp:";
      break;
    default:
      break;
  }
  if (code != nullptr) {
    SendCommand(std::string(code) + std::to_string(slot_));
    port_.TankKeySent(std::string_view(code, 3));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The server

bool TSession::Hears(const std::string& fromIp) const {
  return serverAddress_.empty() || fromIp == serverAddress_;
}

bool TSession::Datagram(const TDecodedMessage& d, const std::string& fromIp,
                        const std::function<std::int64_t()>& now) {
  // Once the server is known, nobody else speaks for it.
  if (!Hears(fromIp)) return false;
  if (!serverAddress_.empty()) lastHeardMs_ = now();
  // Whether the message before this one was a "sys:" (the reason of an "off:" that follows it).
  const bool reasonJustBefore = sysJustBefore_;
  sysJustBefore_ = std::holds_alternative<TSysMessage>(d.message);
  if (std::holds_alternative<TPngMessage>(d.message)) {
    SendCommand("png:");
  } else if (std::holds_alternative<TSrvMessage>(d.message)) {
    // Only an answer to our own search, or to our asking a silent server again, counts, and the
    // address it names is not trusted: later commands carry the password, so they go where the
    // answer really came from.
    if (state_ != TSessionState::searching && state_ != TSessionState::lost) return true;
    const bool back = state_ == TSessionState::lost;
    serverAddress_ = fromIp;
    lastHeardMs_ = now();
    state_ = SeatedState();
    AskFrames();
    serverKnown_ = true;
    SetStatus(StatusOfThePlace());
    port_.SessionEvent(back ? TSessionEvent::serverBack : TSessionEvent::serverFound);
    port_.SessionShownChanged();
  } else if (std::holds_alternative<TOffMessage>(d.message)) {
    // A refusal of the log-in (its reason came just before, and nobody was seated) gives the
    // fields back at once, so that the player can mend them; otherwise only the next press of
    // the button does.
    if (Entered() && reasonGiven_ && slot_ == 0 && place_ == 0) {
      reasonGiven_ = false;
      state_ = TSessionState::idle;
      serverKnown_ = false;
      if (status_ == kSysNickTaken.substr(4))
        SetStatus(status_ + std::string(kStatusWrongPassword));
      port_.SessionEvent(TSessionEvent::refused);
      port_.SessionShownChanged();
      return true;
    }
    // A session the server ended while it played (taken over from another address, removed by
    // the operator): back to the log-in at once, with the reason the server gave just before,
    // or else a word of ours. A search, or a server being asked again, ends as it always did.
    if (Watching()) {
      state_ = TSessionState::idle;
      serverKnown_ = false;
      slot_ = 0;
      place_ = 0;
      if (!reasonJustBefore) SetStatus(std::string(kStatusSignedOff));
      port_.SessionEvent(TSessionEvent::signedOff);
      port_.SessionShownChanged();
      return true;
    }
    if (Entered()) state_ = TSessionState::signedOff;
    serverKnown_ = false;
    slot_ = 0;
    place_ = 0;
    port_.SessionEvent(TSessionEvent::signedOff);
    port_.SessionShownChanged();
  } else if (const auto* sys = std::get_if<TSysMessage>(&d.message)) {
    reasonGiven_ = Entered() && slot_ == 0 && place_ == 0;
    SetStatus(std::string(sys->text));
    port_.SessionShownChanged();
  } else if (const auto* fla = std::get_if<TFlaMessage>(&d.message)) {
    // The place in the line, 1 being next to get a tank. A player who has left is in no line,
    // whatever a server that missed the "off:" says.
    // No server holds a line as long as kMaxPlace: a place beyond it is forged, and not taken.
    if (!d.Complete() || fla->place < 1 || fla->place > kMaxPlace || !Entered()) return true;
    place_ = fla->place;
    // Whoever waits holds no tank, whatever slot a server before a restart had given.
    slot_ = 0;
    if (Watching()) state_ = TSessionState::inLine;
    AskFrames();
    port_.SessionEvent(TSessionEvent::queued);
    // The status line says the server is silent until it answers.
    if (state_ == TSessionState::lost) return true;
    SetStatus(StatusOfThePlace());
    port_.SessionShownChanged();
  } else if (const auto* jog = std::get_if<TJogMessage>(&d.message)) {
    // Nor is one who has left seated again: the keys stay with the fields.
    if (!d.Complete() || !ValidSlot(jog->slot) || !Entered()) return true;
    const bool waited = place_ != 0;
    slot_ = jog->slot;
    place_ = 0;
    if (Watching()) state_ = TSessionState::inTank;
    AskFrames();
    port_.SessionEvent(waited ? TSessionEvent::promoted : TSessionEvent::gotTank);
    if (state_ == TSessionState::lost) return true;
    SetStatus(StatusOfThePlace());
    port_.SessionShownChanged();
  }
  return true;
}

void TSession::Watch(std::int64_t now) {
  if (state_ == TSessionState::searching) {
    // A server started after the client is found by the next repeat.
    if (now - lastAskMs_ >= kSearchRepeatMs) AskServer(now);
  } else if (Watching()) {
    if (now - lastHeardMs_ < kSilenceMs) return;
    state_ = TSessionState::lost;
    serverKnown_ = false;
    SetStatus(std::string(kStatusNoAnswer));
    port_.SessionEvent(TSessionEvent::serverLost);
    port_.SessionShownChanged();
    AskServer(now);
  } else if (state_ == TSessionState::lost && now - lastAskMs_ >= kSearchRepeatMs) {
    AskServer(now);
  }
}

}  // namespace kv
