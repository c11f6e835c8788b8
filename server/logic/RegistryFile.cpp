#include "RegistryFile.h"

#include <exception>

#include "AtomicFile.h"

namespace kv {

namespace {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Each comma closes the cell collected since the previous one.
TRegistry::TRow ParseLine(std::string_view line) {
  TRegistry::TRow row;
  std::size_t col = 0, start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ',') continue;
    if (col < row.size()) row[col] = std::string(line.substr(start, i - start));
    ++col;
    start = i + 1;
  }
  return row;
}

}  // namespace

bool StartsWithHeader(std::string_view text) {
  const std::string_view header = kRegistryHeaderLine.substr(0, kRegistryHeaderLine.size() - 2);
  if (text.substr(0, header.size()) != header) return false;
  return text.size() == header.size() || text[header.size()] == '\r' ||
         text[header.size()] == '\n';
}

TRegistryText ParseRegistryText(std::string_view text) {
  TRegistryText out;
  const std::vector<std::string_view> lines = SplitLines(text);
  out.players.reserve(lines.empty() ? 0 : lines.size() - 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && lines[i].empty()) continue;
    TRegistry::TRow cells = ParseLine(lines[i]);
    cells[colMarker].clear();
    if (i == 0) {
      out.header = std::move(cells);
      continue;
    }
    TPlayerRow& p = out.players.emplace_back();
    p.nick = std::move(cells[colNick]);
    p.senha = std::move(cells[colSenha]);
    p.ip = std::move(cells[colIp]);
    p.pontos = std::move(cells[colPontos]);
    p.px = std::move(cells[colPx]);
    p.py = std::move(cells[colPy]);
    p.mc = std::move(cells[colMc]);
  }
  return out;
}

std::string RegistryFileText(const std::vector<TRegistry::TRow>& rows) {
  std::size_t size = 0;
  for (const TRegistry::TRow& row : rows)
    for (int col = colNick; col <= colJg; ++col) size += row[col].size() + 1;
  std::string text;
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
  try {
    for (std::size_t r = 1; r < rows.size(); ++r) {
      std::string& senha = rows[r][colSenha];
      if (IsPasswordHash(senha)) continue;
      std::string field = HashPassword(UpperAscii(senha), cost);
      upgrades.push_back({static_cast<int>(r), senha, field});
      senha = std::move(field);
    }
    WriteFileAtomic(path, RegistryFileText(rows));
  } catch (const std::exception& e) {
    error = e.what();
  }
}

}  // namespace kv
