#pragma once
// The text messages of the game, in both directions. One message is one UDP datagram; its bytes
// are the message (cp1252, no terminator, no length prefix).
//
// Envelope, client to server (every command travels in one):
//
//   # - / nickname | password | c o d : argument
//   '--'                      '-----' '-' '------'
//   prefix ("#-/")           code    colon (never checked) argument (key commands: own slot)
//
// Server message, server to client:
//
//   c o d : payload          fields inside the payload end with "|"
//   m t l                    the end of a tick alone has no colon
//
//   tnk:slot|present|x|y|throttle|hullAngle|turretAngle|ammo|...
//   tro:index|x|y|life|...
//   bls:x1|y1|x2|y2|x3|y3|x4|y4|x5|y5|
//   nik:slot|nickname        fot:slot|nickname   (the nickname is the rest, "|" included)
//   srv:address  sys:text  off:  png:  fla:n  jog:slot  sng:slot  mtl:  mtl
//
// Ours beyond those (docs/protocol.md; a peer that knows only the ones above ignores them):
//
//   pts:slot|points|given|taken|   the slot holder's career points, hits given and taken
//   rnd:slot|nickname              the slot's holder won the round (the nickname is the rest)
//   mch:slot|nickname              the slot's holder won the match (the nickname is the rest)
//   mst:round|hits|rounds|         the match in play: its round, the hits and rounds that win
//   msc:slot|rounds|given|taken|gained|   a slot's figures over the match
//   frm:message LF message ...     a whole tick in one datagram, for a player who asked ("frm:")
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/wire/GameRules.h"

namespace kv {

// An error that ends the handling of one event; the program reports it and goes on.
class KvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Strict decimal conversion: an optional minus sign and digits, 32-bit range.
// Anything else throws KvError "'<text>' is not a valid integer value".
int StrToInt(std::string_view text);
// The same conversion without throwing: empty for anything StrToInt refuses.
std::optional<int> ParseInt(std::string_view text);
// StrToInt's error text for text.
std::string NotAnInteger(std::string_view text);

// The field before the first "|" of payload; the field and its bar leave the payload.
// Without a bar the field is empty and the payload stays as it was.
std::string_view TakeField(std::string_view& payload);

std::string BuildEnvelope(std::string_view nick, std::string_view password,
                          std::string_view command);

struct TEnvelope {
  std::string_view nick;
  std::string_view password;
  std::string_view code;
  std::string_view argument;
};
// Views into datagram. Empty when the datagram is not an envelope (shorter than 6 bytes, or
// not "#" first and "/" third); the second byte and the colon are never looked at.
std::optional<TEnvelope> ParseEnvelope(std::string_view datagram);

struct TMessage {
  std::string_view code;     // first three bytes (fewer if the text is shorter)
  std::string_view payload;  // from the fifth byte on
};
// Empty for an empty datagram.
std::optional<TMessage> SplitMessage(std::string_view datagram);

// The system's own texts.
inline constexpr std::string_view kSysNickTaken = "sys:Esse nick j\xE1 existe!";
inline constexpr std::string_view kSysServerFull = "sys:Servidor cheio";
inline constexpr std::string_view kSysBadChars = "sys:Apelido ou senha com caractere inv\xE1lido";
// Why a session ended, before its "off:": the same player logged in from another address, or
// the operator removed her.
inline constexpr std::string_view kSysTakenOver = "sys:Voc\xEA entrou de outro endere\xE7o";
inline constexpr std::string_view kSysKicked = "sys:Voc\xEA foi removido da partida";

// Builders of every server message, shared by both programs and the tests.
std::string MsgSrv(std::string_view address);
std::string MsgNik(int slot, std::string_view nick);
std::string MsgFot(int slot, std::string_view nick);
inline std::string MsgOff() {
  return "off:";
}
inline std::string MsgPng() {
  return "png:";
}
std::string MsgFla(int value);
std::string MsgJog(int slot);
std::string MsgTnk(int slot, int present, int x, int y, int throttle, int hullAngle,
                   int turretAngle, int ammo);
std::string MsgTro(int index, int x, int y, int life);
std::string MsgSng(int slot);
// A slot's figures: its holder's career points and the hits given and taken since the holder
// took the slot (or since the round began).
std::string MsgPts(int slot, int points, int given, int taken);
// The slot's holder has won the round.
std::string MsgRnd(int slot, std::string_view nick);
// The slot's holder has won the match.
std::string MsgMch(int slot, std::string_view nick);
// The match in play: the round (from 1), the hits that win it and the rounds that win the match.
std::string MsgMst(int round, int hits, int rounds);
// A slot's figures over the match: rounds won, hits given and taken, career points gained.
std::string MsgMsc(int slot, int rounds, int given, int taken, int gained);
// The nickname a computer-driven tank plays under in slot n (1..4): "Robô n" in cp1252. Both
// programs know it: the server refuses it to every person.
std::string BotNick(int n);
std::string MsgBls(const std::array<int, 2 * kCrates>& xy);
inline std::string MsgMtl() {
  return "mtl";
}  // end of a tick
inline std::string MsgMtlJoin() {
  return "mtl:";
}  // end of a join into a slot

// A whole tick in one datagram: "frm:" and the tick's messages in their order, joined by LF. Sent
// only to a player whose client asked for it with the command "frm:" (docs/protocol.md).
inline constexpr std::string_view kFramePrefix = "frm:";
inline constexpr char kFrameSeparator = '\n';
// The frame of messages into frame; false (frame cleared) when it would pass kMaxDatagram, and
// the tick then goes message by message.
bool BuildFrame(const std::vector<std::string>& messages, std::string& frame);

}  // namespace kv
