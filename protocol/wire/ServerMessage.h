#pragma once
// Server messages as typed values: one decoder, driven by one table of the messages' shapes (in
// ServerMessage.cpp, beside the builders of Wire.h), read by the client, its effects and the
// fuzzers alike.
//
// A message is its first three bytes (the code) and its payload from the fifth byte on; the
// fourth byte is never looked at. Numeric fields end with "|", except where a message's number is
// its whole payload ("fla:", "jog:", "sng:"). Decoding stops at the first bad field: the fields
// before it are kept (the client stores them, as it always has) and the error names the field.
//
// A code the table does not know decodes to TUnknownMessage, which the client ignores: a peer
// may add messages of its own.
#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/wire/GameRules.h"

namespace kv {

struct TSrvMessage {  // "srv:address", the answer to a search
  std::string_view address;
  bool operator==(const TSrvMessage&) const = default;
};
struct TSysMessage {  // "sys:text", a line for the status bar
  std::string_view text;
  bool operator==(const TSysMessage&) const = default;
};
struct TOffMessage {  // "off:", the server signs the player off
  bool operator==(const TOffMessage&) const = default;
};
struct TPngMessage {  // "png:", the liveness question
  bool operator==(const TPngMessage&) const = default;
};
struct TEndOfTickMessage {  // "mtl" (end of a tick) or "mtl:" (end of a join)
  bool operator==(const TEndOfTickMessage&) const = default;
};
struct TFlaMessage {  // "fla:n", the place in the line
  int place = 0;
  bool operator==(const TFlaMessage&) const = default;
};
struct TJogMessage {  // "jog:slot", the player's tank
  int slot = 0;
  bool operator==(const TJogMessage&) const = default;
};
struct TSngMessage {  // "sng:slot", a tank was hit
  int slot = 0;
  bool operator==(const TSngMessage&) const = default;
};
struct TNikMessage {  // "nik:slot|nickname"; the nickname is the rest, bars included
  int slot = 0;
  std::string_view nick;
  bool operator==(const TNikMessage&) const = default;
};
struct TFotMessage {  // "fot:slot|nickname"; the photo of that nickname
  int slot = 0;
  std::string_view nick;
  bool operator==(const TFotMessage&) const = default;
};
struct TTnkMessage {  // "tnk:slot|present|x|y|throttle|hullAngle|turretAngle|ammo|..."
  int slot = 0, present = 0, x = 0, y = 0, throttle = 0, hullAngle = 0, turretAngle = 0, ammo = 0;
  bool operator==(const TTnkMessage&) const = default;
};
struct TTroMessage {  // "tro:index|x|y|life|..."
  int index = 0, x = 0, y = 0, life = 0;
  // The bullet record the index names (0 .. kBullets - 1), or kNoBullet when it names none: an
  // index outside the run, or one that is not the start of a record.
  constexpr int Bullet() const {
    if (index < 0 || index > kMaxBulletIndex || index % kBulletIndexStep != 0) return kNoBullet;
    return index / kBulletIndexStep;
  }
  bool operator==(const TTroMessage&) const = default;
};
struct TBlsMessage {  // "bls:x1|y1|...|x5|y5|"
  std::array<int, 2 * kCrates> xy{};
  bool operator==(const TBlsMessage&) const = default;
};
// Ours beyond the original catalogue (docs/protocol.md).
struct TPtsMessage {  // "pts:slot|points|given|taken|", a slot's figures
  int slot = 0, points = 0, given = 0, taken = 0;
  bool operator==(const TPtsMessage&) const = default;
};
struct TRndMessage {  // "rnd:slot|nickname", a round won; the nickname is the rest
  int slot = 0;
  std::string_view nick;
  bool operator==(const TRndMessage&) const = default;
};
struct TMchMessage {  // "mch:slot|nickname", a match won; the nickname is the rest
  int slot = 0;
  std::string_view nick;
  bool operator==(const TMchMessage&) const = default;
};
struct TMstMessage {  // "mst:round|hits|rounds|", the match in play
  int round = 0, hits = 0, rounds = 0;
  bool operator==(const TMstMessage&) const = default;
};
struct TMscMessage {  // "msc:slot|rounds|given|taken|gained|", a slot's figures over the match
  int slot = 0, rounds = 0, given = 0, taken = 0, gained = 0;
  bool operator==(const TMscMessage&) const = default;
};
struct TInfMessage {      // "inf:name|people|bots|waiting|online|max|", a server's answer to "inf:"
  std::string_view name;  // up to the first "|"
  int people = 0, bots = 0, waiting = 0, online = 0, max = 0;
  bool operator==(const TInfMessage&) const = default;
};
struct TMsgMessage {  // "msg:nick|text", a chat line; the nickname ends at the first "|"
  std::string_view nick;
  std::string_view text;  // the rest, bars included
  bool operator==(const TMsgMessage&) const = default;
};
struct TUnknownMessage {  // a code this program does not know (or an empty datagram)
  std::string_view code;
  std::string_view payload;
  bool operator==(const TUnknownMessage&) const = default;
};

using TServerMessage =
    std::variant<TUnknownMessage, TSrvMessage, TSysMessage, TOffMessage, TPngMessage,
                 TEndOfTickMessage, TFlaMessage, TJogMessage, TSngMessage, TNikMessage, TFotMessage,
                 TTnkMessage, TTroMessage, TBlsMessage, TPtsMessage, TRndMessage, TInfMessage,
                 TMsgMessage, TMchMessage, TMstMessage, TMscMessage>;

struct TDecodedMessage {
  std::string_view code;   // the first three bytes (fewer if the datagram is shorter)
  TServerMessage message;  // views into the datagram
  // Numeric fields read, in the order of the message's shape; a bad field ends the count.
  int fields = 0;
  // "'<field>' is not a valid integer value" for the first bad field; empty when all are good.
  std::string error;

  bool Complete() const { return error.empty(); }
};

// The datagram as a typed message. Never throws; the views last as long as the datagram.
TDecodedMessage DecodeServerMessage(std::string_view datagram);

// The messages one datagram carries, each handed to take in order: a frame's ("frm:" and a
// tick's messages joined by LF, docs/protocol.md), or else the datagram itself. A frame is
// never nested: a piece that starts with "frm:" is one message like any other.
template <class TTake>
void ForEachMessage(std::string_view datagram, TTake&& take) {
  constexpr std::string_view kPrefix = "frm:";
  if (datagram.substr(0, kPrefix.size()) != kPrefix) {
    take(datagram);
    return;
  }
  std::string_view rest = datagram.substr(kPrefix.size());
  for (;;) {
    const std::size_t lf = rest.find('\n');
    take(rest.substr(0, lf));
    if (lf == std::string_view::npos) return;
    rest.remove_prefix(lf + 1);
  }
}

}  // namespace kv
