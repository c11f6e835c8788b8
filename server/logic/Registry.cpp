#include "Registry.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "Wire.h"

namespace kv {

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

TRegistry::TRow RegistryHeader() {
  return {"", "Nick", "Senha", "Ip", "Pontos", "Px", "Py", "Mc", "Jg"};
}

std::string_view MarkerText(TMarker marker) {
  switch (marker) {
    case TMarker::Online:
      return ">";
    case TMarker::Pinged:
      return "*";
    case TMarker::Offline:
      break;
  }
  return "";
}

namespace {

constexpr char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualsUpper(std::string_view nick, std::string_view upperNick) {
  if (nick.size() != upperNick.size()) return false;
  for (std::size_t i = 0; i < nick.size(); ++i)
    if (Upper(nick[i]) != upperNick[i]) return false;
  return true;
}

// Equal once both are upper-cased.
bool SameNick(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

void CheckCell(std::string_view value) {
  if (value.find_first_of(",\r\n") != std::string_view::npos)
    throw KvError("a registry cell cannot hold a comma or a line break");
}

std::uint32_t Offset(std::size_t at) {
  if (at > UINT32_MAX) throw KvError("a block of the registry grew past 4 GiB");
  return static_cast<std::uint32_t>(at);
}

}  // namespace

std::string_view RowCell(std::string_view rowText, int col) {
  std::size_t start = 0;
  for (int c = colNick; c < col; ++c) {
    const std::size_t comma = rowText.find(',', start);
    if (comma == std::string_view::npos) return {};
    start = comma + 1;
  }
  const std::size_t end = rowText.find(',', start);
  return rowText.substr(start,
                        end == std::string_view::npos ? rowText.size() - start : end - start);
}

TRowSlot& TRowChunk::Add(std::string_view rowText) {
  TRowSlot& slot = rows.emplace_back();
  slot.at = Offset(text.size());
  slot.size = Offset(rowText.size());
  text.append(rowText);
  Offset(text.size());
  return slot;
}

std::string_view TNickIndex::NickOf(int row) const {
  return cad_.Nick(row);
}

void TNickIndex::Reset(std::size_t rows) {
  // At most half full, with room for the registry to double before the table grows.
  std::size_t size = 64;
  while (size < 4 * rows) size *= 2;
  table_.assign(size, TEntry{});
  used_ = 0;
}

std::uint32_t TNickIndex::Hash(std::string_view nick) {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a, then mixed
  for (char c : nick) h = (h ^ static_cast<unsigned char>(Upper(c))) * 0x100000001b3ull;
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::size_t TNickIndex::Probe(std::string_view nick, std::uint32_t hash) const {
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const TEntry& e = table_[i];
    if (e.row == 0 || (e.hash == hash && SameNick(NickOf(e.row), nick))) return i;
  }
}

int TNickIndex::Find(std::string_view upperNick) const {
  if (table_.empty()) return 0;
  return table_[Probe(upperNick, Hash(upperNick))].row;
}

void TNickIndex::Insert(int row) {
  if (table_.empty() || 2 * (used_ + 1) > table_.size()) Grow();
  const std::string_view nick = NickOf(row);
  const std::uint32_t hash = Hash(nick);
  Place(row, hash, Probe(nick, hash));
}

void TNickIndex::Place(int row, std::uint32_t hash, std::size_t i) {
  TEntry& e = table_[i];
  if (e.row != 0 && e.row <= row) return;
  if (e.row == 0) ++used_;
  e = {row, hash};
}

void TNickIndex::InsertRows(int first, int last) {
  while (table_.empty() || 2 * (used_ + static_cast<std::size_t>(last - first + 1)) > table_.size())
    Grow();
  // In groups: the places of a group are fetched from memory together, not one miss at a time.
  constexpr int kGroup = 16;
  std::uint32_t hashes[kGroup];
  std::string_view nicks[kGroup];
  const std::size_t mask = table_.size() - 1;
  for (int at = first; at <= last; at += kGroup) {
    const int n = std::min(kGroup, last - at + 1);
    for (int k = 0; k < n; ++k) {
      nicks[k] = NickOf(at + k);
      hashes[k] = Hash(nicks[k]);
      __builtin_prefetch(&table_[hashes[k] & mask]);
    }
    for (int k = 0; k < n; ++k) Place(at + k, hashes[k], Probe(nicks[k], hashes[k]));
  }
}

void TNickIndex::Erase(int row) {
  if (table_.empty()) return;
  const std::string_view nick = NickOf(row);
  std::size_t hole = Probe(nick, Hash(nick));
  if (table_[hole].row != row) return;
  table_[hole] = TEntry{};
  --used_;
  // Later entries of the run move back into the hole when their home allows it.
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = (hole + 1) & mask; table_[i].row != 0; i = (i + 1) & mask) {
    const std::size_t home = table_[i].hash & mask;
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      table_[hole] = table_[i];
      table_[i] = TEntry{};
      hole = i;
    }
  }
}

void TNickIndex::Grow() {
  // The hashes are kept, so no row is read again.
  std::vector<TEntry> old = std::move(table_);
  table_.assign(old.empty() ? 64 : 2 * old.size(), TEntry{});
  const std::size_t mask = table_.size() - 1;
  for (const TEntry& e : old) {
    if (e.row == 0) continue;
    std::size_t i = e.hash & mask;
    while (table_[i].row != 0) i = (i + 1) & mask;
    table_[i] = e;
  }
}

TRegistry::TRegistry() : header_(RegistryHeader()), nickIndex_(*this) {}

TRowChunk& TRegistry::Own(std::size_t index) {
  std::shared_ptr<TRowChunk>& chunk = chunks_[index];
  if (chunk.use_count() > 1) {
    auto copy = std::make_shared<TRowChunk>();
    copy->rows.reserve(kChunkRows);
    copy->rows = chunk->rows;
    copy->text = chunk->text;
    copy->stale = chunk->stale;
    chunk = std::move(copy);
  } else {
    // The last snapshot that held it let go on another thread: its reads come before our writes.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *chunk;
}

TRowSlot& TRegistry::MutableSlot(int row) {
  const int i = row - 1;
  return Own(static_cast<std::size_t>(i / kChunkRows))
      .rows[static_cast<std::size_t>(i % kChunkRows)];
}

TRegistry::TSnapshot TRegistry::Snapshot() const {
  TSnapshot s;
  s.header = header_;
  s.chunks.assign(chunks_.begin(), chunks_.end());
  s.players = count_;
  return s;
}

TPlayerView TRegistry::Player(int row) const {
  const TRowSlot& slot = Slot(row);
  TPlayerView v;
  v.marker = slot.marker;
  v.jg = slot.jg;
  std::string_view text = RowText(row);
  for (std::string_view* cell : {&v.nick, &v.senha, &v.ip, &v.pontos, &v.px, &v.py, &v.mc}) {
    const std::size_t comma = text.find(',');
    *cell = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return v;
}

std::string TRegistry::Cell(int col, int row) const {
  if (row == 0) return header_[col];
  switch (col) {
    case colMarker:
      return std::string(MarkerText(Marker(row)));
    case colJg:
      return std::to_string(Jg(row));
    default:
      return std::string(Text(row, col));
  }
}

TRegistry::TRow TRegistry::Row(int row) const {
  TRow out;
  for (int c = 0; c < kColumns; ++c) out[c] = Cell(c, row);
  return out;
}

void TRegistry::SetCell(int col, int row, std::string value) {
  if (row == 0) {
    if (header_[col] == value) return;
    header_[col] = std::move(value);
    Changed(row, col);
    return;
  }
  if (col == colMarker) {
    SetMarker(row, value.empty()  ? TMarker::Offline
                   : value == "*" ? TMarker::Pinged
                                  : TMarker::Online);
    return;
  }
  if (col == colJg) {
    SetJg(row, StrToInt(value));
    return;
  }
  CheckCell(value);
  if (Text(row, col) == value) return;
  if (col != colNick) {
    RewriteCell(row, col, value);
    Changed(row, col);
    return;
  }
  // Rare: the operator's tools and tests rename; a later row with the old nickname then comes
  // first for it.
  const std::string oldUpper = UpperAscii(Nick(row));
  const bool held = nickIndex_.Find(oldUpper) == row;
  nickIndex_.Erase(row);
  RewriteCell(row, col, value);
  nickIndex_.Insert(row);
  if (held)
    for (int r = row + 1; r < RowCount(); ++r)
      if (EqualsUpper(Nick(r), oldUpper)) {
        nickIndex_.Insert(r);
        break;
      }
  Changed(row, col);
}

void TRegistry::RewriteCell(int row, int col, std::string_view value) {
  const std::size_t i = static_cast<std::size_t>((row - 1) % kChunkRows);
  TRowChunk& chunk = Own(static_cast<std::size_t>((row - 1) / kChunkRows));
  const std::string_view old = chunk.RowText(i);
  const std::string_view cell = RowCell(old, col);
  const std::size_t before = static_cast<std::size_t>(cell.data() - old.data());
  std::string text;
  text.reserve(old.size() - cell.size() + value.size());
  text.append(old.substr(0, before)).append(value).append(old.substr(before + cell.size()));
  chunk.stale += old.size();
  if (chunk.stale > chunk.text.size() / 2 && chunk.stale > 4096) {
    // Compacted: every row's text once, in row order.
    std::string fresh;
    fresh.reserve(chunk.text.size() - chunk.stale + text.size());
    for (std::size_t r = 0; r < chunk.rows.size(); ++r) {
      const std::string_view t = r == i ? std::string_view(text) : chunk.RowText(r);
      chunk.rows[r].at = Offset(fresh.size());
      chunk.rows[r].size = Offset(t.size());
      fresh.append(t);
    }
    chunk.text = std::move(fresh);
    chunk.stale = 0;
    return;
  }
  chunk.rows[i].at = Offset(chunk.text.size());
  chunk.rows[i].size = Offset(text.size());
  chunk.text.append(text);
}

void TRegistry::SetMarker(int row, TMarker marker) {
  if (Marker(row) == marker) return;
  TRowSlot& p = MutableSlot(row);
  const bool wasOnline = p.marker != TMarker::Offline;
  p.marker = marker;
  if (wasOnline != (marker != TMarker::Offline)) SetOnline(row, !wasOnline);
  Changed(row, colMarker);
}

void TRegistry::SetJg(int row, int jg) {
  if (Jg(row) == jg) return;
  MutableSlot(row).jg = jg;
  Changed(row, colJg);
}

void TRegistry::SetIp(int row, std::string ip) {
  CheckCell(ip);
  if (Ip(row) == ip) return;
  RewriteCell(row, colIp, ip);
  Changed(row, colIp);
}

int TRegistry::AppendRow(const TPlayerRow& player) {
  std::string text;
  for (const std::string* cell : {&player.nick, &player.senha, &player.ip, &player.pontos,
                                  &player.px, &player.py, &player.mc}) {
    CheckCell(*cell);
    if (cell != &player.nick) text += ',';
    text += *cell;
  }
  if (count_ % kChunkRows == 0) {
    chunks_.push_back(std::make_shared<TRowChunk>());
    chunks_.back()->rows.reserve(kChunkRows);
  }
  TRowSlot& slot = Own(chunks_.size() - 1).Add(text);
  slot.marker = player.marker;
  slot.jg = player.jg;
  ++count_;
  const int row = RowCount() - 1;
  nickIndex_.Insert(row);  // an empty nickname is a nickname too
  if (Online(row)) SetOnline(row, true);
  if (onRowAppended) onRowAppended(row);
  return row;
}

void TRegistry::Assign(TRow header, std::vector<std::shared_ptr<TRowChunk>> chunks) {
  header_ = std::move(header);
  chunks_ = std::move(chunks);
  count_ = 0;
  for (const auto& chunk : chunks_) count_ += static_cast<int>(chunk->rows.size());
  nickIndex_.Reset(static_cast<std::size_t>(count_));
  online_.clear();
  nickIndex_.InsertRows(1, count_);
  for (int row = 1; row < RowCount(); ++row)
    if (Online(row)) online_.push_back(row);
  if (onReset) onReset();
}

int TRegistry::FindNick(std::string_view upperNick) const {
  return nickIndex_.Find(upperNick);
}

void TRegistry::SetOnline(int row, bool online) {
  const auto it = std::lower_bound(online_.begin(), online_.end(), row);
  if (online) {
    if (it == online_.end() || *it != row) online_.insert(it, row);
  } else if (it != online_.end() && *it == row) {
    online_.erase(it);
  }
}

}  // namespace kv
