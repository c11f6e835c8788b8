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
// Rows are kept compact, for a million of them, in blocks of kBlockRows rows that any snapshot
// taken for a save shares: a snapshot copies the blocks' pointers only, and a block a snapshot
// still holds is copied before it changes (copy on write), so the save sees the rows as they were
// and the tick pays for a few pointers. How a block holds its rows is Registry.cpp's business.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/base/Text.h"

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

using TRegistryRow = std::array<std::string, 9>;

// Where rows read from a file go: the header first, then each player row in the file's order.
class TRegistryLoader {
 public:
  virtual ~TRegistryLoader() = default;
  virtual void Header(TRegistryRow header) = 0;
  // Room for the next player row's text, size bytes: its cells Nick..Mc joined by six commas,
  // without a line break. The caller writes them there before its next call. The row comes
  // offline and out of the game.
  virtual char* Row(std::size_t size) = 0;
};

class TRegistry;

// Rows gathered beside a registry; TRegistry::Assign puts them in its place at once, so that a
// file that turns out bad halfway leaves the registry as it was.
class TRegistryLoad final : public TRegistryLoader {
 public:
  // The rows' text goes to mappings of at least mappingBytes (whole huge pages).
  explicit TRegistryLoad(std::size_t mappingBytes = std::size_t{64} << 20);
  ~TRegistryLoad() override;
  TRegistryLoad(const TRegistryLoad&) = delete;
  TRegistryLoad& operator=(const TRegistryLoad&) = delete;

  void Header(TRegistryRow header) override;
  char* Row(std::size_t size) override;

 private:
  friend class TRegistry;
  struct TState;
  std::unique_ptr<TState> state_;
};

class TRegistry {
 public:
  static constexpr int kColumns = 9;
  // Rows share blocks of this many: a snapshot holds a pointer per block, and the first change
  // to a block that a snapshot holds copies that block.
  static constexpr int kBlockRows = 1024;
  // One row as text, column by column: the file's and the grid's view of it.
  using TRow = TRegistryRow;

 private:
  struct TBlock;
  // A counted reference to a block: the registry and its snapshots share blocks through these.
  class TBlockRef {
   public:
    TBlockRef() = default;
    explicit TBlockRef(TBlock* block) : block_(block) {}  // a new block: the first reference
    TBlockRef(const TBlockRef& other);
    TBlockRef(TBlockRef&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    TBlockRef& operator=(TBlockRef other) noexcept {
      std::swap(block_, other.block_);
      return *this;
    }
    ~TBlockRef();
    TBlock& operator*() const { return *block_; }
    TBlock* operator->() const { return block_; }
    // Whether another reference holds the block. When none does, all that the others did with
    // it (a save reading it on its own thread) happened before this returned.
    bool Shared() const;

   private:
    TBlock* block_ = nullptr;
  };

 public:
  // The rows at one moment, read-only and safe to read on another thread while the registry
  // goes on changing.
  class TSnapshot {
   public:
    TRow header;
    int players = 0;
    // Cells Nick..Mc of player row (1..players) joined by commas, and its Jg, as they were.
    std::string_view Cells(int row) const;
    int Jg(int row) const;

   private:
    friend class TRegistry;
    std::vector<TBlockRef> blocks_;
  };

  TRegistry();
  ~TRegistry();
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
  TMarker Marker(int row) const;
  bool Online(int row) const { return Marker(row) != TMarker::Offline; }
  int Jg(int row) const;
  std::string_view Text(int row, int col) const;
  std::string_view Nick(int row) const { return Text(row, colNick); }
  std::string_view Ip(int row) const { return Text(row, colIp); }
  void SetMarker(int row, TMarker marker);
  void SetJg(int row, int jg);
  void SetIp(int row, std::string ip);

  // Appends a player row; returns its number. A cell with a comma or a line break throws
  // KvError (it could never be read back), as does SetCell.
  int AppendRow(const TPlayerRow& row = {});
  // Replaces the header and every player row with the ones load gathered.
  void Assign(TRegistryLoad&& load);

  // Costs a pointer per block of rows.
  TSnapshot Snapshot() const;
  // Bytes of row text held, dropped texts that wait to be compacted included.
  std::size_t TextBytes() const;

  // First row (above 0) whose upper-cased Nick equals upperNick, or 0.
  int FindNick(std::string_view upperNick) const;
  // Rows that are online or pinged, ascending.
  const std::vector<int>& OnlineRows() const { return online_; }
  // Moves on whenever who is online, a row's Ip or a row's Jg may have changed (rows appended or
  // replaced included): what is worked out from those alone holds until it moves.
  std::uint64_t PresenceRevision() const { return presenceRevision_; }

  // The view observes these; nothing else does.
  std::function<void(int row, int col)> onCellChanged;
  std::function<void(int row)> onRowAppended;
  std::function<void()> onReset;

 private:
  friend class TRegistryLoad;
  class TNickIndex;
  struct TSlot;

  const TBlock& BlockOf(int row) const;
  const TSlot& Slot(int row) const;
  std::string_view RowText(int row) const;
  TSlot& MutableSlot(int row);
  // The block at index, copied first when a snapshot shares it.
  TBlock& Own(std::size_t index);
  // Puts value in a text cell of the row.
  void RewriteCell(int row, int col, std::string_view value);
  void Changed(int row, int col) {
    if (col == colMarker || col == colIp || col == colJg) ++presenceRevision_;
    if (onCellChanged) onCellChanged(row, col);
  }
  void SetOnline(int row, bool online);

  TRow header_;
  std::vector<TBlockRef> blocks_;
  int count_ = 0;
  // Upper-cased nickname -> first row with it.
  std::unique_ptr<TNickIndex> nickIndex_;
  std::vector<int> online_;
  std::uint64_t presenceRevision_ = 0;
};

// The header row: "", "Nick", "Senha", "Ip", "Pontos", "Px", "Py", "Mc", "Jg".
TRegistry::TRow RegistryHeader();

// The marker's text in the grid: ">", "*" or "".
std::string_view MarkerText(TMarker marker);

}  // namespace kv
