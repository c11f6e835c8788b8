/*
 * Holds the player registry in memory: rows live in chunks, each chunk with per-row slots (marker,
 * Jg, offset) and a text buffer where a row's cells from Nick on are joined by commas. Chunks are
 * shared pointers, so a snapshot shares them cheaply and a later write copies only the chunk it
 * touches. A case-insensitive open-addressing nickname index, kept in page-aligned anonymous
 * mappings, gives each nickname the lowest row that carries it. online_ lists online rows in
 * ascending order. Assign or AppendRow must fill the rows before any lookup or cell write.
 */
#include "Registry.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <utility>

#include "Wire.h"

namespace kv {

// Only a to z change; bytes above 0x7F stay as they are, so accented letters of different case
// remain different.
std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

TRegistry::TRow RegistryHeader() {
  return {"", "Nick", "Senha", "Ip", "Pontos", "Px", "Py", "Mc", "Jg"};
}

// The inverse of the parsing in SetCell, where "" is Offline, "*" Pinged and any other text
// Online.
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

// The same rule as UpperAscii, one character at a time, so hashing and comparing need no
// upper-cased copy.
constexpr char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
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

// A place in a block's own text, marked as such.
std::uint32_t OwnOffset(std::size_t at) {
  // kOwn is both the flag bit and the limit, since an offset reaching it would collide with the
  // flag.
  if (at >= TRowChunk::kOwn) throw KvError("a block of the registry grew past 2 GiB");
  return static_cast<std::uint32_t>(at) | TRowChunk::kOwn;
}

// The slot's Jg is bounded by kMaxJg either way; SetCell passes StrToInt's result straight here,
// so out-of-range text throws.
int CheckedJg(int jg) {
  if (jg < -TRowSlot::kMaxJg || jg > TRowSlot::kMaxJg)
    throw KvError("Jg " + std::to_string(jg) + " is out of range");
  return jg;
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

THugeMapping::THugeMapping(std::size_t capacity) {
  // Whole huge pages, starting on one: the mapping is made larger, then trimmed to them. A small
  // one is whole small pages.
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const bool huge = capacity >= kHuge;
  const std::size_t unit = huge ? kHuge : page;
  // Example: a 3 MiB request maps 4 MiB plus 2 MiB of slack; if the mapping starts 0.5 MiB past a
  // boundary, 1.5 MiB in front and 0.5 MiB behind are unmapped. A request of 0 still gets one
  // page.
  size_ = (std::max<std::size_t>(capacity, 1) + unit - 1) / unit * unit;
  const std::size_t slack = huge ? kHuge : 0;
  void* raw =
      ::mmap(nullptr, size_ + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    size_ = 0;
    throw KvError("no memory for " + std::to_string(capacity >> 20) + " MiB of the registry");
  }
  char* const start = static_cast<char*>(raw);
  char* const aligned =
      reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + unit - 1) / unit * unit);
  const std::size_t before = static_cast<std::size_t>(aligned - start);
  if (before > 0) ::munmap(start, before);
  if (slack > before) ::munmap(aligned + size_, slack - before);
  data_ = aligned;
  if (huge) ::madvise(data_, size_, MADV_HUGEPAGE);  // a hint: without it the pages are small
}

// The old mapping is released first; the source is left with size 0, so its destructor unmaps
// nothing.
THugeMapping& THugeMapping::operator=(THugeMapping&& other) noexcept {
  if (this != &other) {
    if (size_ > 0) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

THugeMapping::~THugeMapping() {
  if (size_ > 0) ::munmap(data_, size_);
}

// keep is rounded up to whole pages, and a mapping is only ever shrunk, never grown.
void THugeMapping::Shrink(std::size_t keep) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t kept = (keep + page - 1) / page * page;
  if (kept >= size_) return;
  ::munmap(data_ + kept, size_ - kept);
  size_ = kept;
}

// Each row's text is followed by '\n' in the chunk's own text; the slot records where it starts,
// flagged as own.
TRowSlot& TRowChunk::Add(std::string_view rowText) {
  TRowSlot& slot = rows.emplace_back();
  slot.at = OwnOffset(text.size());
  text.append(rowText).push_back('\n');
  // Checks that the end of the text also fits below the flag, not only the row's start.
  OwnOffset(text.size());
  return slot;
}

std::string_view TNickIndex::NickOf(int row) const {
  return cad_.Nick(row);
}

void TNickIndex::Reset(std::size_t rows) {
  // A third full, and grown when more than 60 % full: a registry loaded with a million rows takes
  // 800,000 more before the table is built again.
  Allocate(std::max<std::size_t>(64, 3 * rows));
  used_ = 0;
}

// Each character is upper-cased before hashing, so mixed-case spellings of one nickname land on
// the same home.
std::uint32_t TNickIndex::Hash(std::string_view nick) {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a, then mixed
  for (char c : nick) h = (h ^ static_cast<unsigned char>(Upper(c))) * 0x100000001b3ull;
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Multiply and shift map the 32-bit hash onto 0..size_-1 without a division; hash 0x80000000 in 64
// places gives 32.
std::size_t TNickIndex::Home(std::uint32_t hash) const {
  return static_cast<std::size_t>((std::uint64_t{hash} * size_) >> 32);
}

// Walks from the home with Next until it finds an empty place or this nickname. The tag byte rules
// out most places before any string comparison. The loop always ends because the table is kept at
// most 60 % full.
std::size_t TNickIndex::Probe(std::string_view nick, std::uint32_t hash) const {
  const std::uint8_t tag = Tag(hash);
  for (std::size_t i = Home(hash);; i = Next(i)) {
    const int row = Rows()[i];
    if (row == 0 || (Tags()[i] == tag && SameNick(NickOf(row), nick))) return i;
  }
}

// An empty place holds 0 and row 0 is the header, so 0 means no such nickname.
int TNickIndex::Find(std::string_view upperNick) const {
  if (size_ == 0) return 0;
  return Rows()[Probe(upperNick, Hash(upperNick))];
}

void TNickIndex::Insert(int row) {
  InsertRows(row, row);
}

// A lower row already in the place keeps it, so duplicate nicknames resolve to their earliest row;
// used_ grows only when an empty place is filled.
void TNickIndex::Place(int row, std::uint32_t hash, std::size_t i) {
  if (Rows()[i] != 0 && Rows()[i] <= row) return;
  if (Rows()[i] == 0) ++used_;
  Rows()[i] = row;
  Tags()[i] = Tag(hash);
}

void TNickIndex::InsertRows(int first, int last) {
  const std::size_t adding = static_cast<std::size_t>(last - first + 1);
  // Example: with 64 places and 38 used, adding 1 gives 390 > 384, so the table is rebuilt with
  // max(64, 128, 117) = 128 places.
  if (10 * (used_ + adding) > 6 * size_)
    Rebuild(std::max({std::size_t{64}, 2 * size_, 3 * (used_ + adding)}));
  // In groups: the places of a group are fetched from memory together, not one miss at a time.
  constexpr int kGroup = 16;
  std::uint32_t hashes[kGroup];
  std::string_view nicks[kGroup];
  for (int at = first; at <= last; at += kGroup) {
    const int n = std::min(kGroup, last - at + 1);
    for (int k = 0; k < n; ++k) {
      nicks[k] = NickOf(at + k);
      hashes[k] = Hash(nicks[k]);
      __builtin_prefetch(&Rows()[Home(hashes[k])]);
      __builtin_prefetch(&Tags()[Home(hashes[k])]);
    }
    for (int k = 0; k < n; ++k) Place(at + k, hashes[k], Probe(nicks[k], hashes[k]));
  }
}

void TNickIndex::Erase(int row) {
  if (size_ == 0) return;
  const std::string_view nick = NickOf(row);
  std::size_t hole = Probe(nick, Hash(nick));
  // The place may belong to an earlier row with the same nickname; then this row was never indexed
  // and nothing changes.
  if (Rows()[hole] != row) return;
  Rows()[hole] = 0;
  --used_;
  // Later entries of the run move back into the hole when their home allows it.
  const std::size_t size = size_;
  for (std::size_t i = Next(hole); Rows()[i] != 0; i = Next(i)) {
    const std::size_t home = Home(Hash(NickOf(Rows()[i])));
    // An entry moves back only if the hole lies between its home and its place, going round the
    // table. With 8 places and a hole at 2, an entry at 4 whose home is 1 moves (3 >= 2), but one
    // whose home is 3 stays (1 < 2).
    if ((i + size - home) % size >= (i + size - hole) % size) {
      Rows()[hole] = Rows()[i];
      Tags()[hole] = Tags()[i];
      Rows()[i] = 0;
      hole = i;
    }
  }
}

// Move-assigning the new mappings unmaps the previous ones.
void TNickIndex::Allocate(std::size_t size) {
  // Fresh mappings come zero-filled: every place empty.
  rowsMap_ = THugeMapping(size * sizeof(std::int32_t));
  tagsMap_ = THugeMapping(size);
  size_ = size;
}

void TNickIndex::Rebuild(std::size_t size) {
  // The old row array stays mapped until the loop ends; old tags are not read, since Tag is
  // recomputed from each hash.
  const THugeMapping oldMap = std::move(rowsMap_);
  const std::size_t oldSize = size_;
  const std::int32_t* old = reinterpret_cast<const std::int32_t*>(oldMap.Data());
  Allocate(size);
  std::int32_t* rows = Rows();
  std::uint8_t* tags = Tags();
  for (std::size_t k = 0; k < oldSize; ++k) {
    const std::int32_t row = old[k];
    if (row == 0) continue;
    const std::uint32_t hash = Hash(NickOf(row));
    std::size_t i = Home(hash);
    while (rows[i] != 0) i = Next(i);
    rows[i] = row;
    tags[i] = Tag(hash);
  }
}

// The index stores row numbers only and reads nicknames back through this registry.
TRegistry::TRegistry() : header_(RegistryHeader()), nickIndex_(*this) {}

TRowChunk& TRegistry::Own(std::size_t index) {
  std::shared_ptr<TRowChunk>& chunk = chunks_[index];
  // A count above one means a snapshot still shares the chunk, so it is copied and the snapshot
  // keeps the old rows. The copy reserves kChunkRows slots so that adding rows later does not
  // reallocate them.
  if (chunk.use_count() > 1) {
    // The loaded text stays shared (the arena pointer); slots and own text are copied.
    auto copy = std::make_shared<TRowChunk>(*chunk);
    copy->rows.reserve(kChunkRows);
    chunk = std::move(copy);
  } else {
    // The last snapshot that held it let go on another thread: its reads come before our writes.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *chunk;
}

// Row 0 is the header and has no slot, so row 1 is slot 0 of chunk 0 and row kChunkRows + 1 is
// slot 0 of chunk 1.
TRowSlot& TRegistry::MutableSlot(int row) {
  const int i = row - 1;
  return Own(static_cast<std::size_t>(i / kChunkRows))
      .rows[static_cast<std::size_t>(i % kChunkRows)];
}

TRegistry::TSnapshot TRegistry::Snapshot() const {
  TSnapshot s;
  s.header = header_;
  // Only the chunk pointers are copied; a later write goes through Own and copies the chunk it
  // needs.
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
  // Cells are split off in column order; cells missing at the end stay empty.
  for (std::string_view* cell : {&v.nick, &v.senha, &v.ip, &v.pontos, &v.px, &v.py, &v.mc}) {
    const std::size_t comma = text.find(',');
    *cell = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return v;
}

std::string TRegistry::Cell(int col, int row) const {
  if (row == 0) return header_[col];
  // Marker and Jg come from the slot; every other cell comes from the row's text.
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
  // Only when this row held the old nickname's place does a later row with that nickname need
  // indexing in its stead.
  const bool held = nickIndex_.Find(oldUpper) == row;
  nickIndex_.Erase(row);
  RewriteCell(row, col, value);
  nickIndex_.Insert(row);
  if (held)
    for (int r = row + 1; r < RowCount(); ++r)
      if (SameNick(Nick(r), oldUpper)) {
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
  // The old text is dropped; only a block's own text can be compacted.
  if (chunk.rows[i].at & TRowChunk::kOwn) chunk.stale += old.size() + 1;
  // Compaction runs once more than half the own text, and over 4096 bytes of it, is stale. Rows
  // still in the loaded buffer keep pointing there; only row i moves into the fresh text.
  if (chunk.stale > chunk.text.size() / 2 && chunk.stale > 4096) {
    // Compacted: every own row's text once, in row order.
    std::string fresh;
    fresh.reserve(chunk.text.size() - chunk.stale + text.size() + 1);
    for (std::size_t r = 0; r < chunk.rows.size(); ++r) {
      if (r != i && !(chunk.rows[r].at & TRowChunk::kOwn)) continue;
      const std::string_view t = r == i ? std::string_view(text) : chunk.RowText(r);
      chunk.rows[r].at = OwnOffset(fresh.size());
      fresh.append(t).push_back('\n');
    }
    chunk.text = std::move(fresh);
    chunk.stale = 0;
    return;
  }
  // Without compaction the new text is appended and the old bytes simply stay behind.
  chunk.rows[i].at = OwnOffset(chunk.text.size());
  chunk.text.append(text).push_back('\n');
}

void TRegistry::SetMarker(int row, TMarker marker) {
  if (Marker(row) == marker) return;
  TRowSlot& p = MutableSlot(row);
  // Pinged counts as online, so only a change between Offline and either other state touches
  // online_.
  const bool wasOnline = p.marker != TMarker::Offline;
  p.marker = marker;
  if (wasOnline != (marker != TMarker::Offline)) SetOnline(row, !wasOnline);
  Changed(row, colMarker);
}

void TRegistry::SetJg(int row, int jg) {
  if (Jg(row) == jg) return;
  MutableSlot(row).jg = CheckedJg(jg);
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
  // A new chunk starts whenever the last one is full, including for the very first row.
  if (count_ % kChunkRows == 0) {
    chunks_.push_back(std::make_shared<TRowChunk>());
    chunks_.back()->rows.reserve(kChunkRows);
  }
  TRowSlot& slot = Own(chunks_.size() - 1).Add(text);
  slot.marker = player.marker;
  slot.jg = CheckedJg(player.jg);
  ++count_;
  // RowCount counts the header, so the new row is RowCount() - 1.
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
  // The index is sized for all rows first, so the bulk insertion that follows does not trigger a
  // rebuild.
  nickIndex_.Reset(static_cast<std::size_t>(count_));
  online_.clear();
  nickIndex_.InsertRows(1, count_);
  // Rows are visited in ascending order, which gives online_ the sorted order that SetOnline's
  // binary search relies on.
  for (int row = 1; row < RowCount(); ++row)
    if (Online(row)) online_.push_back(row);
  if (onReset) onReset();
}

int TRegistry::FindNick(std::string_view upperNick) const {
  return nickIndex_.Find(upperNick);
}

void TRegistry::SetOnline(int row, bool online) {
  // online_ stays sorted with no duplicates, so marking a row twice in the same way changes
  // nothing.
  const auto it = std::lower_bound(online_.begin(), online_.end(), row);
  if (online) {
    if (it == online_.end() || *it != row) online_.insert(it, row);
  } else if (it != online_.end() && *it == row) {
    online_.erase(it);
  }
}

}  // namespace kv
