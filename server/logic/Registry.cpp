#include "Registry.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "Wire.h"

namespace kv {

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

TRegistry::TRow RegistryHeader() {
  return {"", "Nick", "Senha", "Ip", "Pontos", "Px", "Py", "Mc", "Jg"};
}

std::string_view MarkerText(TMarker marker) {
  switch (marker) {
    case TMarker::Online:
      return ">";
    case TMarker::Pinged:
      return "*";
    case TMarker::Offline:
      break;
  }
  return "";
}

TRegistry::TRegistry() : header_(RegistryHeader()) {}

namespace {

// The text field of a row behind a column; null for the typed ones (marker, Jg).
template <typename Row>
auto* TextField(Row& p, int col) {
  switch (col) {
    case colNick:
      return &p.nick;
    case colSenha:
      return &p.senha;
    case colIp:
      return &p.ip;
    case colPontos:
      return &p.pontos;
    case colPx:
      return &p.px;
    case colPy:
      return &p.py;
    case colMc:
      return &p.mc;
    default:
      return static_cast<decltype(&p.nick)>(nullptr);
  }
}

}  // namespace

TRowChunk& TRegistry::Own(std::size_t index) {
  std::shared_ptr<TRowChunk>& chunk = chunks_[index];
  if (chunk.use_count() > 1) {
    auto copy = std::make_shared<TRowChunk>();
    copy->reserve(kChunkRows);
    copy->assign(chunk->begin(), chunk->end());
    chunk = std::move(copy);
  } else {
    // The last snapshot that held it let go on another thread: its reads come before our writes.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *chunk;
}

TPlayerRow& TRegistry::Mutable(int row) {
  const int i = row - 1;
  return Own(static_cast<std::size_t>(i / kChunkRows))[static_cast<std::size_t>(i % kChunkRows)];
}

TRegistry::TSnapshot TRegistry::Snapshot() const {
  TSnapshot s;
  s.header = header_;
  s.chunks.assign(chunks_.begin(), chunks_.end());
  s.players = count_;
  return s;
}

std::string* TRegistry::TextCell(int col, int row) {
  return TextField(Mutable(row), col);
}

std::string TRegistry::Cell(int col, int row) const {
  if (row == 0) return header_[col];
  const TPlayerRow& p = Player(row);
  switch (col) {
    case colMarker:
      return std::string(MarkerText(p.marker));
    case colJg:
      return std::to_string(p.jg);
    default:
      return *TextField(p, col);
  }
}

TRegistry::TRow TRegistry::Row(int row) const {
  TRow out;
  for (int c = 0; c < kColumns; ++c) out[c] = Cell(c, row);
  return out;
}

void TRegistry::SetCell(int col, int row, std::string value) {
  if (row == 0) {
    if (header_[col] == value) return;
    header_[col] = std::move(value);
    Changed(row, col);
    return;
  }
  if (col == colMarker) {
    SetMarker(row, value.empty()  ? TMarker::Offline
                   : value == "*" ? TMarker::Pinged
                                  : TMarker::Online);
    return;
  }
  if (col == colJg) {
    SetJg(row, StrToInt(value));
    return;
  }
  std::string& cell = *TextCell(col, row);
  if (cell == value) return;
  if (col == colNick) UnindexNick(row);
  cell = std::move(value);
  if (col == colNick) IndexNick(row);
  Changed(row, col);
}

void TRegistry::SetMarker(int row, TMarker marker) {
  TPlayerRow& p = Mutable(row);
  if (p.marker == marker) return;
  const bool wasOnline = p.marker != TMarker::Offline;
  p.marker = marker;
  if (wasOnline != (marker != TMarker::Offline)) SetOnline(row, !wasOnline);
  Changed(row, colMarker);
}

void TRegistry::SetJg(int row, int jg) {
  TPlayerRow& p = Mutable(row);
  if (p.jg == jg) return;
  p.jg = jg;
  Changed(row, colJg);
}

void TRegistry::SetIp(int row, std::string ip) {
  TPlayerRow& p = Mutable(row);
  if (p.ip == ip) return;
  p.ip = std::move(ip);
  Changed(row, colIp);
}

int TRegistry::AppendRow(TPlayerRow player) {
  if (count_ % kChunkRows == 0) {
    chunks_.push_back(std::make_shared<TRowChunk>());
    chunks_.back()->reserve(kChunkRows);
  }
  Own(chunks_.size() - 1).push_back(std::move(player));
  ++count_;
  const int row = RowCount() - 1;
  IndexNick(row);  // an empty nickname is a nickname too
  if (Online(row)) SetOnline(row, true);
  if (onRowAppended) onRowAppended(row);
  return row;
}

void TRegistry::Assign(TRow header, std::vector<TPlayerRow> players) {
  header_ = std::move(header);
  chunks_.clear();
  count_ = static_cast<int>(players.size());
  for (std::size_t at = 0; at < players.size(); at += kChunkRows) {
    auto chunk = std::make_shared<TRowChunk>();
    chunk->reserve(kChunkRows);
    const std::size_t end = std::min(players.size(), at + kChunkRows);
    std::move(players.begin() + static_cast<std::ptrdiff_t>(at),
              players.begin() + static_cast<std::ptrdiff_t>(end), std::back_inserter(*chunk));
    chunks_.push_back(std::move(chunk));
  }
  players = {};
  nickIndex_.clear();
  // Room to double before the index grows again: a rehash of a large registry is a stall.
  nickIndex_.reserve(2 * static_cast<std::size_t>(count_) + 64);
  online_.clear();
  for (int row = 1; row < RowCount(); ++row) {
    IndexNick(row);
    if (Online(row)) online_.push_back(row);
  }
  if (onReset) onReset();
}

int TRegistry::FindNick(std::string_view upperNick) const {
  const auto it = nickIndex_.find(upperNick);
  return it == nickIndex_.end() ? 0 : it->second;
}

void TRegistry::IndexNick(int row) {
  // The first row with a nickname decides, so a later duplicate never replaces it.
  auto [it, inserted] = nickIndex_.try_emplace(UpperAscii(Nick(row)), row);
  if (!inserted && row < it->second) it->second = row;
}

void TRegistry::UnindexNick(int row) {
  const std::string key = UpperAscii(Nick(row));
  const auto it = nickIndex_.find(key);
  if (it == nickIndex_.end() || it->second != row) return;
  nickIndex_.erase(it);
  for (int r = row + 1; r < RowCount(); ++r)  // rare: only when a Nick cell is rewritten
    if (UpperAscii(Nick(r)) == key) {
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
