/*
 * Copies the registry's rows, header included, into text rows, and saves them with one atomic file
 * replace. Run first hashes each Senha that is not a hash yet, records each change in upgrades,
 * and only then writes the file.
 */
#include "RegistrySave.h"

#include <chrono>

#include "AtomicFile.h"

namespace kv {

std::string RegistryFileText(const std::vector<TRegistry::TRow>& rows) {
  std::size_t size = 0;
  for (const TRegistry::TRow& row : rows)
    for (int col = colNick; col <= colJg; ++col) size += row[col].size() + 1;
  std::string text;
  // The counted size holds every cell plus its comma; the 3 per row are the closing comma and CR
  // LF.
  text.reserve(size + 3 * rows.size());
  for (const TRegistry::TRow& row : rows) {
    for (int col = colNick; col <= colJg; ++col) text.append(",").append(row[col]);
    text.append(",\r\n");
  }
  return text;
}

std::vector<TRegistry::TRow> SnapshotRows(const TRegistry& reg) {
  std::vector<TRegistry::TRow> rows;
  rows.reserve(static_cast<std::size_t>(reg.RowCount()));
  for (int r = 0; r < reg.RowCount(); ++r) rows.push_back(reg.Row(r));
  return rows;
}

void TRegistrySave::Run() {
  const auto start = std::chrono::steady_clock::now();
  try {
    // Starting at 1 leaves the header alone. The plain password is hashed upper-cased.
    for (std::size_t r = 1; r < rows.size(); ++r) {
      std::string& senha = rows[r][colSenha];
      if (IsPasswordHash(senha)) continue;
      std::string field = HashPassword(UpperAscii(senha), cost);
      upgrades.push_back({static_cast<int>(r), senha, field});
      senha = std::move(field);
    }
    // A hashing error throws before this line, so the old file stays.
    WriteFileAtomic(path, RegistryFileText(rows), kModeOwnerOnly);
  } catch (const std::exception& e) {
    error = e.what();
  }
  elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
}

}  // namespace kv
