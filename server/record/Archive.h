#pragma once
// The replays' folder, on the recorder's worker (never on the tick's thread): each block of
// 5 s is compressed there, written into the file of the game under way, and kept for a while in
// memory for "srvKV ctl save-replay"; the folder is kept within its size, newest files first.
//
// Files are named for the local date and time of their first tick, "2026-12-15_01-49-24.kvr"
// ("..._2.kvr" when that name is taken); a saved stretch ends in "-saved.kvr".
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "replay/ReplayFile.h"

namespace kv {

// One block as the tick's thread hands it over.
struct TRecordedBlock {
  replay::TKeyframe keyframe;
  std::vector<replay::TTickRecord> ticks;
  std::int64_t wallMs = 0;  // ms since 1970 at the keyframe
  bool held = false;        // a slot was held at some tick of it
  bool endsMatch = false;   // a round was won in it: the file ends with it
};

class TReplayArchive {
 public:
  // dir ends with '/'. base: the header of every file (its seats and start are each file's).
  // maxBytes: the folder's files together, at most (0: no limit).
  TReplayArchive(std::string dir, replay::THeader base, std::uint64_t maxBytes,
                 int level = replay::kDefaultLevel);
  ~TReplayArchive();

  // Compresses and keeps the block, and writes it into the game's file when a slot was held;
  // one without anybody ends the file. Throws (TReplayError, std::filesystem errors) when the
  // folder or the file cannot be written; the block stays in memory all the same.
  void Add(const TRecordedBlock& block);
  // The seconds before nowWallMs kept in memory, and partial (the block under way, whose ticks
  // may be none), as a file of their own; its path. Throws when there is nothing to save or it
  // cannot be written.
  std::string SaveLast(int seconds, std::int64_t nowWallMs, const TRecordedBlock& partial);
  // The game's file gets its index and is closed.
  void Close();
  // The folder within its size: the oldest files go first, never the one being written.
  void Trim();

  // Where SaveLast at nowWallMs writes, unless a file of that name is there already. Reads only
  // what never changes: any thread may ask.
  std::string SavedName(std::int64_t nowWallMs) const;
  // The file being written, or empty.
  std::string OpenPath() const { return writer_ ? writer_->Path() : std::string(); }
  // How long the memory holds for save-replay.
  static constexpr int kKeptSeconds = 15 * 60;
  // A game's file ends after this much play, and the next one starts.
  static constexpr std::int64_t kFileMs = 60 * 60 * 1000;

 private:
  struct TKept {
    replay::TPiece keyframe, ticks;
    std::int64_t wallMs = 0;
    replay::TKeyframe state;  // for the header of a file that starts with it
  };
  replay::THeader HeaderFor(const replay::TKeyframe& k, std::int64_t wallMs) const;
  std::string Name(std::int64_t wallMs, const std::string& suffix, int k) const;
  std::string FreeName(std::int64_t wallMs, const std::string& suffix) const;

  std::string dir_;
  replay::THeader base_;
  std::uint64_t maxBytes_;
  int level_;
  std::unique_ptr<replay::TReplayWriter> writer_;
  std::int64_t fileStartMs_ = 0;
  std::deque<TKept> kept_;
};

}  // namespace kv
