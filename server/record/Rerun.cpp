/*
 * Re-runs a recorded file against a battle and score built here. The first keyframe seeds the
 * state. Each later keyframe must come at the tick expected and must equal a Snapshot of the
 * computed state. Each tick's recorded inputs are applied in order, then the tick is stepped and
 * its joined messages are compared with the recorded bytes. The first unreadable block, misplaced
 * keyframe or difference stops the check and gives its tick and a description. ticks counts the
 * ticks that matched, and same is set only when every block passes.
 */
#include "server/record/Rerun.h"

#include <vector>

#include "server/battle/Battle.h"
#include "server/battle/Score.h"
#include "server/record/Recorder.h"

namespace kv {

namespace {

// Only line feeds are escaped: "a\nb" is shown as "a\\nb" in quotes. Other bytes pass through
// unchanged.
std::string Shown(const std::string& bytes) {
  std::string s = "\"";
  for (char c : bytes) {
    if (c == '\n')
      s += "\\n";
    else
      s += c;
  }
  return s + "\"";
}

template <typename T>
bool Differs(std::string& out, const std::string& what, const T& recorded, const T& computed) {
  // Only the first difference is kept: once out holds text, every later call returns false without
  // comparing. T must work with std::to_string, which is why the callers widen byte and bool
  // fields to int.
  if (!out.empty() || recorded == computed) return false;
  out = what + ": recorded " + std::to_string(recorded) + ", computed " + std::to_string(computed);
  return true;
}

// Where two ticks' messages part: the first message that is not the same.
std::string MessageDifference(const std::string& recorded, const std::string& computed) {
  std::size_t at = 0, line = 1;
  while (true) {
    // The two texts are walked one line at a time from the same offset at. This stays aligned
    // because the earlier lines were equal and so had the same length.
    const std::size_t r = recorded.find('\n', at), c = computed.find('\n', at);
    const std::string a = recorded.substr(at, r == std::string::npos ? std::string::npos : r - at);
    const std::string b = computed.substr(at, c == std::string::npos ? std::string::npos : c - at);
    if (a != b || r != c) {
      if (r == std::string::npos && a.empty())
        return "message " + std::to_string(line) + ": recorded none, computed " + Shown(b);
      if (c == std::string::npos && b.empty())
        return "message " + std::to_string(line) + ": recorded " + Shown(a) + ", computed none";
      return "message " + std::to_string(line) + ": recorded " + Shown(a) + ", computed " +
             Shown(b);
    }
    // Reached only when both texts ended together with every line equal.
    if (r == std::string::npos) return "";
    at = r + 1;
    ++line;
  }
}

}  // namespace

// Fields are compared in a fixed order. Each loop stops once d holds text, so the report names
// only the first field that differs.
std::string KeyframeDifference(const replay::TKeyframe& rec, const replay::TKeyframe& com) {
  std::string d;
  Differs(d, "tick", rec.tick, com.tick);
  for (int n = 0; n < kSlots && d.empty(); ++n) {
    const replay::TTankState &a = rec.tanks[n], &b = com.tanks[n];
    const std::string t = "tank " + std::to_string(n + 1) + " ";
    Differs(d, t + "present", int{a.present}, int{b.present});
    Differs(d, t + "x", a.x, b.x);
    Differs(d, t + "y", a.y, b.y);
    Differs(d, t + "throttle", a.throttle, b.throttle);
    Differs(d, t + "dx", a.dx, b.dx);
    Differs(d, t + "dy", a.dy, b.dy);
    Differs(d, t + "ammo", a.ammo, b.ammo);
    Differs(d, t + "hit counter", a.hitCounter, b.hitCounter);
    Differs(d, t + "hull angle", int{a.hullAngle}, int{b.hullAngle});
    Differs(d, t + "turret angle", int{a.turretAngle}, int{b.turretAngle});
  }
  for (int i = 0; i < kBullets && d.empty(); ++i) {
    const replay::TBulletState &a = rec.bullets[i], &b = com.bullets[i];
    const std::string t = "bullet " + std::to_string(i) + " ";
    Differs(d, t + "x", a.x, b.x);
    Differs(d, t + "y", a.y, b.y);
    Differs(d, t + "dx", a.dx, b.dx);
    Differs(d, t + "dy", a.dy, b.dy);
    Differs(d, t + "life", a.life, b.life);
  }
  for (int c = 0; c < kCrates && d.empty(); ++c) {
    Differs(d, "crate " + std::to_string(c) + " x", rec.crates[c].x, com.crates[c].x);
    Differs(d, "crate " + std::to_string(c) + " y", rec.crates[c].y, com.crates[c].y);
  }
  for (int n = 0; n < kSlots && d.empty(); ++n) {
    const replay::TSeatState &a = rec.seats[n], &b = com.seats[n];
    const std::string t = "slot " + std::to_string(n + 1) + " ";
    // The holder is compared by nickname and bot flag, but only the nicknames are shown. The text
    // is written directly, so the Differs calls after it do nothing.
    if (a.nick != b.nick || a.bot != b.bot)
      d = t + "holder: recorded " + Shown(a.nick) + ", computed " + Shown(b.nick);
    Differs(d, t + "points", a.points, b.points);
    Differs(d, t + "hits given", a.given, b.given);
    Differs(d, t + "hits taken", a.taken, b.taken);
  }
  Differs(d, "round's winner", rec.round.winner, com.round.winner);
  Differs(d, "round won at", rec.round.wonAtMs, com.round.wonAtMs);
  Differs(d, "round", rec.round.round, com.round.round);
  Differs(d, "match's winner", rec.round.matchWinner, com.round.matchWinner);
  Differs(d, "matches won", rec.round.matches, com.round.matches);
  for (int n = 0; n < kSlots && d.empty(); ++n) {
    const replay::TMatchSlotState &a = rec.match[n], &b = com.match[n];
    const std::string t = "slot " + std::to_string(n + 1) + " match's ";
    Differs(d, t + "rounds won", a.rounds, b.rounds);
    Differs(d, t + "hits given", a.given, b.given);
    Differs(d, t + "hits taken", a.taken, b.taken);
    Differs(d, t + "points gained", a.gained, b.gained);
  }
  Differs(d, "generator's seed", rec.generator.seed, com.generator.seed);
  Differs(d, "generator's draws", rec.generator.draws, com.generator.draws);
  return d;
}

TReplayCheck CheckReplay(const replay::TReplayReader& reader) {
  TReplayCheck check;
  if (reader.Blocks() == 0) {
    check.how = "no ticks recorded";
    return check;
  }
  std::array<replay::TSeatState, kSlots> names{};
  // A placeholder until the first keyframe builds the real battle.
  TBattle battle(0);
  TScore score(reader.Header().matchHits, reader.Header().matchRounds);
  std::vector<std::string> frame;
  // The tick number the next keyframe or tick record is expected to carry.
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < reader.Blocks(); ++i) {
    replay::TBlock block;
    try {
      block = reader.Block(i);
    } catch (const replay::TReplayError& e) {
      // The tick comes from the block index because the block itself could not be read.
      check.tick = reader.BlockTick(i);
      check.how = std::string("the block at this tick does not read: ") + e.what();
      return check;
    }
    const replay::TKeyframe& k = block.keyframe;
    if (i == 0) {
      // The battle and the score where the first keyframe found them.
      TField field;
      for (int n = 1; n <= kSlots; ++n) {
        const replay::TTankState& t = k.tanks[n - 1];
        field.tanks[n] = {t.present, t.x,    t.y,          t.throttle,  t.dx,
                          t.dy,      t.ammo, t.hitCounter, t.hullAngle, t.turretAngle};
        const replay::TSeatState& s = k.seats[n - 1];
        // The recorded points, given and taken are restored directly, matching Snapshot, which
        // takes them from the score.
        score.Restore(n, {s.points, s.given, s.taken}, s.bot);
        const replay::TMatchSlotState& m = k.match[n - 1];
        score.RestoreMatchFigures(n, {m.rounds, m.given, m.taken, m.gained});
        names[n - 1] = s;
      }
      for (int b = 0; b < kBullets; ++b) {
        const replay::TBulletState& x = k.bullets[b];
        field.bullets[b] = {x.x, x.y, x.dx, x.dy, x.life};
      }
      for (int c = 0; c < kCrates; ++c) field.crates[c] = {k.crates[c].x, k.crates[c].y};
      battle = TBattle(field, TGenerator(k.generator.seed, k.generator.draws));
      score.RestoreRound(k.round.winner, k.round.wonAtMs, k.round.round, k.round.matchWinner,
                         k.round.matches);
    } else {
      // Each block's ticks end just before the next keyframe's tick, so a keyframe at any other
      // tick means a gap or overlap in the file.
      if (k.tick != next) {
        check.tick = k.tick;
        check.how = "a keyframe at tick " + std::to_string(k.tick) + " where tick " +
                    std::to_string(next) + " was due";
        return check;
      }
      const std::string d =
          KeyframeDifference(k, Snapshot(k.tick, k.clockMs, battle, score, names));
      if (!d.empty()) {
        check.tick = k.tick;
        check.how = "the keyframe differs: " + d;
        return check;
      }
    }
    // For a later keyframe this is already equal to next; it matters only for the first keyframe,
    // whose tick is taken as given.
    next = k.tick;
    for (const replay::TTickRecord& rec : block.ticks) {
      // Bit n is set for slot n when that slot is seated after a newRound input in this same tick.
      unsigned placed = 0;
      bool round = false;
      for (const replay::TInput& in : rec.inputs) {
        switch (in.kind) {
          case replay::TInputKind::key:
            battle.ApplyKey(in.code, in.slot);
            break;
          case replay::TInputKind::seat:
            battle.Seat(in.slot);
            // A new round's tanks are placed anew, and their figures told in that tick.
            if (round) placed |= 1u << in.slot;
            break;
          case replay::TInputKind::seatAt:
            battle.SeatAt(in.slot, in.x, in.y, in.hullAngle, in.turretAngle, in.ammo);
            break;
          case replay::TInputKind::occupy:
            battle.Occupy(in.slot);
            break;
          case replay::TInputKind::vacate:
            battle.Vacate(in.slot);
            break;
          case replay::TInputKind::takeSlot:
            // Mirrors the recorder's TakeSlot: the score gets the holder, and names holds the
            // nickname that later snapshots and messages use.
            score.TakeSlot(in.slot, in.points, in.bot);
            if (in.rounds != 0) score.SetRoundsWon(in.slot, in.rounds);
            names[in.slot - 1] = {in.bot, in.nick, in.points, 0, 0};
            break;
          case replay::TInputKind::newRound:
            score.NewRound();
            round = true;
            break;
        }
      }
      // Fills frame with the battle's messages for this tick.
      battle.Tick(frame);
      // Slots whose figures must be told: those the score's count changed, plus those placed anew
      // this round.
      const unsigned changed = score.Count(battle.Hits(), battle, rec.clockMs) | placed;
      const std::vector<std::string> told =
          ScoreMessages(score, battle, changed, round, [&](int n) { return names[n - 1].nick; });
      // The score's messages go before the frame's last message, matching the recorded order,
      // where that one comes last.
      frame.insert(frame.end() - 1, told.begin(), told.end());
      std::string computed;
      // Joined the same way as in the recorder's Ticked, each message followed by a line feed, so
      // the comparison is byte for byte.
      for (const std::string& m : frame) computed += m + '\n';
      if (computed != rec.messages) {
        check.tick = rec.tick;
        check.how = MessageDifference(rec.messages, computed);
        return check;
      }
      ++check.ticks;
      // The recorded tick numbers set what the next keyframe must carry; ticks within a block are
      // not checked against each other.
      next = rec.tick + 1;
    }
  }
  check.same = true;
  return check;
}

}  // namespace kv
