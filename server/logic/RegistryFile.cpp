#include "RegistryFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "AtomicFile.h"
#include "Wire.h"

namespace kv {

namespace {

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

void TRegistryReader::Feed(std::string_view bytes) {
  // CR LF, a lone CR and a lone LF each end a line: every CR or LF ends one, and the empty line
  // this leaves between the CR and the LF is dropped with the other empty lines.
  std::size_t start = 0;
  for (;;) {
    const char* end =
        static_cast<const char*>(std::memchr(bytes.data() + start, '\n', bytes.size() - start));
    const char* cr = static_cast<const char*>(
        std::memchr(bytes.data() + start, '\r', (end ? end - bytes.data() : bytes.size()) - start));
    if (cr) end = cr;
    if (!end) break;
    const std::size_t at = static_cast<std::size_t>(end - bytes.data());
    if (partial_.empty()) {
      Line(bytes.substr(start, at - start));
    } else {
      partial_.append(bytes.substr(start, at - start));
      Line(partial_);
      partial_.clear();
    }
    start = at + 1;
  }
  partial_.append(bytes.substr(start));
}

void TRegistryReader::Line(std::string_view line) {
  if (lines_++ == 0) {
    firstIsHeader_ = line == kRegistryHeaderLine.substr(0, kRegistryHeaderLine.size() - 2);
    out_.header = ParseLine(line);
    out_.header[colMarker].clear();
    return;
  }
  if (line.empty()) return;
  // Cells 1..7 are the text from the first comma to the eighth; a cell no comma closes is empty.
  int closed = 0;
  std::size_t from = 0, to = 0;
  if (const std::size_t first = line.find(','); first != std::string_view::npos) {
    from = to = first + 1;
    for (std::size_t pos = from; closed < 7; ++closed) {
      const std::size_t comma = line.find(',', pos);
      if (comma == std::string_view::npos) break;
      to = comma;
      pos = comma + 1;
    }
  }
  const std::size_t cells = closed > 0 ? to - from : 0;
  const std::size_t commas = static_cast<std::size_t>(closed > 0 ? 7 - closed : 6);
  char* out = Room(cells + commas + 1);
  TRowSlot& slot = slots_.emplace_back();
  slot.at = static_cast<std::uint32_t>(used_ - start_);
  std::memcpy(out, line.data() + from, cells);
  std::memset(out + cells, ',', commas);
  out[cells + commas] = '\n';
  used_ += cells + commas + 1;
  if (slots_.size() == static_cast<std::size_t>(TRegistry::kChunkRows)) CloseChunk();
}

char* TRegistryReader::Room(std::size_t n) {
  if (arena_ && used_ + n <= arena_->Capacity()) return arena_->Data() + used_;
  // A new arena, the open block's text moved to its start: a block is never split.
  const std::size_t open = used_ - start_;
  if (open + n >= TRowChunk::kOwn) throw KvError("a block of the registry grew past 2 GiB");
  auto next = std::make_shared<THugeMapping>(std::max(arenaBytes_, 2 * (open + n)));
  if (open > 0) std::memcpy(next->Data(), arena_->Data() + start_, open);
  // The blocks already in the old arena keep it; its unused end goes back now.
  if (arena_ && start_ > 0) arena_->Shrink(start_);
  arena_ = std::move(next);
  start_ = 0;
  used_ = open;
  return arena_->Data() + used_;
}

void TRegistryReader::CloseChunk() {
  if (slots_.empty()) return;
  auto chunk = std::make_shared<TRowChunk>();
  chunk->arena = arena_;
  chunk->base = arena_->Data() + start_;
  chunk->baseSize = static_cast<std::uint32_t>(used_ - start_);
  chunk->rows.reserve(static_cast<std::size_t>(TRegistry::kChunkRows));
  chunk->rows.assign(slots_.begin(), slots_.end());
  out_.chunks.push_back(std::move(chunk));
  start_ = used_;
  slots_.clear();
}

TRegistryText TRegistryReader::Finish() {
  if (!partial_.empty() || lines_ == 0) {
    Line(partial_);
    partial_.clear();
  }
  CloseChunk();
  if (arena_) arena_->Shrink(used_);  // the last arena keeps only what it holds
  return std::move(out_);
}

TRegistryText ParseRegistryText(std::string_view text) {
  TRegistryReader reader;
  reader.Feed(text);
  return reader.Finish();
}

void AppendRegistryFilePiece(const TRegistry::TSnapshot& rows, std::size_t chunk,
                             std::string& out) {
  if (chunk == 0) {
    for (int col = colNick; col <= colJg; ++col) out.append(",").append(rows.header[col]);
    out.append(",\r\n");
  }
  if (chunk >= rows.chunks.size()) return;
  const TRowChunk& c = *rows.chunks[chunk];
  char jg[16];
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    out.append(",").append(c.RowText(i));
    const int n = std::snprintf(jg, sizeof jg, ",%d,\r\n", static_cast<int>(c.rows[i].jg));
    out.append(jg, static_cast<std::size_t>(n));
  }
}

std::string RegistryFileText(const TRegistry::TSnapshot& rows) {
  std::string text;
  for (std::size_t chunk = 0; chunk < std::max<std::size_t>(1, rows.chunks.size()); ++chunk)
    AppendRegistryFilePiece(rows, chunk, text);
  return text;
}

void TRegistrySave::Run() {
  const auto start = std::chrono::steady_clock::now();
  bytes = 0;
  try {
    // A chunk at a time: a million rows never sit in memory twice.
    std::string piece;
    std::size_t next = 0;
    const std::size_t pieces = std::max<std::size_t>(1, rows.chunks.size());
    WriteFileAtomicFrom(
        path,
        [&]() -> std::string_view {
          piece.clear();
          // A few chunks per write: fewer calls, and the buffer stays small.
          while (next < pieces && piece.size() < (std::size_t{1} << 20))
            AppendRegistryFilePiece(rows, next++, piece);
          bytes += piece.size();
          if (bytes > maxBytes)
            throw KvError(path + " would be larger than " + std::to_string(maxBytes) +
                          " bytes, which no load reads back, so it is not written over");
          return piece;
        },
        kModeOwnerOnly);
  } catch (const std::exception& e) {
    error = e.what();
  }
  elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
}

}  // namespace kv
