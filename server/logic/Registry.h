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
// The rows live in chunks of kChunkRows shared with any snapshot taken for a save: a snapshot
// copies the chunk pointers only, and a chunk a snapshot still holds is copied before it changes
// (copy on write), so the save sees the rows as they were and the tick pays for a few pointers.
#include <array>
#include <cstdint>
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

struct TPlayerRow {
  TMarker marker = TMarker::Offline;
  std::string nick, senha, ip, pontos, px, py, mc;
  int jg = 0;  // 0 out of the game, 1..4 a tank, 5 and up a place in the line
};

using TRowChunk = std::vector<TPlayerRow>;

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

  int RowCount() const { return count_ + 1; }
  // The text of a cell, row 0 the header.
  std::string Cell(int col, int row) const;
  // Sets a cell from its text: the marker from ">", "*" or "" (any other text is online), Jg
  // through the strict decimal conversion (throws KvError).
  void SetCell(int col, int row, std::string value);
  TRow Row(int row) const;

  // Typed access to player rows (1..RowCount()-1).
  const TPlayerRow& Player(int row) const {
    const int i = row - 1;
    return (*chunks_[static_cast<std::size_t>(i / kChunkRows)])[static_cast<std::size_t>(
        i % kChunkRows)];
  }
  TMarker Marker(int row) const { return Player(row).marker; }
  bool Online(int row) const { return Player(row).marker != TMarker::Offline; }
  int Jg(int row) const { return Player(row).jg; }
  const std::string& Nick(int row) const { return Player(row).nick; }
  const std::string& Ip(int row) const { return Player(row).ip; }
  void SetMarker(int row, TMarker marker);
  void SetJg(int row, int jg);
  void SetIp(int row, std::string ip);

  // Appends a player row; returns its number.
  int AppendRow(TPlayerRow row = {});
  // Replaces the header and every player row. Used by the load.
  void Assign(TRow header, std::vector<TPlayerRow> players);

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
  TPlayerRow& Mutable(int row);
  // The chunk at index, copied first when a snapshot shares it.
  TRowChunk& Own(std::size_t index);
  std::string* TextCell(int col, int row);
  void Changed(int row, int col) {
    if (onCellChanged) onCellChanged(row, col);
  }
  void IndexNick(int row);
  void UnindexNick(int row);
  void SetOnline(int row, bool online);

  TRow header_;
  std::vector<std::shared_ptr<TRowChunk>> chunks_;
  int count_ = 0;
  // Looked up by string_view, and hashed at every size: the same path for 10 rows as for 100,000.
  struct TNickHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::unordered_map<std::string, int, TNickHash, std::equal_to<>> nickIndex_;
  std::vector<int> online_;
};

// a..z to A..Z; every other byte, accented letters included, stays.
std::string UpperAscii(std::string_view text);

// The header row: "", "Nick", "Senha", "Ip", "Pontos", "Px", "Py", "Mc", "Jg".
TRegistry::TRow RegistryHeader();

// The marker's text in the grid: ">", "*" or "".
std::string_view MarkerText(TMarker marker);

}  // namespace kv
