/*
 * Gathers each tick's inputs and messages on the tick's thread, and every kKeyframeTicks ticks
 * hands the finished block, with the keyframe that began it, to the archive through the worker.
 * Begin takes the first keyframe; inputs and ticks before Begin or after Finish are dropped. Every
 * posted job holds its own share of the archive, so a queued job can still use it. Errors and
 * SaveLast results come back through the worker's completion callbacks, which act only while
 * token_ is still alive.
 */
#include "server/record/Recorder.h"

#include <exception>
#include <utility>

#include "server/record/Archive.h"

namespace kv {

// Tanks come from the field's slots 1..kSlots and go to keyframe indexes 0..kSlots-1. Each seat
// starts from names, then takes the score's current points, given and taken, so the figures in
// names never reach the keyframe.
replay::TKeyframe Snapshot(std::uint32_t tick, std::int64_t clockMs, const TBattle& battle,
                           const TScore& score,
                           const std::array<replay::TSeatState, kSlots>& names) {
  replay::TKeyframe k;
  k.tick = tick;
  k.clockMs = clockMs;
  const TField& f = battle.Field();
  for (int n = 1; n <= kSlots; ++n) {
    const TTank& t = f.tanks[n];
    k.tanks[n - 1] = {t.present, t.x,    t.y,          t.throttle,  t.dx,
                      t.dy,      t.ammo, t.hitCounter, t.hullAngle, t.turretAngle};
    replay::TSeatState& s = k.seats[n - 1];
    s = names[n - 1];
    const TFigures& fig = score.Figures(n);
    s.points = fig.points;
    s.given = fig.given;
    s.taken = fig.taken;
    const TMatchFigures& m = score.MatchFigures(n);
    k.match[n - 1] = {m.rounds, m.given, m.taken, m.gained};
  }
  for (int b = 0; b < kBullets; ++b) {
    const TBullet& x = f.bullets[b];
    k.bullets[b] = {x.x, x.y, x.dx, x.dy, x.life};
  }
  for (int c = 0; c < kCrates; ++c) k.crates[c] = {f.crates[c].x, f.crates[c].y};
  k.round = {score.Winner(), score.WonAtMs(), score.Round(), score.MatchWinner(), score.Matches()};
  k.generator = {battle.Generator().Seed(), battle.Generator().Draws()};
  return k;
}

// Relies on the declaration order: on_ is read from setup before setup_ takes it over, and inline_
// is built before worker_ may bind to it.
TRecorder::TRecorder(TRecordSetup setup, std::function<void(const std::string&)> reportError)
    : on_(setup.on),
      setup_(std::move(setup)),
      reportError_(std::move(reportError)),
      worker_(setup_.worker ? *setup_.worker : inline_) {}

// With the token gone, any completion that runs later finds its weak_ptr expired and calls neither
// Report nor done; the destructor does not wait for queued jobs.
TRecorder::~TRecorder() {
  token_.reset();
}

void TRecorder::Begin(const TBattle& battle, const TScore& score, std::int64_t nowMs,
                      std::int64_t wallMs) {
  if (!on_) return;
  // Made once; a later Begin keeps writing through the same archive.
  if (!archive_)
    archive_ =
        std::make_shared<TReplayArchive>(setup_.dir, setup_.header, setup_.maxBytes, setup_.level);
  begun_ = true;
  tick_ = 0;
  // Ticks and inputs left from before the keyframe are dropped, so the first block starts exactly
  // at the state in keyframe_.
  ticks_.clear();
  inputs_.clear();
  keyframe_ = Snapshot(0, nowMs, battle, score, names_);
  keyframeWallMs_ = wallMs;
  held_ = roundWon_ = false;
  // The completion is empty: a failing Trim here is not reported.
  worker_.Post([archive = archive_] { archive->Trim(); }, [] {});
}

void TRecorder::Input(replay::TInputKind kind, int n) {
  if (!begun_) return;
  replay::TInput in;
  in.kind = kind;
  in.slot = static_cast<std::uint8_t>(n);
  inputs_.push_back(std::move(in));
}

// Checks begun_ itself because it writes through inputs_.back(), which would not exist if Input
// had returned without pushing.
void TRecorder::Key(int n, std::string_view code) {
  if (!begun_) return;
  Input(replay::TInputKind::key, n);
  inputs_.back().code = code;
}

void TRecorder::Seat(int n) {
  Input(replay::TInputKind::seat, n);
}

void TRecorder::SeatAt(int n, std::int32_t x, std::int32_t y, std::uint8_t hullAngle,
                       std::uint8_t turretAngle, std::int32_t ammo) {
  // Same reason as in Key: back() is only valid after Input has pushed.
  if (!begun_) return;
  Input(replay::TInputKind::seatAt, n);
  replay::TInput& in = inputs_.back();
  in.x = x;
  in.y = y;
  in.hullAngle = hullAngle;
  in.turretAngle = turretAngle;
  in.ammo = ammo;
}

void TRecorder::Occupy(int n) {
  Input(replay::TInputKind::occupy, n);
}

void TRecorder::Vacate(int n) {
  Input(replay::TInputKind::vacate, n);
}

void TRecorder::TakeSlot(int n, std::string_view nick, bool bot, int points, int rounds) {
  if (!on_) return;
  // Kept even before Begin, so the first keyframe names the seats' holders. given and taken are
  // zero here because Snapshot takes them from the score.
  names_[n - 1] = {bot, std::string(nick), points, 0, 0};
  if (!begun_) return;
  Input(replay::TInputKind::takeSlot, n);
  replay::TInput& in = inputs_.back();
  in.nick = nick;
  in.bot = bot;
  in.points = points;
  in.rounds = rounds;
}

void TRecorder::NewRound() {
  Input(replay::TInputKind::newRound, 0);
}

void TRecorder::Ticked(const TBattle& battle, const TScore& score,
                       const std::vector<std::string>& messages, std::int64_t nowMs,
                       std::int64_t wallMs) {
  if (!begun_) return;
  replay::TTickRecord& rec = ticks_.emplace_back();
  rec.tick = tick_;
  rec.clockMs = nowMs;
  rec.inputs.swap(inputs_);
  std::size_t size = 0;
  // Each message is followed by a line feed: {"a", "mtl"} becomes "a\nmtl\n", and 6 bytes are
  // reserved.
  for (const std::string& m : messages) size += m.size() + 1;
  rec.messages.reserve(size);
  for (const std::string& m : messages) {
    rec.messages += m;
    rec.messages += '\n';
  }
  // held_ and roundWon_ accumulate over the whole block and are reset only when a new keyframe
  // starts one.
  for (int n = 1; n <= kSlots; ++n) held_ = held_ || battle.Present(n);
  roundWon_ = roundWon_ || score.JustWon() != 0;
  ++tick_;
  if (tick_ % replay::kKeyframeTicks != 0) return;
  // Post must copy keyframe_ before it is replaced. The new keyframe carries tick_, already the
  // next tick's number, and the state this tick left.
  Post(false);
  keyframe_ = Snapshot(tick_, nowMs, battle, score, names_);
  keyframeWallMs_ = wallMs;
  held_ = roundWon_ = false;
}

void TRecorder::Post(bool last) {
  auto block = std::make_shared<TRecordedBlock>();
  block->keyframe = keyframe_;
  block->ticks = std::move(ticks_);
  // A moved-from vector has an unspecified state, so it is cleared before the next block fills it.
  ticks_.clear();
  block->wallMs = keyframeWallMs_;
  block->held = held_;
  block->endsMatch = roundWon_;
  auto error = std::make_shared<std::string>();
  worker_.Post(
      [archive = archive_, block, error, last] {
        try {
          // A block with no ticks, for example at Finish right after a keyframe, is not added, but
          // last still closes the file.
          if (!block->ticks.empty()) archive->Add(*block);
          if (last) archive->Close();
          archive->Trim();
        } catch (const std::exception& e) {
          *error = std::string("replay: ") + e.what();
        }
      },
      [this, alive = std::weak_ptr<int>(token_), error] {
        // Report runs even when error stays empty; that is how a success clears the last reported
        // text.
        if (alive.lock()) Report(*error);
      });
}

void TRecorder::Report(const std::string& error) {
  // Identical consecutive texts are reported once. An empty text resets lastError_ without calling
  // reportError_, so a failure that comes back after a success is reported again.
  if (error == lastError_) return;
  lastError_ = error;
  if (!error.empty() && reportError_) reportError_(error);
}

void TRecorder::Finish() {
  if (!begun_) return;
  Post(true);
  // Cleared after Post, so inputs arriving while the worker drains are dropped. WaitIdle returns
  // only once the closing job and its completion are done.
  begun_ = false;
  worker_.WaitIdle();
}

std::string TRecorder::SaveLast(int seconds, std::int64_t wallMs,
                                std::function<void(const std::string&, const std::string&)> done) {
  if (!begun_) {
    // done is called at once, before anything is posted, and the empty return tells the caller so.
    done("", on_ ? "the server has not started" : "recording is off (--no-record)");
    return {};
  }
  auto partial = std::make_shared<TRecordedBlock>();
  partial->keyframe = keyframe_;
  // Copied, not moved: the block under way keeps growing and is posted whole at its keyframe.
  partial->ticks = ticks_;
  partial->wallMs = keyframeWallMs_;
  auto result = std::make_shared<std::pair<std::string, std::string>>();
  worker_.Post(
      [archive = archive_, partial, result, seconds, wallMs] {
        try {
          result->first = archive->SaveLast(seconds, wallMs, *partial);
          archive->Trim();
        } catch (const std::exception& e) {
          result->second = e.what();
        }
      },
      [alive = std::weak_ptr<int>(token_), result, done = std::move(done)] {
        if (alive.lock()) done(result->first, result->second);
      });
  // Computed on the tick's thread while the job is still queued. SavedName reads only fixed state,
  // but the file the job finally writes may take another free name.
  return archive_->SavedName(wallMs);
}

}  // namespace kv
