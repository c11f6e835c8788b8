// Differential fuzzer of the registry's file reader and of the registry built from it. The
// input is a file's text, read in pieces of random sizes into tiny mappings, then a run of edits
// and snapshots; after each step the registry, and every snapshot taken, must equal a plain
// model: lines split at CR, LF or both, the first the header, empty lines dropped, cells 1..7
// from the first comma to the eighth, every row offline and out of the game.
//
//   byte 0       the mappings' size: 1 + 16 * byte (a block's text often outgrows them)
//   bytes 1, 2   the text's length (little endian, cut to what is left); the text follows
//   the rest     piece sizes while the text lasts (1..64 each), then edits of 4 bytes or more
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/wire/Wire.h"
#include "server/registry/Registry.h"
#include "server/registry/RegistryFile.h"

namespace kv::fuzz {
namespace {

using TModelRow = TRegistry::TRow;

struct TModel {
  TModelRow header;
  std::vector<TModelRow> rows;  // rows[0] is row 1
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "registry differs from its model: %s\n", what.c_str());
  std::abort();
}

// Commas closing cells: cell k is the text before the (k+1)-th comma after the previous one.
TModel ModelOf(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool any = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      any = true;
    } else {
      line += c;
    }
  }
  if (!line.empty() || !any) lines.push_back(line);
  TModel m;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> closed;
    std::string cell;
    for (char c : lines[i]) {
      if (c == ',') {
        closed.push_back(cell);
        cell.clear();
      } else {
        cell += c;
      }
    }
    if (i == 0) {
      for (std::size_t k = 1; k < closed.size() && k < m.header.size(); ++k)
        m.header[k] = closed[k];
      continue;
    }
    if (lines[i].empty()) continue;
    TModelRow row;
    for (std::size_t k = 1; k < closed.size() && k <= 7; ++k) row[k] = closed[k];
    row[colJg] = "0";
    m.rows.push_back(row);
  }
  return m;
}

std::string FileTextOf(const TModel& m) {
  std::string out;
  for (int col = colNick; col <= colJg; ++col) out += "," + m.header[static_cast<std::size_t>(col)];
  out += ",\r\n";
  for (const TModelRow& r : m.rows) {
    for (int col = colNick; col <= colJg; ++col) out += "," + r[static_cast<std::size_t>(col)];
    out += ",\r\n";
  }
  return out;
}

void Check(const TRegistry& cad, const TModel& m, const char* when) {
  if (cad.RowCount() != static_cast<int>(m.rows.size()) + 1)
    Fail(std::string(when) + ": " + std::to_string(cad.RowCount() - 1) + " rows, the model has " +
         std::to_string(m.rows.size()));
  for (int col = colNick; col <= colJg; ++col)
    if (cad.Cell(col, 0) != m.header[static_cast<std::size_t>(col)])
      Fail(std::string(when) + ": header cell " + std::to_string(col));
  std::unordered_map<std::string, int> firstWith;  // upper-cased nickname -> first row
  for (std::size_t i = m.rows.size(); i-- > 0;)
    firstWith[UpperAscii(m.rows[i][colNick])] = static_cast<int>(i) + 1;
  for (std::size_t i = 0; i < m.rows.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    if (cad.Row(row) != m.rows[i]) Fail(std::string(when) + ": row " + std::to_string(row));
    const TPlayerView v = cad.Player(row);
    if (v.nick != m.rows[i][colNick] || v.senha != m.rows[i][colSenha] ||
        v.mc != m.rows[i][colMc] || std::to_string(v.jg) != m.rows[i][colJg])
      Fail(std::string(when) + ": the typed view of row " + std::to_string(row));
    // The index finds the first row with that nickname, whatever its letter case.
    const std::string upper = UpperAscii(m.rows[i][colNick]);
    if (!upper.empty() && cad.FindNick(upper) != firstWith[upper])
      Fail(std::string(when) + ": the nickname of row " + std::to_string(row));
  }
  std::vector<int> online;
  for (std::size_t i = 0; i < m.rows.size(); ++i)
    if (!m.rows[i][colMarker].empty()) online.push_back(static_cast<int>(i) + 1);
  if (cad.OnlineRows() != online) Fail(std::string(when) + ": the online rows");
  if (RegistryFileText(cad.Snapshot()) != FileTextOf(m)) Fail(std::string(when) + ": the file");
}

// A cell the file can hold (no comma, no line break), from the input.
std::string CellFrom(std::string_view& in, std::size_t most) {
  std::size_t n = in.empty() ? 0 : static_cast<unsigned char>(in[0]) % (most + 1);
  if (!in.empty()) in.remove_prefix(1);
  n = std::min(n, in.size());
  std::string cell(in.substr(0, n));
  in.remove_prefix(n);
  for (char& c : cell)
    if (c == ',' || c == '\r' || c == '\n') c = ';';
  return cell;
}

}  // namespace
}  // namespace kv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv;
  using namespace kv::fuzz;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.size() < 3) return 0;
  const std::size_t arena = 1 + 16 * static_cast<std::size_t>(static_cast<unsigned char>(in[0]));
  std::size_t length = static_cast<unsigned char>(in[1]) |
                       (static_cast<std::size_t>(static_cast<unsigned char>(in[2])) << 8);
  in.remove_prefix(3);
  length = std::min(length, in.size());
  const std::string_view text = in.substr(0, length);
  in.remove_prefix(length);

  TRegistryLoad load(arena);
  TRegistryReader reader(load);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t piece = 1 + (in.empty() ? 63 : static_cast<unsigned char>(in[0]) % 64);
    if (!in.empty()) in.remove_prefix(1);
    piece = std::min(piece, text.size() - at);
    reader.Feed(text.substr(at, piece));
    at += piece;
  }
  reader.Finish();
  TModel model = ModelOf(text);
  TRegistry cad;
  cad.Assign(std::move(load));
  Check(cad, model, "after the load");

  // Edits, each checked; snapshots, each checked again at the end against the model of then.
  std::vector<std::pair<TRegistry::TSnapshot, std::string>> snapshots;
  while (in.size() >= 4) {
    const auto op = static_cast<unsigned char>(in[0]);
    const unsigned pick = static_cast<unsigned char>(in[1]) |
                          (static_cast<unsigned>(static_cast<unsigned char>(in[2])) << 8);
    in.remove_prefix(3);
    const int rows = cad.RowCount() - 1;
    const int row = rows > 0 ? 1 + static_cast<int>(pick % static_cast<unsigned>(rows)) : 0;
    const auto i = static_cast<std::size_t>(row - 1);
    switch (op % 6) {
      case 0: {  // a text cell
        if (row == 0) break;
        const int col = colNick + static_cast<int>(op / 6) % 7;
        std::string value = CellFrom(in, 24);
        model.rows[i][static_cast<std::size_t>(col)] = value;
        cad.SetCell(col, row, std::move(value));
        break;
      }
      case 1: {  // a registration
        TPlayerRow p;
        p.nick = CellFrom(in, 12);
        p.senha = CellFrom(in, 40);
        p.ip = CellFrom(in, 15);
        p.pontos = "0";
        p.px = "300";
        p.py = "300";
        p.mc = "15";
        p.marker = op & 0x40 ? TMarker::Online : TMarker::Offline;
        cad.AppendRow(p);
        model.rows.push_back({std::string(MarkerText(p.marker)), p.nick, p.senha, p.ip, "0", "300",
                              "300", "15", "0"});
        break;
      }
      case 2:  // a snapshot, to be checked at the end
        snapshots.emplace_back(cad.Snapshot(), FileTextOf(model));
        break;
      case 3: {  // a place in the game
        if (row == 0) break;
        const int jg = static_cast<int>(pick >> 4) % 40;
        cad.SetJg(row, jg);
        model.rows[i][colJg] = std::to_string(jg);
        break;
      }
      case 4: {  // online, pinged or offline
        if (row == 0) break;
        const TMarker m = static_cast<TMarker>((op / 6) % 3);
        cad.SetMarker(row, m);
        model.rows[i][colMarker] = std::string(MarkerText(m));
        break;
      }
      default: {  // an address, as a log-in sets it
        if (row == 0) break;
        std::string ip = CellFrom(in, 15);
        model.rows[i][colIp] = ip;
        cad.SetIp(row, std::move(ip));
        break;
      }
    }
    // Every edit on a small registry; a large one is checked at the end.
    if (model.rows.size() <= 256) Check(cad, model, "after an edit");
  }
  Check(cad, model, "after the edits");
  for (const auto& [snapshot, expected] : snapshots)
    if (RegistryFileText(snapshot) != expected) Fail("a snapshot changed after it was taken");
  return 0;
}
