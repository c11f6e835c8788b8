#include "Registry.h"

#include <algorithm>

namespace kv {

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

TRegistry::TRow RegistryHeader() { return {"", "Nick", "Senha", "Ip", "Pontos", "Px", "Py", "Mc", "Jg"}; }

TRegistry::TRegistry() { rows_.push_back(RegistryHeader()); }

void TRegistry::SetCell(int col, int row, std::string value) {
  std::string& cell = rows_[row][col];
  if (cell == value) return;
  if (row > 0 && col == colNick) UnindexNick(row);
  const bool wasOnline = !cell.empty();
  cell = std::move(value);
  if (row > 0 && col == colNick) IndexNick(row);
  if (row > 0 && col == colMarker && wasOnline != !cell.empty()) SetOnline(row, !cell.empty());
  if (onCellChanged) onCellChanged(row, col);
}

int TRegistry::AppendRow() {
  rows_.emplace_back();
  const int row = RowCount() - 1;
  IndexNick(row);  // an empty nickname is a nickname too
  if (onRowAppended) onRowAppended(row);
  return row;
}

void TRegistry::Assign(std::vector<TRow> rows) {
  if (rows.empty()) rows.emplace_back();
  rows_ = std::move(rows);
  nickIndex_.clear();
  online_.clear();
  for (int row = 1; row < RowCount(); ++row) {
    IndexNick(row);
    if (!rows_[row][colMarker].empty()) online_.push_back(row);
  }
  if (onReset) onReset();
}

int TRegistry::FindNick(std::string_view upperNick) const {
  const auto it = nickIndex_.find(upperNick);
  return it == nickIndex_.end() ? 0 : it->second;
}

void TRegistry::IndexNick(int row) {
  // The first row with a nickname decides, so a later duplicate never replaces it.
  auto [it, inserted] = nickIndex_.try_emplace(UpperAscii(rows_[row][colNick]), row);
  if (!inserted && row < it->second) it->second = row;
}

void TRegistry::UnindexNick(int row) {
  const std::string key = UpperAscii(rows_[row][colNick]);
  const auto it = nickIndex_.find(key);
  if (it == nickIndex_.end() || it->second != row) return;
  nickIndex_.erase(it);
  for (int r = row + 1; r < RowCount(); ++r)  // rare: only when a Nick cell is rewritten
    if (UpperAscii(rows_[r][colNick]) == key) {
      nickIndex_.emplace(key, r);
      break;
    }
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
