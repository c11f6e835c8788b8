#include "server/registry/Registry.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "protocol/wire/Wire.h"
#include "server/registry/HugeMapping.h"

namespace kv {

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

// A slot's start with this bit is in its block's own text, without it in the loaded text.
constexpr std::uint32_t kOwn = 1u << 31;
// Jg has 30 bits of a slot.
constexpr int kMaxJg = (1 << 29) - 1;

// A place in a block's own text, marked as such.
std::uint32_t OwnOffset(std::size_t at) {
  if (at >= kOwn) throw KvError("a block of the registry grew past 2 GiB");
  return static_cast<std::uint32_t>(at) | kOwn;
}

int CheckedJg(int jg) {
  if (jg < -kMaxJg || jg > kMaxJg) throw KvError("Jg " + std::to_string(jg) + " is out of range");
  return jg;
}

// Cell col (colNick..colMc) of a row's text.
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

}  // namespace

// Where one row's text starts in its block (it ends at the next line feed), and its typed cells.
// Eight bytes: a million rows cost 8 MB beside their text.
struct TRegistry::TSlot {
  TSlot() : jg(0), marker(TMarker::Offline) {}
  std::uint32_t at = 0;
  std::int32_t jg : 30;
  TMarker marker : 2;
};

// A row's seven text cells sit together as one line "nick,senha,ip,pontos,px,py,mc" (a cell never
// holds a comma or a line break, as in the file) followed by a line feed. Loaded lines sit in
// huge-page mappings shared by the blocks; a row appended or rewritten since goes to the end of
// its block's own text, which is compacted when the text it no longer uses passes what it uses.
struct TRegistry::TBlock {
  TBlock() = default;
  // A copy to change: the same rows, room for a whole block of them, and a reference of its own.
  TBlock(const TBlock& other)
      : loaded(other.loaded),
        base(other.base),
        baseSize(other.baseSize),
        text(other.text),
        stale(other.stale) {
    rows.reserve(kBlockRows);
    rows.assign(other.rows.begin(), other.rows.end());
  }
  TBlock& operator=(const TBlock&) = delete;

  // References to this block (TBlockRef).
  std::atomic<std::int32_t> refs{1};
  // The rows as loaded; never changed, so that copies of the block share it.
  std::shared_ptr<const THugeMapping> loaded;
  const char* base = nullptr;
  std::uint32_t baseSize = 0;
  // Rows appended or rewritten since.
  std::string text;
  std::vector<TSlot> rows;
  std::size_t stale = 0;  // bytes of text that no row uses any more

  std::string_view RowText(std::size_t i) const {
    const std::uint32_t at = rows[i].at;
    const char* start = at & kOwn ? text.data() + (at & ~kOwn) : base + at;
    const std::size_t room = at & kOwn ? text.size() - (at & ~kOwn) : baseSize - at;
    const void* end = std::memchr(start, '\n', room);
    return std::string_view(start, static_cast<std::size_t>(static_cast<const char*>(end) - start));
  }
  // Appends a row's text, the seven cells joined by commas; the caller fills in the rest.
  TSlot& Add(std::string_view rowText);
};

// Rows by upper-cased nickname, linear probing; the nicknames themselves stay in the registry's
// rows.
class TRegistry::TNickIndex {
 public:
  explicit TNickIndex(const TRegistry& cad) : cad_(cad) {}
  // Room for rows entries before the table grows.
  void Reset(std::size_t rows);
  int Find(std::string_view upperNick) const;
  // Adds the row unless its nickname is already there (the first row keeps it).
  void Insert(int row);
  // Insert for the rows first..last, in that order, faster.
  void InsertRows(int first, int last);
  // Removes the row when it is the one its nickname finds.
  void Erase(int row);

 private:
  static std::uint32_t Hash(std::string_view nick);  // of the nickname upper-cased
  static std::uint8_t Tag(std::uint32_t hash) { return static_cast<std::uint8_t>(hash); }
  std::size_t Home(std::uint32_t hash) const;
  std::size_t Next(std::size_t i) const { return i + 1 == size_ ? 0 : i + 1; }
  std::int32_t* Rows() const { return reinterpret_cast<std::int32_t*>(rowsMap_.Data()); }
  std::uint8_t* Tags() const { return reinterpret_cast<std::uint8_t*>(tagsMap_.Data()); }
  // The place of nick (compared upper-cased): the row holding it, or the empty one ending its run.
  std::size_t Probe(std::string_view nick, std::uint32_t hash) const;
  void Place(int row, std::uint32_t hash, std::size_t i);
  // An empty table of size places.
  void Allocate(std::size_t size);
  // A table of size places with every row in it again (read from the registry).
  void Rebuild(std::size_t size);
  std::string_view NickOf(int row) const { return cad_.Nick(row); }

  const TRegistry& cad_;
  // Per place: the row (0: empty) and eight bits of its nickname's hash, which spare most
  // comparisons with rows that only share the place: five bytes a place, three places a row.
  std::size_t size_ = 0;  // places
  THugeMapping rowsMap_, tagsMap_;
  std::size_t used_ = 0;
};

TRegistry::TSlot& TRegistry::TBlock::Add(std::string_view rowText) {
  TSlot& slot = rows.emplace_back();
  slot.at = OwnOffset(text.size());
  text.append(rowText).push_back('\n');
  OwnOffset(text.size());
  return slot;
}

void TRegistry::TNickIndex::Reset(std::size_t rows) {
  // A third full, and grown when more than 60 % full: a registry loaded with a million rows takes
  // 800,000 more before the table is built again.
  Allocate(std::max<std::size_t>(64, 3 * rows));
  used_ = 0;
}

std::uint32_t TRegistry::TNickIndex::Hash(std::string_view nick) {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a, then mixed
  for (char c : nick) h = (h ^ static_cast<unsigned char>(Upper(c))) * 0x100000001b3ull;
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::size_t TRegistry::TNickIndex::Home(std::uint32_t hash) const {
  return static_cast<std::size_t>((std::uint64_t{hash} * size_) >> 32);
}

std::size_t TRegistry::TNickIndex::Probe(std::string_view nick, std::uint32_t hash) const {
  const std::uint8_t tag = Tag(hash);
  for (std::size_t i = Home(hash);; i = Next(i)) {
    const int row = Rows()[i];
    if (row == 0 || (Tags()[i] == tag && SameNick(NickOf(row), nick))) return i;
  }
}

int TRegistry::TNickIndex::Find(std::string_view upperNick) const {
  if (size_ == 0) return 0;
  return Rows()[Probe(upperNick, Hash(upperNick))];
}

void TRegistry::TNickIndex::Insert(int row) {
  InsertRows(row, row);
}

void TRegistry::TNickIndex::Place(int row, std::uint32_t hash, std::size_t i) {
  if (Rows()[i] != 0 && Rows()[i] <= row) return;
  if (Rows()[i] == 0) ++used_;
  Rows()[i] = row;
  Tags()[i] = Tag(hash);
}

void TRegistry::TNickIndex::InsertRows(int first, int last) {
  const std::size_t adding = static_cast<std::size_t>(last - first + 1);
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

void TRegistry::TNickIndex::Erase(int row) {
  if (size_ == 0) return;
  const std::string_view nick = NickOf(row);
  std::size_t hole = Probe(nick, Hash(nick));
  if (Rows()[hole] != row) return;
  Rows()[hole] = 0;
  --used_;
  // Later entries of the run move back into the hole when their home allows it.
  const std::size_t size = size_;
  for (std::size_t i = Next(hole); Rows()[i] != 0; i = Next(i)) {
    const std::size_t home = Home(Hash(NickOf(Rows()[i])));
    if ((i + size - home) % size >= (i + size - hole) % size) {
      Rows()[hole] = Rows()[i];
      Tags()[hole] = Tags()[i];
      Rows()[i] = 0;
      hole = i;
    }
  }
}

void TRegistry::TNickIndex::Allocate(std::size_t size) {
  // Fresh mappings come zero-filled: every place empty.
  rowsMap_ = THugeMapping(size * sizeof(std::int32_t));
  tagsMap_ = THugeMapping(size);
  size_ = size;
}

void TRegistry::TNickIndex::Rebuild(std::size_t size) {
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

// The open block's rows go straight to their place in a mapping and begin at start; a block is
// closed once it holds kBlockRows rows, or at the end.
struct TRegistryLoad::TState {
  explicit TState(std::size_t bytes) : mappingBytes(bytes) {}
  // Room for n more bytes of the open block's text, in a new mapping when this one is full.
  char* Room(std::size_t n);
  void CloseBlock();

  std::size_t mappingBytes;
  TRegistryRow header = RegistryHeader();
  std::vector<TRegistry::TBlockRef> blocks;
  std::shared_ptr<THugeMapping> mapping;
  std::size_t start = 0, used = 0;
  std::vector<TRegistry::TSlot> slots;  // the open block's rows
};

char* TRegistryLoad::TState::Room(std::size_t n) {
  if (mapping && used + n <= mapping->Capacity()) return mapping->Data() + used;
  // A new mapping, the open block's text moved to its start: a block is never split.
  const std::size_t open = used - start;
  if (open + n >= kOwn) throw KvError("a block of the registry grew past 2 GiB");
  auto next = std::make_shared<THugeMapping>(std::max(mappingBytes, 2 * (open + n)));
  if (open > 0) std::memcpy(next->Data(), mapping->Data() + start, open);
  // The blocks already in the old mapping keep it; its unused end goes back now.
  if (mapping && start > 0) mapping->Shrink(start);
  mapping = std::move(next);
  start = 0;
  used = open;
  return mapping->Data() + used;
}

void TRegistryLoad::TState::CloseBlock() {
  if (slots.empty()) return;
  TRegistry::TBlockRef block(new TRegistry::TBlock);
  block->loaded = mapping;
  block->base = mapping->Data() + start;
  block->baseSize = static_cast<std::uint32_t>(used - start);
  block->rows.reserve(static_cast<std::size_t>(TRegistry::kBlockRows));
  block->rows.assign(slots.begin(), slots.end());
  blocks.push_back(std::move(block));
  start = used;
  slots.clear();
}

TRegistryLoad::TRegistryLoad(std::size_t mappingBytes)
    : state_(std::make_unique<TState>(mappingBytes)) {}

TRegistryLoad::~TRegistryLoad() = default;

void TRegistryLoad::Header(TRegistryRow header) {
  state_->header = std::move(header);
}

char* TRegistryLoad::Row(std::size_t size) {
  TState& s = *state_;
  if (s.slots.size() == static_cast<std::size_t>(TRegistry::kBlockRows)) s.CloseBlock();
  char* const out = s.Room(size + 1);
  out[size] = '\n';
  s.slots.emplace_back().at = static_cast<std::uint32_t>(s.used - s.start);
  s.used += size + 1;
  return out;
}

TRegistry::TBlockRef::TBlockRef(const TBlockRef& other) : block_(other.block_) {
  if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
}

TRegistry::TBlockRef::~TBlockRef() {
  // Releases what this reference did with the block to whoever finds it no longer shared.
  if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
}

bool TRegistry::TBlockRef::Shared() const {
  return block_->refs.load(std::memory_order_acquire) > 1;
}

TRegistry::TRegistry()
    : header_(RegistryHeader()), nickIndex_(std::make_unique<TNickIndex>(*this)) {}

TRegistry::~TRegistry() = default;

const TRegistry::TBlock& TRegistry::BlockOf(int row) const {
  return *blocks_[static_cast<std::size_t>((row - 1) / kBlockRows)];
}

const TRegistry::TSlot& TRegistry::Slot(int row) const {
  return BlockOf(row).rows[static_cast<std::size_t>((row - 1) % kBlockRows)];
}

std::string_view TRegistry::RowText(int row) const {
  return BlockOf(row).RowText(static_cast<std::size_t>((row - 1) % kBlockRows));
}

TMarker TRegistry::Marker(int row) const {
  return Slot(row).marker;
}

int TRegistry::Jg(int row) const {
  return Slot(row).jg;
}

std::string_view TRegistry::Text(int row, int col) const {
  return RowCell(RowText(row), col);
}

TRegistry::TBlock& TRegistry::Own(std::size_t index) {
  TBlockRef& block = blocks_[index];
  // The loaded text stays shared; slots and own text are copied.
  if (block.Shared()) block = TBlockRef(new TBlock(*block));
  return *block;
}

TRegistry::TSlot& TRegistry::MutableSlot(int row) {
  const int i = row - 1;
  return Own(static_cast<std::size_t>(i / kBlockRows))
      .rows[static_cast<std::size_t>(i % kBlockRows)];
}

TRegistry::TSnapshot TRegistry::Snapshot() const {
  TSnapshot s;
  s.header = header_;
  s.blocks_.assign(blocks_.begin(), blocks_.end());
  s.players = count_;
  return s;
}

TPlayerView TRegistry::Player(int row) const {
  const TSlot& slot = Slot(row);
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
  const bool held = nickIndex_->Find(oldUpper) == row;
  nickIndex_->Erase(row);
  RewriteCell(row, col, value);
  nickIndex_->Insert(row);
  if (held)
    for (int r = row + 1; r < RowCount(); ++r)
      if (SameNick(Nick(r), oldUpper)) {
        nickIndex_->Insert(r);
        break;
      }
  Changed(row, col);
}

void TRegistry::RewriteCell(int row, int col, std::string_view value) {
  const std::size_t i = static_cast<std::size_t>((row - 1) % kBlockRows);
  TBlock& block = Own(static_cast<std::size_t>((row - 1) / kBlockRows));
  const std::string_view old = block.RowText(i);
  const std::string_view cell = RowCell(old, col);
  const std::size_t before = static_cast<std::size_t>(cell.data() - old.data());
  std::string text;
  text.reserve(old.size() - cell.size() + value.size());
  text.append(old.substr(0, before)).append(value).append(old.substr(before + cell.size()));
  // The old text is dropped; only a block's own text can be compacted.
  if (block.rows[i].at & kOwn) block.stale += old.size() + 1;
  if (block.stale > block.text.size() / 2 && block.stale > 4096) {
    // Compacted: every own row's text once, in row order.
    std::string fresh;
    fresh.reserve(block.text.size() - block.stale + text.size() + 1);
    for (std::size_t r = 0; r < block.rows.size(); ++r) {
      if (r != i && !(block.rows[r].at & kOwn)) continue;
      const std::string_view t = r == i ? std::string_view(text) : block.RowText(r);
      block.rows[r].at = OwnOffset(fresh.size());
      fresh.append(t).push_back('\n');
    }
    block.text = std::move(fresh);
    block.stale = 0;
    return;
  }
  block.rows[i].at = OwnOffset(block.text.size());
  block.text.append(text).push_back('\n');
}

void TRegistry::SetMarker(int row, TMarker marker) {
  if (Marker(row) == marker) return;
  TSlot& p = MutableSlot(row);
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
  const int jg = CheckedJg(player.jg);
  if (count_ % kBlockRows == 0) {
    blocks_.emplace_back(new TBlock);
    blocks_.back()->rows.reserve(kBlockRows);
  }
  TSlot& slot = Own(blocks_.size() - 1).Add(text);
  slot.marker = player.marker;
  slot.jg = jg;
  ++count_;
  ++presenceRevision_;
  const int row = RowCount() - 1;
  nickIndex_->Insert(row);  // an empty nickname is a nickname too
  if (Online(row)) SetOnline(row, true);
  if (onRowAppended) onRowAppended(row);
  return row;
}

void TRegistry::Assign(TRegistryLoad&& load) {
  TRegistryLoad::TState& from = *load.state_;
  from.CloseBlock();
  if (from.mapping) from.mapping->Shrink(from.used);  // the last mapping keeps what it holds
  header_ = std::move(from.header);
  blocks_ = std::move(from.blocks);
  load.state_ = std::make_unique<TRegistryLoad::TState>(from.mappingBytes);
  count_ = 0;
  for (const auto& block : blocks_) count_ += static_cast<int>(block->rows.size());
  nickIndex_->Reset(static_cast<std::size_t>(count_));
  online_.clear();
  ++presenceRevision_;
  nickIndex_->InsertRows(1, count_);
  if (onReset) onReset();
}

std::size_t TRegistry::TextBytes() const {
  std::size_t bytes = 0;
  for (const auto& block : blocks_) bytes += block->baseSize + block->text.size();
  return bytes;
}

std::string_view TRegistry::TSnapshot::Cells(int row) const {
  return blocks_[static_cast<std::size_t>((row - 1) / kBlockRows)]->RowText(
      static_cast<std::size_t>((row - 1) % kBlockRows));
}

int TRegistry::TSnapshot::Jg(int row) const {
  return blocks_[static_cast<std::size_t>((row - 1) / kBlockRows)]
      ->rows[static_cast<std::size_t>((row - 1) % kBlockRows)]
      .jg;
}

int TRegistry::FindNick(std::string_view upperNick) const {
  return nickIndex_->Find(upperNick);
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
