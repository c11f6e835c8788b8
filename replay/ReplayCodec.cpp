/*
 * Turns the replay's plain values into the byte layouts described in ReplayCodec.h, and back
 * again. TOut appends varints, zigzag signed numbers, raw bytes, fixed little-endian words and
 * length-prefixed text to one string. TIn walks a view with a single forward cursor and throws
 * TReplayError naming the piece and the byte position. Each Encode function writes its fields in
 * exactly the order its Decode twin reads them, so a field added on one side must go in at the
 * same place on the other. Every decoder ends with End, so a piece with trailing bytes is refused.
 */
#include "replay/ReplayCodec.h"

#include <array>
#include <limits>

namespace kv::replay {

// Table-driven CRC-32, least significant bit first. The 256-entry table is built once, on the
// first call, as a static local; after that each byte folds in with one lookup. Starting from all
// ones and inverting at the end gives 0 for size 0.
std::uint32_t Crc32(const void* data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

namespace {

class TOut {
 public:
  // Seven bits per byte, low bits first, with the high bit set on every byte but the last. For
  // example 300 becomes 0xAC 0x02, values below 128 take one byte, and a 64-bit value takes at
  // most ten bytes.
  void U(std::uint64_t v) {
    while (v >= 0x80) {
      s.push_back(static_cast<char>(v | 0x80));
      v >>= 7;
    }
    s.push_back(static_cast<char>(v));
  }
  // Zigzag moves the sign into the low bit so that small magnitudes stay short: 0→0, -1→1, 1→2,
  // -2→3. The arithmetic right shift of a negative value gives all ones, which the XOR then uses
  // to flip every bit.
  void I(std::int64_t v) {
    U((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
  }
  void Byte(std::uint8_t b) { s.push_back(static_cast<char>(b)); }
  // Always four bytes, little-endian, whatever the value.
  void Fixed32(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) Byte(static_cast<std::uint8_t>(v >> (8 * k)));
  }
  // The length as a varint, then the bytes unchanged; an empty text is the single byte 0.
  void Text(std::string_view t) {
    U(t.size());
    s.append(t);
  }
  std::string s;
};

// Reads one piece's raw bytes. what_ names the piece in every error message.
class TIn {
 public:
  TIn(std::string_view bytes, const char* what) : b_(bytes), what_(what) {}

  [[noreturn]] void Fail(const std::string& why) const {
    throw TReplayError(std::string(what_) + ": " + why + " at byte " + std::to_string(pos_));
  }
  // The inverse of TOut::U. At the tenth byte (shift 63) only bit 63 is left, so that byte may
  // only be 0 or 1. This also rules out a continuation bit there, so the loop ends within ten
  // bytes.
  std::uint64_t U() {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (pos_ >= b_.size()) Fail("a number runs past the end");
      const auto c = static_cast<std::uint8_t>(b_[pos_++]);
      if (shift == 63 && c > 1) Fail("a number too large");
      v |= static_cast<std::uint64_t>(c & 0x7F) << shift;
      if (!(c & 0x80)) return v;
    }
  }
  std::int64_t I() {
    const std::uint64_t z = U();
    // Undoes zigzag: the low bit marks a negative value, and negating it gives all ones to XOR
    // with. For z = 3 this gives 1 ^ -1 = -2.
    return static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
  }
  // Each narrowing reader refuses a value that does not fit its field instead of truncating it.
  std::uint32_t U32() {
    const std::uint64_t v = U();
    if (v > std::numeric_limits<std::uint32_t>::max()) Fail("a number too large");
    return static_cast<std::uint32_t>(v);
  }
  std::int32_t I32() {
    const std::int64_t v = I();
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
      Fail("a number out of range");
    return static_cast<std::int32_t>(v);
  }
  std::uint8_t U8() {
    const std::uint64_t v = U();
    if (v > 255) Fail("a byte out of range");
    return static_cast<std::uint8_t>(v);
  }
  bool Bool() {
    const std::uint64_t v = U();
    if (v > 1) Fail("a flag other than 0 or 1");
    return v == 1;
  }
  std::uint8_t Byte() {
    if (pos_ >= b_.size()) Fail("a byte runs past the end");
    return static_cast<std::uint8_t>(b_[pos_++]);
  }
  std::uint32_t Fixed32() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(Byte()) << (8 * k);
    return v;
  }
  std::string Text() {
    const std::uint64_t n = U();
    // n is compared with what is left, not pos_ + n with the size, so a huge n cannot wrap the
    // sum.
    if (n > b_.size() - pos_) Fail("a text longer than what is left");
    std::string t(b_.substr(pos_, n));
    pos_ += n;
    return t;
  }
  // A count of items, each at least minBytes long: never more than what is left can hold.
  std::size_t Count(std::size_t minBytes) {
    const std::uint64_t n = U();
    // Dividing instead of multiplying keeps the bound itself from overflowing. With 7 bytes left
    // and minBytes 3, any count above 2 fails, so a forged count cannot make the caller allocate
    // far more items than the input could hold.
    if (n > (b_.size() - pos_) / minBytes) Fail("a count larger than what is left can hold");
    return static_cast<std::size_t>(n);
  }
  void End() const {
    if (pos_ != b_.size()) Fail("bytes left over");
  }

 private:
  std::string_view b_;
  std::size_t pos_ = 0;
  const char* what_;
};

// The seat layout shared by the header and the keyframe: bot as 0 or 1, the nick, then points,
// given and taken.
void PutSeat(TOut& o, const TSeatState& s) {
  o.U(s.bot ? 1 : 0);
  o.Text(s.nick);
  o.I(s.points);
  o.I(s.given);
  o.I(s.taken);
}

TSeatState GetSeat(TIn& in) {
  TSeatState s;
  s.bot = in.Bool();
  s.nick = in.Text();
  s.points = in.I32();
  s.given = in.I32();
  s.taken = in.I32();
  return s;
}

// Kind and slot are single raw bytes. Only key, takeSlot and seatAt carry more fields; every other
// kind ends after the slot.
void PutInput(TOut& o, const TInput& i) {
  o.Byte(static_cast<std::uint8_t>(i.kind));
  o.Byte(i.slot);
  if (i.kind == TInputKind::key) o.Text(i.code);
  if (i.kind == TInputKind::takeSlot) {
    o.Text(i.nick);
    o.U(i.bot ? 1 : 0);
    o.I(i.points);
    o.I(i.rounds);
  }
  if (i.kind == TInputKind::seatAt) {
    o.I(i.x);
    o.I(i.y);
    o.U(i.hullAngle);
    o.U(i.turretAngle);
    o.I(i.ammo);
  }
}

TInput GetInput(TIn& in) {
  TInput i;
  const std::uint8_t kind = in.Byte();
  // The kind is checked before the cast, so only the seven known enumerators ever become a
  // TInputKind.
  if (kind < 1 || kind > 7) in.Fail("an input of unknown kind " + std::to_string(kind));
  i.kind = static_cast<TInputKind>(kind);
  i.slot = in.Byte();
  // newRound must name slot 0; every other kind must name a slot in 1..kSlots.
  if (i.kind == TInputKind::newRound ? i.slot != 0 : (i.slot < 1 || i.slot > kSlots))
    in.Fail("an input for slot " + std::to_string(i.slot));
  if (i.kind == TInputKind::key) {
    i.code = in.Text();
    if (i.code.size() != 3) in.Fail("a key command that is not three letters");
  }
  if (i.kind == TInputKind::takeSlot) {
    i.nick = in.Text();
    i.bot = in.Bool();
    i.points = in.I32();
    i.rounds = in.I32();
  }
  if (i.kind == TInputKind::seatAt) {
    i.x = in.I32();
    i.y = in.I32();
    i.hullAngle = in.U8();
    i.turretAngle = in.U8();
    i.ammo = in.I32();
  }
  return i;
}

}  // namespace

std::string EncodeHeader(const THeader& h) {
  TOut o;
  o.U(h.version);
  o.Text(h.serverName);
  o.Fixed32(h.battlefieldChecksum);
  o.I(h.startWallMs);
  o.I(h.matchHits);
  o.I(h.matchRounds);
  o.I(h.botLevel);
  o.U(h.battleSeed);
  o.U(h.botSeed);
  for (int n = 0; n < kSlots; ++n) {
    o.U(h.present[n] ? 1 : 0);
    PutSeat(o, h.seats[n]);
  }
  return o.s;
}

THeader DecodeHeader(std::string_view bytes) {
  TIn in(bytes, "header");
  THeader h;
  h.version = in.U32();
  // A different version is refused here, before any later field is read with a layout that may not
  // match.
  if (h.version != kVersion)
    in.Fail("version " + std::to_string(h.version) + ", not " + std::to_string(kVersion));
  h.serverName = in.Text();
  h.battlefieldChecksum = in.Fixed32();
  h.startWallMs = in.I();
  h.matchHits = in.I32();
  h.matchRounds = in.I32();
  h.botLevel = in.I32();
  h.battleSeed = in.U32();
  h.botSeed = in.U32();
  for (int n = 0; n < kSlots; ++n) {
    h.present[n] = in.Bool();
    h.seats[n] = GetSeat(in);
  }
  in.End();
  return h;
}

std::string EncodeKeyframe(const TKeyframe& k) {
  TOut o;
  o.U(k.tick);
  o.I(k.clockMs);
  for (const TTankState& t : k.tanks) {
    o.U(t.present);
    o.I(t.x);
    o.I(t.y);
    o.I(t.throttle);
    o.I(t.dx);
    o.I(t.dy);
    o.I(t.ammo);
    o.I(t.hitCounter);
    o.U(t.hullAngle);
    o.U(t.turretAngle);
  }
  for (const TBulletState& b : k.bullets) {
    o.I(b.x);
    o.I(b.y);
    o.I(b.dx);
    o.I(b.dy);
    o.I(b.life);
  }
  for (const TCrateState& c : k.crates) {
    o.I(c.x);
    o.I(c.y);
  }
  for (const TSeatState& s : k.seats) PutSeat(o, s);
  o.I(k.round.winner);
  o.I(k.round.wonAtMs);
  o.I(k.round.round);
  o.I(k.round.matchWinner);
  o.I(k.round.matches);
  for (const TMatchSlotState& m : k.match) {
    o.I(m.rounds);
    o.I(m.given);
    o.I(m.taken);
    o.I(m.gained);
  }
  o.U(k.generator.seed);
  o.U(k.generator.draws);
  return o.s;
}

TKeyframe DecodeKeyframe(std::string_view bytes) {
  TIn in(bytes, "keyframe");
  TKeyframe k;
  k.tick = in.U32();
  k.clockMs = in.I();
  for (TTankState& t : k.tanks) {
    t.present = in.U8();
    t.x = in.I32();
    t.y = in.I32();
    t.throttle = in.I32();
    t.dx = in.I32();
    t.dy = in.I32();
    t.ammo = in.I32();
    t.hitCounter = in.I32();
    t.hullAngle = in.U8();
    t.turretAngle = in.U8();
  }
  for (TBulletState& b : k.bullets) {
    b.x = in.I32();
    b.y = in.I32();
    b.dx = in.I32();
    b.dy = in.I32();
    b.life = in.I32();
  }
  for (TCrateState& c : k.crates) {
    c.x = in.I32();
    c.y = in.I32();
  }
  for (TSeatState& s : k.seats) s = GetSeat(in);
  k.round.winner = in.I32();
  // A winner of 0 means a round is in play. A nonzero matchWinner must be the same slot as the
  // winner of the paused round.
  if (k.round.winner < 0 || k.round.winner > kSlots) in.Fail("a round won by no slot");
  k.round.wonAtMs = in.I();
  k.round.round = in.I32();
  k.round.matchWinner = in.I32();
  if (k.round.matchWinner < 0 || k.round.matchWinner > kSlots) in.Fail("a match won by no slot");
  if (k.round.matchWinner != 0 && k.round.matchWinner != k.round.winner)
    in.Fail("a match won by another slot than its last round");
  k.round.matches = in.I32();
  for (TMatchSlotState& m : k.match) {
    m.rounds = in.I32();
    m.given = in.I32();
    m.taken = in.I32();
    m.gained = in.I32();
  }
  k.generator.seed = in.U32();
  k.generator.draws = in.U();
  in.End();
  return k;
}

// Only the first tick number is stored; the decoder numbers the rest first+1, first+2 and so on,
// so the ticks passed in must be consecutive. Clocks are stored as differences: 1000, 1040 and
// 1080 ms become 1000, 40, 40. An empty list writes first tick 0 and count 0.
std::string EncodeTicks(const std::vector<TTickRecord>& ticks) {
  TOut o;
  o.U(ticks.empty() ? 0 : ticks.front().tick);
  o.U(ticks.size());
  std::int64_t clock = 0;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const TTickRecord& t = ticks[i];
    o.I(i == 0 ? t.clockMs : t.clockMs - clock);
    clock = t.clockMs;
    o.U(t.inputs.size());
    for (const TInput& in : t.inputs) PutInput(o, in);
    o.Text(t.messages);
  }
  return o.s;
}

std::vector<TTickRecord> DecodeTicks(std::string_view bytes) {
  TIn in(bytes, "ticks");
  const std::uint32_t first = in.U32();
  const std::size_t count = in.Count(3);  // a clock, a count, a length
  // The last tick number, first + count - 1, must still fit in 32 bits. The subtraction form keeps
  // the check itself from wrapping.
  if (count > 0 && first > std::numeric_limits<std::uint32_t>::max() - (count - 1))
    in.Fail("tick numbers beyond the last one a file can hold");
  std::vector<TTickRecord> ticks(count);
  std::int64_t clock = 0;
  for (std::size_t i = 0; i < count; ++i) {
    TTickRecord& t = ticks[i];
    t.tick = first + static_cast<std::uint32_t>(i);
    const std::int64_t c = in.I();
    // Adding the difference must not overflow the 64-bit clock, so both directions are checked
    // before the sum is taken.
    if (i > 0 && ((c > 0 && clock > std::numeric_limits<std::int64_t>::max() - c) ||
                  (c < 0 && clock < std::numeric_limits<std::int64_t>::min() - c)))
      in.Fail("a clock out of range");
    clock = i == 0 ? c : clock + c;
    t.clockMs = clock;
    t.inputs.resize(in.Count(2));  // a kind and a slot
    for (TInput& input : t.inputs) input = GetInput(in);
    t.messages = in.Text();
  }
  in.End();
  return ticks;
}

// Offsets and ticks are written as differences from the entry before, starting from 0, so large
// file positions stay short varints.
std::string EncodeIndex(const std::vector<TIndexEntry>& entries) {
  TOut o;
  o.U(entries.size());
  std::uint64_t offset = 0;
  std::uint32_t tick = 0;
  for (const TIndexEntry& e : entries) {
    o.Byte(static_cast<std::uint8_t>(e.kind));
    o.U(e.offset - offset);
    o.U(e.tick - tick);
    offset = e.offset;
    tick = e.tick;
  }
  return o.s;
}

std::vector<TIndexEntry> DecodeIndex(std::string_view bytes) {
  TIn in(bytes, "index");
  std::vector<TIndexEntry> entries(in.Count(3));
  std::uint64_t offset = 0;
  // tick is summed in 64 bits so that a sum beyond 32 bits is refused instead of wrapping.
  std::uint64_t tick = 0;
  for (TIndexEntry& e : entries) {
    e.kind = static_cast<char>(in.Byte());
    const std::uint64_t step = in.U();
    // Offsets only grow: an index can name no piece twice, so it cannot lead in a circle.
    if (step == 0 || step > std::numeric_limits<std::uint64_t>::max() - offset)
      in.Fail("offsets that do not grow");
    offset += step;
    tick += in.U();
    if (tick > std::numeric_limits<std::uint32_t>::max()) in.Fail("a tick number too large");
    e.offset = offset;
    e.tick = static_cast<std::uint32_t>(tick);
  }
  in.End();
  return entries;
}

}  // namespace kv::replay
