#include "server/registry/RegistryFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "protocol/wire/Clock.h"
#include "protocol/wire/Wire.h"
#include "server/base/AtomicFile.h"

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
    TRegistry::TRow header = ParseLine(line);
    header[colMarker].clear();
    into_.Header(std::move(header));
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
  char* out = into_.Row(cells + commas);
  std::memcpy(out, line.data() + from, cells);
  std::memset(out + cells, ',', commas);
}

void TRegistryReader::Finish() {
  if (!partial_.empty() || lines_ == 0) {
    Line(partial_);
    partial_.clear();
  }
}

void ReadRegistryText(std::string_view text, TRegistryLoader& into) {
  TRegistryReader reader(into);
  reader.Feed(text);
  reader.Finish();
}

namespace {

void AppendHeaderLine(const TRegistry::TRow& header, std::string& out) {
  for (int col = colNick; col <= colJg; ++col) out.append(",").append(header[col]);
  out.append(",\r\n");
}

void AppendLine(const TRegistry::TSnapshot& rows, int row, std::string& out) {
  char jg[16];
  out.append(",").append(rows.Cells(row));
  const int n = std::snprintf(jg, sizeof jg, ",%d,\r\n", rows.Jg(row));
  out.append(jg, static_cast<std::size_t>(n));
}

}  // namespace

std::string RegistryFileText(const TRegistry::TSnapshot& rows) {
  std::string text;
  AppendHeaderLine(rows.header, text);
  for (int row = 1; row <= rows.players; ++row) AppendLine(rows, row, text);
  return text;
}

void TRegistrySave::Run() {
  const std::int64_t start = SteadyMs();  // how long a save takes, told on the console
  bytes = 0;
  try {
    // About 1 MiB at a time: a million rows never sit in memory twice, and the writes are few.
    std::string piece;
    int next = 0;  // the header, then the rows
    WriteFileAtomicFrom(
        path,
        [&]() -> std::string_view {
          piece.clear();
          if (next == 0) {
            AppendHeaderLine(rows.header, piece);
            next = 1;
          }
          while (next <= rows.players && piece.size() < (std::size_t{1} << 20))
            AppendLine(rows, next++, piece);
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
  elapsedMs = SteadyMs() - start;
}

}  // namespace kv
