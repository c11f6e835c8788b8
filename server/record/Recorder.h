#pragma once
// The recording of the games: on the tick's thread, each tick's messages and what it took in
// (every verb on the battle, heard through its tap, and the score's new holders and rounds) are
// gathered into blocks of 5 s behind a keyframe; each block goes to the archive on the
// recorder's worker, which compresses and writes it (server/record/Archive.h).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "replay/Replay.h"
#include "replay/ReplayFile.h"
#include "server/base/Worker.h"
#include "server/battle/Battle.h"
#include "server/battle/Score.h"

namespace kv {

class TReplayArchive;

struct TRecordSetup {
  bool on = true;
  std::string dir;  // ends with '/': the game folder's "replays/"
  std::uint64_t maxBytes = 500ull << 20;
  replay::THeader header;     // the server's name, battlefield, match, bot level, bot seed
  TWorker* worker = nullptr;  // null: the archive works inline
  int level = replay::kDefaultLevel;
};

// The state at the start of a tick, as a keyframe: the battle, the score and the seats' names.
replay::TKeyframe Snapshot(std::uint32_t tick, std::int64_t clockMs, const TBattle& battle,
                           const TScore& score,
                           const std::array<replay::TSeatState, kSlots>& names);

class TRecorder final : public TBattleTap {
 public:
  // reportError: a failure of the archive, on the owning thread (once per different text).
  TRecorder(TRecordSetup setup, std::function<void(const std::string&)> reportError);
  ~TRecorder() override;
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  bool On() const { return on_; }
  // The battlefield the files name: the CRC-32 of the server's table. Before Begin.
  void SetBattlefield(std::uint32_t checksum) { setup_.header.battlefieldChecksum = checksum; }

  // The first keyframe: the battle as start-up left it, before anything it takes in.
  void Begin(const TBattle& battle, const TScore& score, std::int64_t nowMs, std::int64_t wallMs);
  // The score's verbs, in order with the battle's. rounds: the rounds won in this match that the
  // holder takes back with her tank after a restart (0: none).
  void TakeSlot(int n, std::string_view nick, bool bot, int points, int rounds = 0);
  void NewRound();
  // The tick is over: its messages (as every player got them, "mtl" last).
  void Ticked(const TBattle& battle, const TScore& score, const std::vector<std::string>& messages,
              std::int64_t nowMs, std::int64_t wallMs);
  // Shutdown: the block under way is written and the file closed; waits for the worker.
  void Finish();
  // The last seconds as a file of their own, written on the worker: done(path, "") or
  // done("", error) later, on the owning thread. Returns the name the file is meant to have
  // (another when two are saved in one second), or empty (done called already) when nothing
  // is recorded.
  std::string SaveLast(int seconds, std::int64_t wallMs,
                       std::function<void(const std::string& path, const std::string& error)> done);

  // TBattleTap
  void Key(int n, std::string_view code) override;
  void Seat(int n) override;
  void SeatAt(int n, std::int32_t x, std::int32_t y, std::uint8_t hullAngle,
              std::uint8_t turretAngle, std::int32_t ammo) override;
  void Occupy(int n) override;
  void Vacate(int n) override;

  std::uint32_t Tick() const { return tick_; }

 private:
  void Input(replay::TInputKind kind, int n);
  // Hands the block under way to the archive, and starts the next one at the keyframe taken now.
  void Post(bool last);
  void Report(const std::string& error);

  bool on_;
  TRecordSetup setup_;
  std::function<void(const std::string&)> reportError_;
  std::shared_ptr<TReplayArchive> archive_;
  std::shared_ptr<int> token_ = std::make_shared<int>(0);
  TInlineWorker inline_;
  TWorker& worker_;

  bool begun_ = false;
  std::uint32_t tick_ = 0;  // the number of the next tick
  std::array<replay::TSeatState, kSlots> names_{};
  replay::TKeyframe keyframe_;
  std::int64_t keyframeWallMs_ = 0;
  std::vector<replay::TTickRecord> ticks_;
  std::vector<replay::TInput> inputs_;
  bool held_ = false;
  bool roundWon_ = false;
  std::string lastError_;
};

}  // namespace kv
