#include "server/window/RegistryModel.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <tuple>

#include "protocol/text/Cp1252.h"

namespace kv {

QString TRegistryModel::Shown(std::string_view cell) {
  // A cell of any length loads, but the view lays out at most this much of it: the text layout
  // of a line of millions of characters would bring the window down.
  if (cell.size() <= kMaxShown) return FromCp1252(cell);
  return FromCp1252(cell.substr(0, kMaxShown - 1)) + QChar(0x2026);
}

TRegistryModel::TRegistryModel(const TRegistry& registry, QObject* parent)
    : QAbstractTableModel(parent), registry_(registry), shown_(registry.RowCount() - 1) {}

namespace {

// A row's key in one column: a number (a cell that is none orders first) or text.
struct TKey {
  bool isNumber = false;
  std::int64_t number = 0;
  std::string text;
  bool operator<(const TKey& o) const {
    return std::tie(isNumber, number, text) < std::tie(o.isNumber, o.number, o.text);
  }
};

TKey KeyOf(const TRegistry& registry, int row, int col) {
  TKey key;
  const auto number = [&key](std::string_view cell) {
    const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), key.number);
    key.isNumber = !cell.empty() && ec == std::errc() && end == cell.data() + cell.size();
    if (!key.isNumber) key.number = 0;
  };
  switch (col) {
    case colMarker:
      key.isNumber = true;
      key.number = static_cast<std::int64_t>(registry.Marker(row));
      break;
    case colJg:
      key.isNumber = true;
      key.number = registry.Jg(row);
      break;
    case colNick:
      key.text = UpperAscii(registry.Player(row).nick);
      break;
    case colIp:
      key.text = UpperAscii(registry.Player(row).ip);
      break;
    case colPontos:
      number(registry.Player(row).pontos);
      break;
    case colPx:
      number(registry.Player(row).px);
      break;
    case colPy:
      number(registry.Player(row).py);
      break;
    case colMc:
      number(registry.Player(row).mc);
      break;
    default:  // Senha: all alike on the screen
      break;
  }
  return key;
}

// Whether a (key ka) comes before b (key kb); equal keys keep the registry's order either way.
bool Precedes(const TKey& ka, int a, const TKey& kb, int b, Qt::SortOrder order) {
  if (order == Qt::AscendingOrder ? ka < kb : kb < ka) return true;
  if (order == Qt::AscendingOrder ? kb < ka : ka < kb) return false;
  return a < b;
}

}  // namespace

bool TRegistryModel::Before(int a, int b) const {
  return Precedes(KeyOf(registry_, a, sortColumn_), a, KeyOf(registry_, b, sortColumn_), b,
                  sortOrder_);
}

int TRegistryModel::RegistryRow(int viewRow) const {
  return sortColumn_ < 0 ? viewRow + 1 : order_[static_cast<std::size_t>(viewRow)];
}

namespace {

// rows sorted by their keys (key, registry row) as they are: no look-up during the sort, and
// equal keys in the registry's order whichever way.
template <class TValue>
void SortRows(std::vector<std::pair<TValue, int>>& rows, Qt::SortOrder order) {
  if (order == Qt::AscendingOrder) {
    std::sort(rows.begin(), rows.end());
    return;
  }
  std::sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) {
    return y.first < x.first || (!(x.first < y.first) && x.second < y.second);
  });
}

template <class TValue, class TTake>
std::vector<int> Sorted(int count, Qt::SortOrder order, TTake take) {
  std::vector<std::pair<TValue, int>> rows(static_cast<std::size_t>(count));
  for (int row = 1; row <= count; ++row) rows[static_cast<std::size_t>(row - 1)] = {take(row), row};
  SortRows(rows, order);
  std::vector<int> out(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) out[i] = rows[i].second;
  return out;
}

}  // namespace

void TRegistryModel::Order() {
  order_.clear();
  at_.clear();
  if (sortColumn_ < 0) return;
  // Each key once, sorted beside its row: the keys of a text column as text, the others as
  // numbers (the same keys as KeyOf's, which places single rows later).
  if (sortColumn_ == colNick || sortColumn_ == colIp) {
    order_ = Sorted<std::string>(shown_, sortOrder_, [&](int row) {
      return std::move(KeyOf(registry_, row, sortColumn_).text);
    });
  } else {
    order_ = Sorted<std::pair<bool, std::int64_t>>(shown_, sortOrder_, [&](int row) {
      const TKey key = KeyOf(registry_, row, sortColumn_);
      return std::pair{key.isNumber, key.number};
    });
  }
  at_.resize(static_cast<std::size_t>(shown_) + 1);
  for (std::size_t i = 0; i < order_.size(); ++i)
    at_[static_cast<std::size_t>(order_[i])] = static_cast<int>(i);
}

void TRegistryModel::Move(int row) {
  const int from = at_[static_cast<std::size_t>(row)];
  // Its place among the other rows, which are in order.
  int lo = 0, hi = static_cast<int>(order_.size()) - 1;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (Before(order_[static_cast<std::size_t>(mid < from ? mid : mid + 1)], row))
      lo = mid + 1;
    else
      hi = mid;
  }
  const int to = lo;
  if (to == from) return;
  beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
  order_.erase(order_.begin() + from);
  order_.insert(order_.begin() + to, row);
  for (int i = std::min(from, to); i <= std::max(from, to); ++i)
    at_[static_cast<std::size_t>(order_[static_cast<std::size_t>(i)])] = i;
  endMoveRows();
}

void TRegistryModel::Insert(int row) {
  const auto place = std::partition_point(order_.begin(), order_.end(),
                                          [&](int other) { return Before(other, row); });
  const int to = static_cast<int>(place - order_.begin());
  beginInsertRows({}, to, to);
  order_.insert(place, row);
  at_.resize(static_cast<std::size_t>(row) + 1);
  shown_ = row;
  for (std::size_t i = static_cast<std::size_t>(to); i < order_.size(); ++i)
    at_[static_cast<std::size_t>(order_[i])] = static_cast<int>(i);
  endInsertRows();
}

void TRegistryModel::CellChanged(int row, int col) {
  changed_.emplace_back(row, col);
  FlushSoon();
}

void TRegistryModel::RowAppended(int row) {
  appended_ = std::max(appended_, row);
  FlushSoon();
}

void TRegistryModel::FlushSoon() {
  if (flushQueued_) return;
  flushQueued_ = true;
  QMetaObject::invokeMethod(this, &TRegistryModel::Flush, Qt::QueuedConnection);
}

void TRegistryModel::Flush() {
  flushQueued_ = false;
  // The rows the view knows first, in order again; then the new ones find their places among
  // them, with their cells as they are now.
  const std::vector<std::pair<int, int>> changed = std::move(changed_);
  changed_.clear();
  std::vector<int> moved;
  for (const auto& [row, col] : changed)
    if (col == sortColumn_ && row >= 1 && row <= shown_ &&
        std::find(moved.begin(), moved.end(), row) == moved.end())
      moved.push_back(row);
  if (moved.size() == 1)
    Move(moved[0]);
  else if (moved.size() > 1)
    Replace(moved);
  for (const auto& [row, col] : changed) ShowCellChanged(row, col);
  const int appended = std::exchange(appended_, 0);
  if (appended > shown_) ShowRowsUpTo(appended);
}

void TRegistryModel::Replace(const std::vector<int>& rows) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<int> kept;
  for (const QModelIndex& i : before) kept.push_back(RegistryRow(i.row()));
  std::vector<char> moving(static_cast<std::size_t>(shown_) + 1, 0);
  for (int row : rows) moving[static_cast<std::size_t>(row)] = 1;
  std::erase_if(order_, [&](int row) { return moving[static_cast<std::size_t>(row)] != 0; });
  for (int row : rows)
    order_.insert(std::partition_point(order_.begin(), order_.end(),
                                       [&](int other) { return Before(other, row); }),
                  row);
  for (std::size_t i = 0; i < order_.size(); ++i)
    at_[static_cast<std::size_t>(order_[i])] = static_cast<int>(i);
  QModelIndexList after;
  for (std::size_t k = 0; k < kept.size(); ++k)
    after.push_back(
        index(at_[static_cast<std::size_t>(kept[k])], before[static_cast<qsizetype>(k)].column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TRegistryModel::ShowCellChanged(int row, int col) {
  if (row == 0) {
    emit headerDataChanged(Qt::Horizontal, col, col);
  } else if (row <= shown_) {
    const QModelIndex at =
        index(sortColumn_ < 0 ? row - 1 : at_[static_cast<std::size_t>(row)], col);
    emit dataChanged(at, at, {Qt::DisplayRole});
  }
}

// The view learns of the new rows only now, with rowCount following.
void TRegistryModel::ShowRowsUpTo(int row) {
  if (sortColumn_ >= 0) {
    while (shown_ < row) Insert(shown_ + 1);
    return;
  }
  beginInsertRows({}, shown_, row - 1);
  shown_ = row;
  endInsertRows();
}

void TRegistryModel::Reset() {
  changed_.clear();
  appended_ = 0;
  beginResetModel();
  shown_ = registry_.RowCount() - 1;
  Order();
  endResetModel();
}

void TRegistryModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= TRegistry::kColumns) column = -1;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // What the view holds on to (the selection, the current cell) stays on its player.
  const QModelIndexList before = persistentIndexList();
  std::vector<int> rows;
  for (const QModelIndex& i : before) rows.push_back(RegistryRow(i.row()));
  sortColumn_ = column;
  sortOrder_ = order;
  Order();
  QModelIndexList after;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const int row = rows[k];
    after.push_back(index(sortColumn_ < 0 ? row - 1 : at_[static_cast<std::size_t>(row)],
                          before[static_cast<qsizetype>(k)].column()));
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TRegistryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_;
}

int TRegistryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : TRegistry::kColumns;
}

QVariant TRegistryModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= shown_) return {};
  // Neither a password nor its hash is anybody's business on the operator's screen.
  if (index.column() == colSenha) return QStringLiteral("******");
  return Shown(registry_.Cell(index.column(), RegistryRow(index.row())));
}

QVariant TRegistryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
      section >= TRegistry::kColumns)
    return {};
  return Shown(registry_.Cell(section, 0));
}

Qt::ItemFlags TRegistryModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace kv
