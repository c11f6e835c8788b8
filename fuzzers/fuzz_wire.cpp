// The wire parsers on arbitrary bytes, each checked against what it must yield.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/wire/ServerMessage.h"
#include "protocol/wire/Wire.h"

namespace {

// Any failed condition prints its label to stderr and aborts, which libFuzzer records as a crash,
// keeping the input that caused it.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_wire: %s\n", what);
    std::abort();
  }
}

// Compares pointers, so part must be a view into whole's own bytes, not just equal text; an empty
// part passes whatever its data pointer is.
bool Within(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// StrToInt against std::from_chars, which reads the same "-digits" form into an int.
void CheckStrToInt(std::string_view text) {
  int expected = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), expected);
  // valid needs from_chars to consume every byte: "12a" stops at 'a', "" and "+5" give
  // invalid_argument, and "2147483648" gives result_out_of_range, so StrToInt must refuse all of
  // them.
  const bool valid = res.ec == std::errc() && res.ptr == text.data() + text.size();
  try {
    // Returning instead of throwing is only allowed for a valid text, and the value must match
    // from_chars.
    const int got = kv::StrToInt(text);
    Check(valid, "StrToInt accepted a text that is not a 32-bit decimal integer");
    Check(got == expected, "StrToInt gave another value");
  } catch (const kv::KvError& e) {
    // A throw is only allowed for an invalid text, and its message must quote the text.
    Check(!valid, "StrToInt refused a 32-bit decimal integer");
    // what() is a C string: it ends at the first NUL of the text
    const std::string message = "'" + std::string(text) + "' is not a valid integer value";
    Check(std::string_view(e.what()) == message.substr(0, message.find('\0')),
          "StrToInt's error text");
  }
}

// Splits the payload with TakeField until it stops consuming, then checks that the fields, each
// followed by one bar, plus the unconsumed remainder give the payload back; e.g. "1|2|x" yields
// "1" and "2", then TakeField("x") yields an empty field and leaves "x".
void CheckFields(std::string_view payload) {
  const std::string_view whole = payload;
  std::string rebuilt;
  // Each successful take shrinks the payload by at least one byte, so size + 1 rounds are enough;
  // needing more means TakeField keeps returning without ending.
  for (int guard = 0; guard <= static_cast<int>(whole.size()); ++guard) {
    const std::size_t before = payload.size();
    const std::string_view field = kv::TakeField(payload);
    Check(Within(field, whole) && Within(payload, whole), "TakeField left its input");
    Check(field.find('|') == std::string_view::npos, "a field holds a bar");
    // An unchanged payload marks the end: TakeField must then return an empty field, and only when
    // no bar is left.
    if (payload.size() == before) {
      Check(field.empty() && payload.find('|') == std::string_view::npos,
            "TakeField kept a payload that has a bar");
      Check(rebuilt + std::string(payload) == whole,
            "fields and bars do not give the payload back");
      return;
    }
    // Every field also goes through the StrToInt check, so the integer parser is exercised on
    // field-sized texts.
    CheckStrToInt(field);
    // Assumes TakeField consumed exactly the field plus one bar; the final comparison at the end
    // proves it.
    rebuilt.append(field).push_back('|');
  }
  Check(false, "TakeField does not come to an end");
}

// ParseEnvelope must accept exactly the datagrams that are six bytes or longer with '#' first and
// '/' third, the second byte being free; e.g. "#1/a|b|" is accepted and "#1/ab" is not.
void CheckEnvelope(std::string_view data) {
  const auto env = kv::ParseEnvelope(data);
  const bool shape = data.size() >= 6 && data[0] == '#' && data[2] == '/';
  Check(env.has_value() == shape, "ParseEnvelope's test of the first bytes");
  if (!env) return;
  for (std::string_view part : {env->nick, env->password, env->code, env->argument})
    Check(Within(part, data), "an envelope field lies outside the datagram");
  // The fields are what TakeField gives on the text after the prefix.
  std::string_view rest = data.substr(3);
  // After the three-byte prefix, the nickname and password are the first two bar-ended fields,
  // taken in that order from the same rest.
  Check(kv::TakeField(rest) == env->nick, "nickname");
  Check(kv::TakeField(rest) == env->password, "password");
  // substr gives fewer than three bytes when rest is shorter, and the code must then match that
  // shorter text.
  Check(env->code == rest.substr(0, 3), "command code");
  // The byte after the code is skipped whatever it is; the argument is everything after it, or
  // empty when nothing follows.
  Check(env->argument == (rest.size() > 4 ? rest.substr(4) : std::string_view{}), "argument");

  // What BuildEnvelope writes, ParseEnvelope reads back, as long as the texts hold no bar.
  if (env->nick.find('|') == std::string_view::npos &&
      env->password.find('|') == std::string_view::npos) {
    // The command is the code, its separator byte and the argument as one text, so the rebuilt
    // datagram must split into the same four fields.
    const std::string command = std::string(rest);
    const std::string built = kv::BuildEnvelope(env->nick, env->password, command);
    const auto again = kv::ParseEnvelope(built);
    Check(again && again->nick == env->nick && again->password == env->password &&
              again->code == env->code && again->argument == env->argument,
          "BuildEnvelope and ParseEnvelope disagree");
  }
}

// SplitMessage may refuse only the empty datagram; e.g. "tnk:1|2|" gives code "tnk" and payload
// "1|2|", and "ab" gives code "ab" with an empty payload.
void CheckMessage(std::string_view data) {
  const auto msg = kv::SplitMessage(data);
  Check(msg.has_value() == !data.empty(), "SplitMessage on an empty datagram");
  if (!msg) return;
  Check(msg->code == data.substr(0, 3), "message code");
  Check(msg->payload == (data.size() > 4 ? data.substr(4) : std::string_view{}), "payload");
  CheckFields(msg->payload);
  // The same payload is also read whole as one integer.
  CheckStrToInt(msg->payload);  // "jog:" and "sng:" take the whole payload
}

// The numeric fields that end with "|", read the plain way: how many are good in a row (at most
// want), into values.
int GoodFields(std::string_view payload, int* values, int want) {
  // Stops at the first field ParseInt refuses; values[0..good) hold the numbers read, and the rest
  // of values is left as the caller set it; e.g. "1|2|x|3|" with want 8 returns 2 with values 1
  // and 2.
  int good = 0;
  while (good < want) {
    const auto v = kv::ParseInt(kv::TakeField(payload));
    if (!v) break;
    values[good++] = *v;
  }
  return good;
}

// "nik:", "fot:" and "rnd:": a slot, then the rest; rebuilt gives the same message back.
void CheckSlotAndNick(const kv::TDecodedMessage& d, std::string_view data, std::string_view payload,
                      int slot, std::string_view nick, const std::string& rebuilt) {
  // Also serves "mch:". The slot is the first bar-ended field, and the nickname must be exactly
  // the rest of the payload as a view into data; e.g. "nik:3|Bob" gives slot 3 and nick "Bob".
  std::string_view rest = payload;
  const auto first = kv::ParseInt(kv::TakeField(rest));
  Check(d.Complete() == first.has_value(), "slot and nickname: the slot");
  if (!first) return;
  Check(slot == *first && nick == rest && Within(nick, data), "slot and nickname: fields");
  // Only a complete message reaches here, so the builder's text must decode to an equal variant.
  Check(kv::DecodeServerMessage(rebuilt).message == d.message, "a builder and the decoder");
}

// The decoder against the plain reading of the same bytes, and the builders against the decoder.
void CheckDecoded(std::string_view data) {
  // For each type the decoder chose, its numbers are compared with GoodFields' plain reading, the
  // field count and Complete() with how many were good, and, for complete messages, a builder's
  // output is decoded again and must equal the message.
  const kv::TDecodedMessage d = kv::DecodeServerMessage(data);
  Check(d.code == data.substr(0, 3), "decoded code");
  Check(d.Complete() == d.error.empty(), "Complete() and the error disagree");
  // The same cut as SplitMessage: the payload starts after the fourth byte, whatever that byte is.
  const std::string_view payload = data.size() > 4 ? data.substr(4) : std::string_view{};
  // Sized for the largest count read, bls's ten.
  int v[10] = {};
  if (const auto* t = std::get_if<kv::TTnkMessage>(&d.message)) {
    // Only the first good members are compared, since the decoder's later members are not pinned
    // down when a field fails.
    const int good = GoodFields(payload, v, 8);
    Check(d.fields == good && d.Complete() == (good == 8), "tnk: fields read");
    const int got[8] = {t->slot,     t->present,   t->x,           t->y,
                        t->throttle, t->hullAngle, t->turretAngle, t->ammo};
    for (int k = 0; k < good; ++k) Check(got[k] == v[k], "tnk: a field's value");
    if (d.Complete()) {
      // The round trip is tried only when complete, since the builder needs all eight values.
      const std::string built = kv::MsgTnk(t->slot, t->present, t->x, t->y, t->throttle,
                                           t->hullAngle, t->turretAngle, t->ammo);
      Check(kv::DecodeServerMessage(built).message == d.message, "MsgTnk and the decoder");
    }
  } else if (const auto* r = std::get_if<kv::TTroMessage>(&d.message)) {
    const int good = GoodFields(payload, v, 4);
    Check(d.fields == good && d.Complete() == (good == 4), "tro: fields read");
    const int got[4] = {r->index, r->x, r->y, r->life};
    for (int k = 0; k < good; ++k) Check(got[k] == v[k], "tro: a field's value");
    if (d.Complete())
      Check(kv::DecodeServerMessage(kv::MsgTro(r->index, r->x, r->y, r->life)).message == d.message,
            "MsgTro and the decoder");
  } else if (const auto* b = std::get_if<kv::TBlsMessage>(&d.message)) {
    const int good = GoodFields(payload, v, 10);
    Check(d.fields == good && d.Complete() == (good == 10), "bls: fields read");
    // The ten bls numbers land in xy in order, compared index by index.
    for (int k = 0; k < good; ++k) Check(b->xy[static_cast<std::size_t>(k)] == v[k], "bls: field");
    if (d.Complete())
      Check(kv::DecodeServerMessage(kv::MsgBls(b->xy)).message == d.message,
            "MsgBls and the decoder");
  } else if (const auto* pts = std::get_if<kv::TPtsMessage>(&d.message)) {
    const int good = GoodFields(payload, v, 4);
    Check(d.fields == good && d.Complete() == (good == 4), "pts: fields read");
    const int got[4] = {pts->slot, pts->points, pts->given, pts->taken};
    for (int k = 0; k < good; ++k) Check(got[k] == v[k], "pts: a field's value");
    if (d.Complete())
      Check(kv::DecodeServerMessage(kv::MsgPts(pts->slot, pts->points, pts->given, pts->taken))
                    .message == d.message,
            "MsgPts and the decoder");
  } else if (const auto* mst = std::get_if<kv::TMstMessage>(&d.message)) {
    const int good = GoodFields(payload, v, 3);
    Check(d.fields == good && d.Complete() == (good == 3), "mst: fields read");
    const int got[3] = {mst->round, mst->hits, mst->rounds};
    for (int k = 0; k < good; ++k) Check(got[k] == v[k], "mst: a field's value");
    if (d.Complete())
      Check(kv::DecodeServerMessage(kv::MsgMst(mst->round, mst->hits, mst->rounds)).message ==
                d.message,
            "MsgMst and the decoder");
  } else if (const auto* msc = std::get_if<kv::TMscMessage>(&d.message)) {
    const int good = GoodFields(payload, v, 5);
    Check(d.fields == good && d.Complete() == (good == 5), "msc: fields read");
    const int got[5] = {msc->slot, msc->rounds, msc->given, msc->taken, msc->gained};
    for (int k = 0; k < good; ++k) Check(got[k] == v[k], "msc: a field's value");
    if (d.Complete())
      Check(kv::DecodeServerMessage(
                kv::MsgMsc(msc->slot, msc->rounds, msc->given, msc->taken, msc->gained))
                    .message == d.message,
            "MsgMsc and the decoder");
  } else if (std::holds_alternative<kv::TJogMessage>(d.message) ||
             std::holds_alternative<kv::TSngMessage>(d.message) ||
             std::holds_alternative<kv::TFlaMessage>(d.message)) {
    // These three carry one number that is the whole payload, not a bar-ended field, so fields is
    // 1 or 0.
    const auto whole = kv::ParseInt(payload);
    Check(d.Complete() == whole.has_value() && d.fields == (whole ? 1 : 0), "a whole number");
  } else if (const auto* n = std::get_if<kv::TNikMessage>(&d.message)) {
    CheckSlotAndNick(d, data, payload, n->slot, n->nick, kv::MsgNik(n->slot, n->nick));
  } else if (const auto* f = std::get_if<kv::TFotMessage>(&d.message)) {
    CheckSlotAndNick(d, data, payload, f->slot, f->nick, kv::MsgFot(f->slot, f->nick));
  } else if (const auto* rnd = std::get_if<kv::TRndMessage>(&d.message)) {
    CheckSlotAndNick(d, data, payload, rnd->slot, rnd->nick, kv::MsgRnd(rnd->slot, rnd->nick));
  } else if (const auto* mch = std::get_if<kv::TMchMessage>(&d.message)) {
    CheckSlotAndNick(d, data, payload, mch->slot, mch->nick, kv::MsgMch(mch->slot, mch->nick));
  } else if (const auto* inf = std::get_if<kv::TInfMessage>(&d.message)) {
    // The name runs to the first bar; five numbers follow it.
    const std::size_t bar = payload.find('|');
    // With no bar, substr(0, npos) makes the name the whole payload, the number text empty and
    // good 0.
    Check(inf->name == payload.substr(0, bar), "inf: the name ends at the first bar");
    const std::string_view numbers =
        bar == std::string_view::npos ? std::string_view{} : payload.substr(bar + 1);
    // Five bar-ended numbers follow the name; e.g. "Srv|1|2|3|4|5|" is complete.
    const int good = GoodFields(numbers, v, 5);
    Check(d.fields == good && d.Complete() == (good == 5), "inf: fields read");
    const int got[5] = {inf->people, inf->bots, inf->waiting, inf->online, inf->max};
    for (int k = 0; k < good; ++k) Check(got[k] == v[k], "inf: a field's value");
  } else if (const auto* msg = std::get_if<kv::TMsgMessage>(&d.message)) {
    // A msg is always complete and counts no numbers; its nickname and text together cannot exceed
    // the payload.
    Check(d.Complete() && d.fields == 0, "msg: no numbers");
    Check(msg->nick.size() + msg->text.size() <= payload.size(), "msg: within the payload");
  } else if (const auto* u = std::get_if<kv::TUnknownMessage>(&d.message)) {
    // An unknown code keeps its payload as it arrived.
    Check(u->code == d.code && u->payload == payload, "an unknown message is handed on whole");
  } else {
    // Any remaining type must be complete and count no numbers.
    Check(d.Complete() && d.fields == 0, "a message without numbers");
  }
}

}  // namespace

// Every input goes through all three checks: as an envelope, as a message split and through the
// decoder. Returning 0 is what libFuzzer expects.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A view of the fuzzer's bytes without copying; it may hold NULs and has no terminator.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckEnvelope(bytes);
  CheckMessage(bytes);
  CheckDecoded(bytes);
  return 0;
}
