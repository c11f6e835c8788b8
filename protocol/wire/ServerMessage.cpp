/*
 * Decodes one server datagram into a typed message. SplitMessage separates the code from the
 * payload, FindShape looks the code up in kShapes, and that row's decode function fills
 * TDecodedMessage. Numeric fields go through TFieldReader, which keeps the running count and the
 * error in the output itself, so the first bad field stops every later read while the values read
 * before it stay in the message. Text fields are views into the datagram and must not outlive it.
 */
#include "protocol/wire/ServerMessage.h"

#include "protocol/wire/Wire.h"

namespace kv {

namespace {

// Reads a message's numeric fields in order, counting the good ones; after the first bad field
// every further read fails too.
class TFieldReader {
 public:
  // Keeps out by reference. The error written there is checked before every read, so reads on the
  // same out stop after the first bad field.
  TFieldReader(std::string_view payload, TDecodedMessage& out) : payload_(payload), out_(out) {}

  // The next field ended by "|" (none left: an empty field, which is bad).
  bool Next(int& value) { return Take(TakeField(payload_), value); }
  // The whole payload as one number.
  bool Whole(int& value) { return Take(payload_, value); }
  // What follows the fields read so far.
  std::string_view Rest() const { return payload_; }

 private:
  // Once an error is recorded, nothing more is parsed or counted. A bad field leaves value
  // untouched, so the message keeps its default of 0 there. For example, payload "1|1|x|..."
  // counts two fields and records the error for 'x'.
  bool Take(std::string_view text, int& value) {
    if (!out_.error.empty()) return false;
    const std::optional<int> v = ParseInt(text);
    if (!v) {
      out_.error = NotAnInteger(text);
      return false;
    }
    value = *v;
    ++out_.fields;
    return true;
  }

  std::string_view payload_;
  TDecodedMessage& out_;
};

// "nik:", "fot:", "rnd:" and "mch:": a slot, then the nickname as the rest of the payload.
template <typename T>
void DecodeSlotAndNick(std::string_view payload, TDecodedMessage& out) {
  T m;
  TFieldReader f(payload, out);
  // A bad slot leaves the nickname empty; otherwise the nickname is everything after the first
  // bar, bars included.
  if (f.Next(m.slot)) m.nick = f.Rest();
  out.message = m;
}

using TDecodeFn = void (*)(std::string_view payload, TDecodedMessage& out);

struct TShape {
  std::string_view code;
  std::string_view shape;  // the payload's fields, as documented in Wire.h
  TDecodeFn decode;
};

// One row per server message. A new message is a new alternative of TServerMessage and a row
// here; the builders sit in Wire.h.
constexpr TShape kShapes[] = {
    {"tnk", "slot|present|x|y|throttle|hullAngle|turretAngle|ammo|...",
     [](std::string_view payload, TDecodedMessage& out) {
       // The && chain stops at the first bad field. The trailing "..." after the eighth bar is
       // never read.
       TTnkMessage m;
       TFieldReader f(payload, out);
       (void)(f.Next(m.slot) && f.Next(m.present) && f.Next(m.x) && f.Next(m.y) &&
              f.Next(m.throttle) && f.Next(m.hullAngle) && f.Next(m.turretAngle) && f.Next(m.ammo));
       out.message = m;
     }},
    {"tro", "index|x|y|life|...",
     [](std::string_view payload, TDecodedMessage& out) {
       TTroMessage m;
       TFieldReader f(payload, out);
       (void)(f.Next(m.index) && f.Next(m.x) && f.Next(m.y) && f.Next(m.life));
       out.message = m;
     }},
    {"bls", "x1|y1|x2|y2|x3|y3|x4|y4|x5|y5|",
     [](std::string_view payload, TDecodedMessage& out) {
       TBlsMessage m;
       TFieldReader f(payload, out);
       // Ten fields, an x and a y for each crate, filled in order. A bad field leaves it and every
       // field after it at 0.
       for (int& v : m.xy)
         if (!f.Next(v)) break;
       out.message = m;
     }},
    {"mtl", "", [](std::string_view, TDecodedMessage& out) { out.message = TEndOfTickMessage{}; }},
    {"sng", "slot",
     [](std::string_view payload, TDecodedMessage& out) {
       TSngMessage m;
       // The whole payload is the number, so "3|" is bad: the bar becomes part of the text that
       // ParseInt sees.
       TFieldReader(payload, out).Whole(m.slot);
       out.message = m;
     }},
    {"png", "", [](std::string_view, TDecodedMessage& out) { out.message = TPngMessage{}; }},
    {"nik", "slot|nickname", DecodeSlotAndNick<TNikMessage>},
    {"fot", "slot|nickname", DecodeSlotAndNick<TFotMessage>},
    {"jog", "slot",
     [](std::string_view payload, TDecodedMessage& out) {
       TJogMessage m;
       TFieldReader(payload, out).Whole(m.slot);
       out.message = m;
     }},
    {"fla", "place",
     [](std::string_view payload, TDecodedMessage& out) {
       TFlaMessage m;
       TFieldReader(payload, out).Whole(m.place);
       out.message = m;
     }},
    {"srv", "address",
     [](std::string_view payload, TDecodedMessage& out) { out.message = TSrvMessage{payload}; }},
    {"sys", "text",
     [](std::string_view payload, TDecodedMessage& out) { out.message = TSysMessage{payload}; }},
    {"off", "", [](std::string_view, TDecodedMessage& out) { out.message = TOffMessage{}; }},
    {"pts", "slot|points|given|taken|",
     [](std::string_view payload, TDecodedMessage& out) {
       TPtsMessage m;
       TFieldReader f(payload, out);
       (void)(f.Next(m.slot) && f.Next(m.points) && f.Next(m.given) && f.Next(m.taken));
       out.message = m;
     }},
    {"rnd", "slot|nickname", DecodeSlotAndNick<TRndMessage>},
    {"mch", "slot|nickname", DecodeSlotAndNick<TMchMessage>},
    {"mst", "round|hits|rounds|",
     [](std::string_view payload, TDecodedMessage& out) {
       TMstMessage m;
       TFieldReader f(payload, out);
       (void)(f.Next(m.round) && f.Next(m.hits) && f.Next(m.rounds));
       out.message = m;
     }},
    {"msc", "slot|rounds|given|taken|gained|",
     [](std::string_view payload, TDecodedMessage& out) {
       TMscMessage m;
       TFieldReader f(payload, out);
       (void)(f.Next(m.slot) && f.Next(m.rounds) && f.Next(m.given) && f.Next(m.taken) &&
              f.Next(m.gained));
       out.message = m;
     }},
    {"inf", "name|people|bots|waiting|online|max|",
     [](std::string_view payload, TDecodedMessage& out) {
       TInfMessage m;
       // The name is text up to the first bar. With no bar, the whole payload is the name and the
       // numbers are read from an empty view, so the first of them is recorded as bad.
       const std::size_t bar = payload.find('|');
       m.name = payload.substr(0, bar);
       TFieldReader f(bar == std::string_view::npos ? std::string_view{} : payload.substr(bar + 1),
                      out);
       (void)(f.Next(m.people) && f.Next(m.bots) && f.Next(m.waiting) && f.Next(m.online) &&
              f.Next(m.max));
       out.message = m;
     }},
    {"msg", "nick|text",
     [](std::string_view payload, TDecodedMessage& out) {
       // With no bar, the whole payload is the nickname and the text is empty. No numeric field is
       // read, so this message always counts as Complete.
       const std::size_t bar = payload.find('|');
       if (bar == std::string_view::npos)
         out.message = TMsgMessage{payload, {}};
       else
         out.message = TMsgMessage{payload.substr(0, bar), payload.substr(bar + 1)};
     }},
};

// Codes are compared whole, so a datagram shorter than three bytes never matches a row.
const TShape* FindShape(std::string_view code) {
  for (const TShape& s : kShapes)
    if (s.code == code) return &s;
  return nullptr;
}

}  // namespace

TDecodedMessage DecodeServerMessage(std::string_view datagram) {
  TDecodedMessage out;
  const std::optional<TMessage> split = SplitMessage(datagram);
  // An empty datagram leaves code empty and the message at its default alternative,
  // TUnknownMessage.
  if (!split) return out;
  out.code = split->code;
  const TShape* shape = FindShape(split->code);
  // An unknown code keeps its payload for the caller, with fields at 0 and no error.
  if (shape == nullptr) {
    out.message = TUnknownMessage{split->code, split->payload};
    return out;
  }
  shape->decode(split->payload, out);
  return out;
}

}  // namespace kv
