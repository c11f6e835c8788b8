#include "RegistryFile.h"

#include <chrono>
#include <cstdio>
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
  return text.size() == header.size() || text[header.size()] == '\r' || text[header.size()] == '\n';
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

std::string RegistryFileText(const TRegistry::TSnapshot& rows) {
  std::size_t size = 0;
  for (int col = colNick; col <= colJg; ++col) size += rows.header[col].size() + 1;
  for (const auto& chunk : rows.chunks)
    for (const TPlayerRow& p : *chunk)
      size += p.nick.size() + p.senha.size() + p.ip.size() + p.pontos.size() + p.px.size() +
              p.py.size() + p.mc.size() + 12 + 11;
  std::string text;
  text.reserve(size);
  for (int col = colNick; col <= colJg; ++col) text.append(",").append(rows.header[col]);
  text.append(",\r\n");
  char jg[16];
  for (const auto& chunk : rows.chunks)
    for (const TPlayerRow& p : *chunk) {
      for (const std::string* cell : {&p.nick, &p.senha, &p.ip, &p.pontos, &p.px, &p.py, &p.mc})
        text.append(",").append(*cell);
      const int n = std::snprintf(jg, sizeof jg, ",%d,\r\n", p.jg);
      text.append(jg, static_cast<std::size_t>(n));
    }
  return text;
}

void TRegistrySave::Run() {
  const auto start = std::chrono::steady_clock::now();
  try {
    WriteFileAtomic(path, RegistryFileText(rows), kModeOwnerOnly);
  } catch (const std::exception& e) {
    error = e.what();
  }
  elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
}

}  // namespace kv
