/*
 * Keeps compressed pieces of recent recorded blocks in memory and streams held blocks into a
 * rolling ".kvr" file named by local time. Each file closes at match end, after kFileMs, or on the
 * first unheld block. SaveLast writes the remembered seconds into a "-saved" file. Trim deletes
 * the oldest files over the byte limit, sparing the open one.
 */
#include "server/record/Archive.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace kv {

namespace fs = std::filesystem;

TReplayArchive::TReplayArchive(std::string dir, replay::THeader base, std::uint64_t maxBytes,
                               int level)
    : dir_(std::move(dir)), base_(std::move(base)), maxBytes_(maxBytes), level_(level) {}

// Close can throw while finishing the file; destruction swallows that.
TReplayArchive::~TReplayArchive() {
  try {
    Close();
  } catch (const std::exception&) {
  }
}

replay::THeader TReplayArchive::HeaderFor(const replay::TKeyframe& k, std::int64_t wallMs) const {
  replay::THeader h = base_;
  h.startWallMs = wallMs;
  h.battleSeed = k.generator.seed;
  for (int n = 0; n < kSlots; ++n) {
    h.present[n] = k.tanks[n].present != 0;
    h.seats[n] = k.seats[n];
  }
  return h;
}

// A k above 1 inserts "_k" before the suffix: k 3 with "-saved" ends in "_3-saved.kvr".
std::string TReplayArchive::Name(std::int64_t wallMs, const std::string& suffix, int k) const {
  const std::time_t t = static_cast<std::time_t>(wallMs / 1000);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  return dir_ + stamp + (k > 1 ? "_" + std::to_string(k) : std::string()) + suffix + ".kvr";
}

std::string TReplayArchive::FreeName(std::int64_t wallMs, const std::string& suffix) const {
  std::string path = Name(wallMs, suffix, 1);
  // Tries k = 2, 3, … until no file has the name.
  for (int k = 2; fs::exists(path); ++k) path = Name(wallMs, suffix, k);
  return path;
}

std::string TReplayArchive::SavedName(std::int64_t nowWallMs) const {
  return Name(nowWallMs, "-saved", 1);
}

void TReplayArchive::Add(const TRecordedBlock& block) {
  TKept kept{replay::KeyframePiece(block.keyframe, level_), replay::TicksPiece(block.ticks, level_),
             block.wallMs, block.keyframe};
  kept_.push_back(kept);
  // The oldest block goes only while the second one already lies kKeptSeconds behind the newest,
  // so what stays still reaches back over that span.
  while (kept_.size() > 1 && kept_.back().wallMs - kept_[1].wallMs >= kKeptSeconds * 1000LL)
    kept_.pop_front();

  // An unheld block ends the open file but stays remembered for SaveLast.
  if (!block.held) {
    Close();
    return;
  }
  if (writer_ && block.wallMs - fileStartMs_ >= kFileMs) Close();
  if (!writer_) {
    fs::create_directories(dir_);
    writer_ = std::make_unique<replay::TReplayWriter>(
        FreeName(block.wallMs, ""), HeaderFor(block.keyframe, block.wallMs), level_);
    fileStartMs_ = block.wallMs;
  }
  writer_->AppendPieces(kept.keyframe, kept.ticks);
  if (block.endsMatch) Close();
}

void TReplayArchive::Close() {
  if (!writer_) return;
  // The writer is detached first, so a throwing Finish still leaves no open file and the next held
  // block starts a new one.
  std::unique_ptr<replay::TReplayWriter> w = std::move(writer_);
  w->Finish();
}

std::string TReplayArchive::SaveLast(int seconds, std::int64_t nowWallMs,
                                     const TRecordedBlock& partial) {
  const std::int64_t from = nowWallMs - static_cast<std::int64_t>(seconds) * 1000;
  std::size_t first = kept_.size();
  // The last blocks that cover the seconds asked for, up to the one under way.
  while (first > 0 && kept_[first - 1].wallMs + 5000 > from) --first;
  const bool partialTicks = !partial.ticks.empty();
  if (first == kept_.size() && !partialTicks)
    throw replay::TReplayError("nothing recorded yet to save");
  // Without a remembered block in range, the partial block's keyframe starts the file.
  const replay::TKeyframe& start = first < kept_.size() ? kept_[first].state : partial.keyframe;
  const std::int64_t startMs = first < kept_.size() ? kept_[first].wallMs : partial.wallMs;
  fs::create_directories(dir_);
  replay::TReplayWriter w(FreeName(nowWallMs, "-saved"), HeaderFor(start, startMs), level_);
  for (std::size_t i = first; i < kept_.size(); ++i)
    w.AppendPieces(kept_[i].keyframe, kept_[i].ticks);
  if (partialTicks)
    w.AppendPieces(replay::KeyframePiece(partial.keyframe, level_),
                   replay::TicksPiece(partial.ticks, level_));
  const std::string path = w.Path();
  w.Finish();
  return path;
}

void TReplayArchive::Trim() {
  if (maxBytes_ == 0) return;
  std::error_code ec;
  if (!fs::is_directory(dir_, ec)) return;
  struct TFile {
    fs::path path;
    fs::file_time_type time;
    std::uintmax_t size;
  };
  std::vector<TFile> files;
  std::uintmax_t total = 0;
  // The open file counts toward the total but is never deleted.
  const fs::path open = OpenPath();
  for (const fs::directory_entry& e : fs::directory_iterator(dir_, ec)) {
    if (!e.is_regular_file(ec) || e.path().extension() != ".kvr") continue;
    const std::uintmax_t size = e.file_size(ec);
    if (ec) continue;
    total += size;
    if (e.path() != open) files.push_back({e.path(), e.last_write_time(ec), size});
  }
  // Oldest write time first; the path breaks ties.
  std::sort(files.begin(), files.end(), [](const TFile& a, const TFile& b) {
    return a.time != b.time ? a.time < b.time : a.path < b.path;
  });
  for (const TFile& f : files) {
    if (total <= maxBytes_) break;
    // Only a successful removal lowers the total.
    if (fs::remove(f.path, ec)) total -= f.size;
  }
}

}  // namespace kv
