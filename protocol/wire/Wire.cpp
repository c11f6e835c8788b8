/*
 * Provides the wire's text helpers: a strict decimal parser used by every numeric field, splitting
 * on '|', the "#-/nick|password|command" envelope, and the code/payload split. It also holds the
 * builders of the server messages, whose numeric fields each end with a bar, and BuildFrame, which
 * joins messages with a separator or refuses when the result would exceed kMaxDatagram.
 */
#include "protocol/wire/Wire.h"

#include <charconv>
#include <limits>

namespace kv {

// Accepts one optional '-' and at least one digit, nothing else: no '+', spaces or empty text,
// though leading zeros pass. The value is held in a long long, and reading stops once it passes
// INT_MAX + 1, the largest magnitude a negative int can have. So "-2147483648" is kept, while
// "2147483648" passes the loop and fails the range check after it.
std::optional<int> ParseInt(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  bool ok = i < text.size();
  long long value = 0;
  for (; ok && i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    value = value * 10 + (c - '0');
    if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) ok = false;
  }
  if (ok) {
    if (negative) value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
      ok = false;
  }
  if (!ok) return std::nullopt;
  return static_cast<int>(value);
}

std::string NotAnInteger(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

// Same parse, but a bad text throws KvError carrying the message the decoder records.
int StrToInt(std::string_view text) {
  const std::optional<int> value = ParseInt(text);
  if (!value) throw KvError(NotAnInteger(text));
  return *value;
}

// A field exists only when a bar ends it. With no bar left, payload stays whole and an empty view
// is returned, which ParseInt rejects.
std::string_view TakeField(std::string_view& payload) {
  const std::size_t bar = payload.find('|');
  if (bar == std::string_view::npos) return {};
  std::string_view field = payload.substr(0, bar);
  payload.remove_prefix(bar + 1);
  return field;
}

std::string BuildEnvelope(std::string_view nick, std::string_view password,
                          std::string_view command) {
  std::string out;
  out.reserve(5 + nick.size() + password.size() + command.size());
  out.append("#-/").append(nick).append("|").append(password).append("|").append(command);
  return out;
}

std::optional<TEnvelope> ParseEnvelope(std::string_view datagram) {
  // Needs at least six bytes, with '#' first and '/' third; the second byte is not checked. When a
  // bar is missing, that field comes back empty and rest is not advanced, so the code is then read
  // from the text that is left.
  if (datagram.size() < 6 || datagram[0] != '#' || datagram[2] != '/') return std::nullopt;
  std::string_view rest = datagram.substr(3);
  TEnvelope env;
  env.nick = TakeField(rest);
  env.password = TakeField(rest);
  env.code = rest.substr(0, 3);
  // As in SplitMessage, the byte after the code is skipped unread, and the argument starts after
  // it.
  env.argument = rest.size() > 4 ? rest.substr(4) : std::string_view{};
  return env;
}

std::optional<TMessage> SplitMessage(std::string_view datagram) {
  if (datagram.empty()) return std::nullopt;
  TMessage m;
  m.code = datagram.substr(0, 3);
  // Four bytes or fewer give an empty payload, and one or two bytes give a code shorter than
  // three.
  m.payload = datagram.size() > 4 ? datagram.substr(4) : std::string_view{};
  return m;
}

namespace {

void AppendInt(std::string& out, int value) {
  // Sixteen bytes hold any int in decimal, sign included, so to_chars has room for every value.
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void AppendField(std::string& out, int value) {
  AppendInt(out, value);
  out.push_back('|');
}

std::string SlotAndNick(std::string_view code, int slot, std::string_view nick) {
  std::string out(code);
  AppendField(out, slot);
  out.append(nick);
  return out;
}

std::string CodeAndInt(std::string_view code, int value) {
  std::string out(code);
  AppendInt(out, value);
  return out;
}

}  // namespace

std::string MsgSrv(std::string_view address) {
  return "srv:" + std::string(address);
}
std::string MsgNik(int slot, std::string_view nick) {
  return SlotAndNick("nik:", slot, nick);
}
std::string MsgFot(int slot, std::string_view nick) {
  return SlotAndNick("fot:", slot, nick);
}
std::string MsgFla(int value) {
  return CodeAndInt("fla:", value);
}
std::string MsgJog(int slot) {
  return CodeAndInt("jog:", slot);
}
std::string MsgSng(int slot) {
  return CodeAndInt("sng:", slot);
}
std::string MsgPts(int slot, int points, int given, int taken) {
  std::string out("pts:");
  for (int v : {slot, points, given, taken}) AppendField(out, v);
  return out;
}
std::string MsgRnd(int slot, std::string_view nick) {
  return SlotAndNick("rnd:", slot, nick);
}
std::string MsgMch(int slot, std::string_view nick) {
  return SlotAndNick("mch:", slot, nick);
}
std::string MsgMst(int round, int hits, int rounds) {
  std::string out("mst:");
  for (int v : {round, hits, rounds}) AppendField(out, v);
  return out;
}
std::string MsgMsc(int slot, int rounds, int given, int taken, int gained) {
  std::string out("msc:");
  for (int v : {slot, rounds, given, taken, gained}) AppendField(out, v);
  return out;
}
std::string BotNick(int n) {
  return "Rob\xF4 " + std::to_string(n);
}

std::string MsgTnk(int slot, int present, int x, int y, int throttle, int hullAngle,
                   int turretAngle, int ammo) {
  std::string out;
  out.reserve(48);
  out.append("tnk:");
  for (int v : {slot, present, x, y, throttle, hullAngle, turretAngle, ammo}) AppendField(out, v);
  // The "..." tail follows the last bar and is never parsed by the decoder.
  out.append("...");
  return out;
}

std::string MsgTro(int index, int x, int y, int life) {
  std::string out;
  out.reserve(32);
  out.append("tro:");
  for (int v : {index, x, y, life}) AppendField(out, v);
  out.append("...");
  return out;
}

std::string MsgBls(const std::array<int, 2 * kCrates>& xy) {
  std::string out;
  out.reserve(56);
  out.append("bls:");
  for (int v : xy) AppendField(out, v);
  return out;
}

bool BuildFrame(const std::vector<std::string>& messages, std::string& frame) {
  frame.assign(kFramePrefix);
  // The size is computed before anything is appended: the prefix, one separator between each pair
  // of messages, and the messages themselves. For example, messages of 10 and 20 bytes need the
  // prefix plus 31 bytes.
  std::size_t size = frame.size() + (messages.empty() ? 0 : messages.size() - 1);
  for (const std::string& m : messages) size += m.size();
  // On overflow, frame is cleared and false returned, so no frame over kMaxDatagram is built. An
  // empty list yields the prefix alone.
  if (size > kMaxDatagram) {
    frame.clear();
    return false;
  }
  frame.reserve(size);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) frame.push_back(kFrameSeparator);
    frame.append(messages[i]);
  }
  return true;
}

}  // namespace kv
