#include "RegistryModel.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "Cp1252.h"

namespace kv {

QString TRegistryModel::Shown(std::string_view cell) {
  // A cell of any length loads, but the view lays out at most this much of it: the text layout
  // of a line of millions of characters would bring the window down.
  if (cell.size() <= kMaxShown) return FromCp1252(cell);
  return FromCp1252(cell.substr(0, kMaxShown - 1)) + QChar(0x2026);
}

TRegistryModel::TRegistryModel(const TRegistry& registry, QObject* parent)
    : QAbstractTableModel(parent), registry_(registry), shown_(registry.RowCount() - 1) {}

void TRegistryModel::CellChanged(int row, int col) {
  if (row == 0) {
    emit headerDataChanged(Qt::Horizontal, col, col);
  } else if (row <= shown_) {
    const QModelIndex at = index(row - 1, col);
    emit dataChanged(at, at, {Qt::DisplayRole});
  }
}

// The view learns of the new row only now, with rowCount following.
void TRegistryModel::RowAppended(int row) {
  if (row - 1 < shown_) return;
  beginInsertRows({}, shown_, row - 1);
  shown_ = row;
  endInsertRows();
}

void TRegistryModel::Reset() {
  beginResetModel();
  shown_ = registry_.RowCount() - 1;
  endResetModel();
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
  return Shown(registry_.Cell(index.column(), index.row() + 1));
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

namespace {

std::string_view CellOf(const TPlayerView& p, int col) {
  switch (col) {
    case colNick:
      return p.nick;
    case colIp:
      return p.ip;
    case colPontos:
      return p.pontos;
    case colPx:
      return p.px;
    case colPy:
      return p.py;
    case colMc:
      return p.mc;
    default:
      return {};
  }
}

// A whole cell as a number; none for anything else ("", "12a", " 5").
std::optional<std::int64_t> Number(std::string_view cell) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), v);
  if (cell.empty() || ec != std::errc() || end != cell.data() + cell.size()) return std::nullopt;
  return v;
}

}  // namespace

TRegistrySort::TRegistrySort(const TRegistry& registry, TRegistryModel& model, QObject* parent)
    : QSortFilterProxyModel(parent), registry_(registry) {
  setSourceModel(&model);
}

bool TRegistrySort::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const int a = left.row() + 1, b = right.row() + 1;  // registry rows
  switch (const int col = left.column()) {
    case colMarker:
      return registry_.Marker(a) < registry_.Marker(b);
    case colSenha:  // all alike on the screen
      return false;
    case colJg:
      return registry_.Jg(a) < registry_.Jg(b);
    case colPontos:
    case colPx:
    case colPy:
    case colMc: {
      // std::nullopt (no number) orders before every number.
      const std::optional<std::int64_t> x = Number(CellOf(registry_.Player(a), col));
      return x < Number(CellOf(registry_.Player(b), col));
    }
    default: {
      return UpperAscii(CellOf(registry_.Player(a), col)) <
             UpperAscii(CellOf(registry_.Player(b), col));
    }
  }
}

}  // namespace kv
