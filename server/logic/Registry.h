#pragma once
// The player registry: the header row and one row per player in the order they registered. Rows
// are only ever appended. The grid and the file see nine columns of text:
//
//   col 0 marker (">" online, "*" pinged, "" offline; never saved)   5 Px  6 Py
//   1 Nick   2 Senha   3 Ip   4 Pontos                               7 Mc  8 Jg (game number)
//
// The game reads the marker and Jg typed (a TMarker and an int); the rest stays the text the file
// holds. Beside the rows it keeps two indexes so that nothing on the hot paths walks every row:
// upper-cased nickname -> first row with it, and the ascending list of online rows.
//
// Rows are kept compact, for a million of them: a row's seven text cells sit together as one
// line "nick,senha,ip,pontos,px,py,mc" (a cell never holds a comma or a line break, as in the
// file), beside an eight-byte slot with the marker and Jg. Loaded lines sit in huge-page mappings
// shared by the chunks; a row appended or rewritten since goes to the end of its chunk's own
// text, which is compacted when the text it no longer uses passes what it uses.
//
// The chunks, kChunkRows rows each, are shared with any snapshot taken for a save: a snapshot
// copies the chunk pointers only, and a chunk a snapshot still holds is copied before it changes
// (copy on write), so the save sees the rows as they were and the tick pays for a few pointers.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kv {

enum TRegistryColumn {
  colMarker = 0,
  colNick = 1,
  colSenha = 2,
  colIp = 3,
  colPontos = 4,
  colPx = 5,
  colPy = 6,
  colMc = 7,
  colJg = 8,
};

enum class TMarker : std::uint8_t { Offline, Online, Pinged };

// A row to append, its cells as values.
struct TPlayerRow {
  TMarker marker = TMarker::Offline;
  std::string nick, senha, ip, pontos, px, py, mc;
  int jg = 0;  // 0 out of the game, 1..4 a tank, 5 and up a place in the line
};

// A row as it stands: views into the registry, valid until the registry next changes.
struct TPlayerView {
  TMarker marker = TMarker::Offline;
  std::string_view nick, senha, ip, pontos, px, py, mc;
  int jg = 0;
};

// Where one row's text starts in its block (it ends at the next line feed), and its typed cells.
// Eight bytes: a million rows cost 8 MB beside their text.
struct TRowSlot {
  static constexpr int kMaxJg = (1 << 29) - 1;
  TRowSlot() : jg(0), marker(TMarker::Offline) {}
  std::uint32_t at = 0;
  std::int32_t jg : 30;
  TMarker marker : 2;
};

// Zero-filled memory of its own mapping, on huge pages when it is large (2 MiB or more) and the
// system allows: a million rows then take a few dozen page faults instead of tens of thousands.
// Holds the text of loaded rows (shared by the blocks that point into it) and the nickname index.
class THugeMapping {
 public:
  explicit THugeMapping(std::size_t capacity);  // throws KvError when the system has no room
  THugeMapping() = default;
  THugeMapping(THugeMapping&& other) noexcept { *this = std::move(other); }
  THugeMapping& operator=(THugeMapping&& other) noexcept;
  ~THugeMapping();
  THugeMapping(const THugeMapping&) = delete;
  THugeMapping& operator=(const THugeMapping&) = delete;

  char* Data() const { return data_; }
  std::size_t Capacity() const { return size_; }
  // Gives back the pages past the first keep bytes.
  void Shrink(std::size_t keep);

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

struct TRowChunk {
  // A slot's start with this bit is in text, without it in base.
  static constexpr std::uint32_t kOwn = 1u << 31;

  // The rows as loaded, each text followed by a line feed (a cell never holds one); never
  // changed, so that copies of the block share it.
  std::shared_ptr<const THugeMapping> arena;
  const char* base = nullptr;
  std::uint32_t baseSize = 0;
  // Rows appended or rewritten since, the same way.
  std::string text;
  std::vector<TRowSlot> rows;
  std::size_t stale = 0;  // bytes of text that no row uses any more

  std::string_view RowText(std::size_t i) const {
    const std::uint32_t at = rows[i].at;
    const char* start = at & kOwn ? text.data() + (at & ~kOwn) : base + at;
    const std::size_t room = at & kOwn ? text.size() - (at & ~kOwn) : baseSize - at;
    const void* end = std::memchr(start, '\n', room);
    return std::string_view(start, static_cast<std::size_t>(static_cast<const char*>(end) - start));
  }
  // Appends a row's text, the seven cells joined by commas; the caller fills in the rest.
  TRowSlot& Add(std::string_view rowText);
};

// Cell col (colNick..colMc) of a row's text.
std::string_view RowCell(std::string_view rowText, int col);

class TRegistry;

// Rows by upper-cased nickname, linear probing; the nicknames themselves stay in the registry's
// rows.
class TNickIndex {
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
  std::string_view NickOf(int row) const;

  const TRegistry& cad_;
  // Per place: the row (0: empty) and eight bits of its nickname's hash, which spare most
  // comparisons with rows that only share the place: five bytes a place, three places a row.
  std::size_t size_ = 0;  // places
  THugeMapping rowsMap_, tagsMap_;
  std::size_t used_ = 0;
};

class TRegistry {
 public:
  static constexpr int kColumns = 9;
  static constexpr int kChunkRows = 1024;
  // One row as text, column by column: the file's and the grid's view of it.
  using TRow = std::array<std::string, kColumns>;

  // The rows at one moment, read-only and safe to read on another thread while the registry
  // goes on changing.
  struct TSnapshot {
    TRow header;
    std::vector<std::shared_ptr<const TRowChunk>> chunks;
    int players = 0;
  };

  TRegistry();
  TRegistry(const TRegistry&) = delete;  // the index reads this registry's rows
  TRegistry& operator=(const TRegistry&) = delete;

  int RowCount() const { return count_ + 1; }
  // The text of a cell, row 0 the header.
  std::string Cell(int col, int row) const;
  // Sets a cell from its text: the marker from ">", "*" or "" (any other text is online), Jg
  // through the strict decimal conversion (throws KvError).
  void SetCell(int col, int row, std::string value);
  TRow Row(int row) const;

  // Typed access to player rows (1..RowCount()-1). The views last until the registry changes.
  TPlayerView Player(int row) const;
  TMarker Marker(int row) const { return Slot(row).marker; }
  bool Online(int row) const { return Slot(row).marker != TMarker::Offline; }
  int Jg(int row) const { return Slot(row).jg; }
  std::string_view Text(int row, int col) const { return RowCell(RowText(row), col); }
  std::string_view Nick(int row) const { return Text(row, colNick); }
  std::string_view Ip(int row) const { return Text(row, colIp); }
  void SetMarker(int row, TMarker marker);
  void SetJg(int row, int jg);
  void SetIp(int row, std::string ip);

  // Appends a player row; returns its number. A cell with a comma or a line break throws
  // KvError (it could never be read back), as does SetCell.
  int AppendRow(const TPlayerRow& row = {});
  // Replaces the header and every player row (chunks of kChunkRows rows, each offline and out of
  // the game). Used by the load, which builds the chunks straight from the file.
  void Assign(TRow header, std::vector<std::shared_ptr<TRowChunk>> chunks);

  // Costs a pointer per kChunkRows rows.
  TSnapshot Snapshot() const;

  // First row (above 0) whose upper-cased Nick equals upperNick, or 0.
  int FindNick(std::string_view upperNick) const;
  // Rows that are online or pinged, ascending.
  const std::vector<int>& OnlineRows() const { return online_; }

  // The view observes these; nothing else does.
  std::function<void(int row, int col)> onCellChanged;
  std::function<void(int row)> onRowAppended;
  std::function<void()> onReset;

 private:
  const TRowChunk& ChunkOf(int row) const {
    return *chunks_[static_cast<std::size_t>((row - 1) / kChunkRows)];
  }
  const TRowSlot& Slot(int row) const {
    return ChunkOf(row).rows[static_cast<std::size_t>((row - 1) % kChunkRows)];
  }
  std::string_view RowText(int row) const {
    return ChunkOf(row).RowText(static_cast<std::size_t>((row - 1) % kChunkRows));
  }
  TRowSlot& MutableSlot(int row);
  // The chunk at index, copied first when a snapshot shares it.
  TRowChunk& Own(std::size_t index);
  // Puts value in a text cell of the row.
  void RewriteCell(int row, int col, std::string_view value);
  void Changed(int row, int col) {
    if (onCellChanged) onCellChanged(row, col);
  }
  void SetOnline(int row, bool online);

  TRow header_;
  std::vector<std::shared_ptr<TRowChunk>> chunks_;
  int count_ = 0;
  // Upper-cased nickname -> first row with it.
  TNickIndex nickIndex_;
  std::vector<int> online_;
};

// a..z to A..Z; every other byte, accented letters included, stays.
std::string UpperAscii(std::string_view text);

// The header row: "", "Nick", "Senha", "Ip", "Pontos", "Px", "Py", "Mc", "Jg".
TRegistry::TRow RegistryHeader();

// The marker's text in the grid: ">", "*" or "".
std::string_view MarkerText(TMarker marker);

}  // namespace kv
