/*
 * Keeps bans as nickname and expiry in seconds, loaded from a file of "nick,seconds" lines. After
 * each change by Ban or Unban, the whole list is written back through WriteFileAtomic. Nicknames
 * match by their FoldForLookAlikes form, so look-alikes share one ban, and an expiry of 0 never
 * lapses. Banned and List drop lapsed bans as they go. A load that fails leaves writable_ false,
 * and Save then refuses, so a partial list never replaces the file.
 */
#include "server/door/Bans.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "protocol/wire/Wire.h"
#include "server/base/AtomicFile.h"
#include "server/base/LookAlikes.h"

namespace kv {

namespace {

constexpr std::size_t kMaxFileBytes = 16 << 20;
// Line numbers beyond these are counted, not listed, in the operator's note.
constexpr std::size_t kListedBadLines = 10;

// "nick,seconds" (the nickname may hold commas; the last one ends it), or nothing.
std::optional<TBan> ReadBanLine(std::string_view line) {
  // The last comma splits the line, so "a,b,60" bans "a,b" until 60. A comma at 0 means an empty
  // nickname, and the line is bad.
  const std::size_t comma = line.rfind(',');
  if (comma == 0 || comma == std::string_view::npos) return std::nullopt;
  const std::string_view until = line.substr(comma + 1);
  TBan ban;
  // The seconds must fill the rest of the line and not be negative, so "ana,60x" and "ana,-1" are
  // bad lines.
  const auto [end, ec] = std::from_chars(until.data(), until.data() + until.size(), ban.untilSec);
  if (ec != std::errc() || end != until.data() + until.size() || ban.untilSec < 0)
    return std::nullopt;
  ban.nick = line.substr(0, comma);
  ban.folded = FoldForLookAlikes(ban.nick);
  return ban;
}

std::string BadLinesText(const std::string& path, const std::vector<int>& bad, std::size_t kept) {
  std::string text = path + (bad.size() == 1 ? " line " : " lines ");
  // With twelve bad lines, ten numbers are listed, followed by "and 2 more".
  for (std::size_t i = 0; i < bad.size() && i < kListedBadLines; ++i)
    text += (i ? ", " : "") + std::to_string(bad[i]);
  if (bad.size() > kListedBadLines)
    text += " and " + std::to_string(bad.size() - kListedBadLines) + " more";
  text += ": not \"nickname,seconds\"; " + std::to_string(kept) + (kept == 1 ? " ban" : " bans") +
          " read and in force; the file is not written over until the server restarts";
  return text;
}

}  // namespace

void TBans::Load() {
  bans_.clear();
  writable_ = false;
  std::optional<std::string> text;
  try {
    // Reading one byte past the limit tells a file of exactly 16 MiB from a larger one.
    text = ReadFileUpTo(path_, kMaxFileBytes + 1);
  } catch (const KvError& e) {
    throw KvError(std::string(e.what()) + "; no ban is read from it");
  }
  // When no text comes back, nothing is loaded and Save may create the file.
  if (!text) {
    writable_ = true;
    return;
  }
  if (text->size() > kMaxFileBytes) throw KvError(path_ + ": larger than 16 MiB");
  std::string_view rest = *text;
  std::vector<int> bad;
  // number counts blank lines too, so the numbers in the note match the file's own lines.
  for (int number = 1; !rest.empty(); ++number) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    // Accepts the CRLF endings that Save writes.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (std::optional<TBan> ban = ReadBanLine(line)) {
      bans_.push_back(std::move(*ban));
    } else {
      bad.push_back(number);
    }
  }
  // The good lines stay in force, but writable_ stays false.
  if (!bad.empty()) throw KvError(BadLinesText(path_, bad, bans_.size()));
  writable_ = true;
}

void TBans::Save() {
  if (!writable_) throw KvError(path_ + " could not be read at start: it is not written over");
  std::string text;
  for (const TBan& b : bans_) text += b.nick + "," + std::to_string(b.untilSec) + "\r\n";
  WriteFileAtomic(path_, text);
}

void TBans::Ban(std::string_view nick, std::int64_t untilSec) {
  const std::string folded = FoldForLookAlikes(nick);
  const auto it =
      std::find_if(bans_.begin(), bans_.end(), [&](const TBan& b) { return b.folded == folded; });
  if (it != bans_.end()) {
    it->untilSec = untilSec;
  } else {
    bans_.push_back({std::string(nick), untilSec, folded});
  }
  // Save throws when writable_ is false, after the change is already made in memory.
  Save();
}

bool TBans::Unban(std::string_view nick) {
  const std::string folded = FoldForLookAlikes(nick);
  const auto it =
      std::find_if(bans_.begin(), bans_.end(), [&](const TBan& b) { return b.folded == folded; });
  if (it == bans_.end()) return false;
  bans_.erase(it);
  Save();
  return true;
}

void TBans::Forget(std::int64_t nowSec) {
  // A ban lapses at its own second: one with untilSec 100 is gone at nowSec 100.
  std::erase_if(bans_, [&](const TBan& b) { return b.untilSec != 0 && b.untilSec <= nowSec; });
}

bool TBans::Banned(std::string_view nick, std::int64_t nowSec) {
  // Skips folding the nickname when there are no bans.
  if (bans_.empty()) return false;
  Forget(nowSec);
  const std::string folded = FoldForLookAlikes(nick);
  return std::any_of(bans_.begin(), bans_.end(), [&](const TBan& b) { return b.folded == folded; });
}

std::vector<TBan> TBans::List(std::int64_t nowSec) {
  Forget(nowSec);
  return bans_;
}

}  // namespace kv
