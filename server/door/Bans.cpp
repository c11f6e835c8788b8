#include "server/door/Bans.h"

#include <algorithm>
#include <charconv>

#include "protocol/wire/Wire.h"
#include "server/base/AtomicFile.h"
#include "server/base/Text.h"

namespace kv {

namespace {

constexpr std::size_t kMaxFileBytes = 16 << 20;

bool SameNick(std::string_view a, std::string_view b) {
  return UpperAscii(a) == UpperAscii(b);
}

}  // namespace

void TBans::Load() {
  bans_.clear();
  const std::optional<std::string> text = ReadFileUpTo(path_, kMaxFileBytes + 1);
  if (!text) return;
  writable_ = false;
  if (text->size() > kMaxFileBytes) throw KvError(path_ + ": larger than 16 MiB");
  std::string_view rest = *text;
  std::vector<TBan> read;
  for (int number = 1; !rest.empty(); ++number) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t comma = line.rfind(',');
    TBan ban;
    const std::string_view until = comma == std::string_view::npos ? "" : line.substr(comma + 1);
    const auto [end, ec] = std::from_chars(until.data(), until.data() + until.size(), ban.untilSec);
    if (comma == 0 || comma == std::string_view::npos || ec != std::errc() ||
        end != until.data() + until.size() || ban.untilSec < 0)
      throw KvError(path_ + " line " + std::to_string(number) + ": not \"nickname,seconds\"");
    ban.nick = line.substr(0, comma);
    read.push_back(std::move(ban));
  }
  bans_ = std::move(read);
  writable_ = true;
}

void TBans::Save() {
  if (!writable_) throw KvError(path_ + " could not be read at start: it is not written over");
  std::string text;
  for (const TBan& b : bans_) text += b.nick + "," + std::to_string(b.untilSec) + "\r\n";
  WriteFileAtomic(path_, text);
}

void TBans::Ban(std::string_view nick, std::int64_t untilSec) {
  const auto it = std::find_if(bans_.begin(), bans_.end(),
                               [&](const TBan& b) { return SameNick(b.nick, nick); });
  if (it != bans_.end()) {
    it->untilSec = untilSec;
  } else {
    bans_.push_back({std::string(nick), untilSec});
  }
  Save();
}

bool TBans::Unban(std::string_view nick) {
  const auto it = std::find_if(bans_.begin(), bans_.end(),
                               [&](const TBan& b) { return SameNick(b.nick, nick); });
  if (it == bans_.end()) return false;
  bans_.erase(it);
  Save();
  return true;
}

void TBans::Forget(std::int64_t nowSec) {
  std::erase_if(bans_, [&](const TBan& b) { return b.untilSec != 0 && b.untilSec <= nowSec; });
}

bool TBans::Banned(std::string_view upperNick, std::int64_t nowSec) {
  if (bans_.empty()) return false;
  Forget(nowSec);
  return std::any_of(bans_.begin(), bans_.end(),
                     [&](const TBan& b) { return UpperAscii(b.nick) == upperNick; });
}

std::vector<TBan> TBans::List(std::int64_t nowSec) {
  Forget(nowSec);
  return bans_;
}

}  // namespace kv
