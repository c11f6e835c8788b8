#pragma once
// The player registry: a nine-column table of texts, row 0 the header, one row per player in
// the order they registered. Rows are only ever appended.
//
//   col 0 marker (">" online, "*" pinged, "" offline; never saved)   5 Px  6 Py
//   1 Nick   2 Senha   3 Ip   4 Pontos                               7 Mc  8 Jg (game number)
//
// Beside the cells it keeps two indexes so that nothing on the hot paths walks every row:
// upper-cased nickname -> first row with it, and the ascending list of online rows.
#include <array>
#include <functional>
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

class TRegistry {
 public:
  static constexpr int kColumns = 9;
  using TRow = std::array<std::string, kColumns>;

  TRegistry();

  int RowCount() const { return static_cast<int>(rows_.size()); }
  const std::string& Cell(int col, int row) const { return rows_[row][col]; }
  void SetCell(int col, int row, std::string value);
  const TRow& Row(int row) const { return rows_[row]; }

  // Appends an empty row; returns its number.
  int AppendRow();
  // Replaces every row (at least one: the header). Used by the load.
  void Assign(std::vector<TRow> rows);

  // First row (above 0) whose upper-cased Nick equals upperNick, or 0.
  int FindNick(std::string_view upperNick) const;
  // Rows with a non-empty marker, ascending.
  const std::vector<int>& OnlineRows() const { return online_; }

  // The view observes these; nothing else does.
  std::function<void(int row, int col)> onCellChanged;
  std::function<void(int row)> onRowAppended;
  std::function<void()> onReset;

 private:
  void IndexNick(int row);
  void UnindexNick(int row);
  void SetOnline(int row, bool online);

  std::vector<TRow> rows_;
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

}  // namespace kv
