#pragma once
// The Cad view's model: shows a TRegistry, told of its changes by whoever watches it for the
// window. Registry row 0 is the header; rows 1.. are the players. Read-only.
//
// The view's rows are the registry's in its order until the operator clicks a column's header
// (sort()); then they follow that column: numbers (Pontos, Px, Py, Mc, Jg) as numbers, a cell that
// is no number before every number, nicknames and addresses as text in any letter case, equal
// cells in the registry's order. The order follows the cells as they change and places new rows.
// It is the model's own (keys worked out once per click, a row moved on its own change), not a
// sorting proxy's: the grid of a million rows orders in a fraction of a second.
//
// A change is only noted where it happens (a tick, a datagram's handler): the view hears of it on
// the next turn of the event loop, after the tick, so that the grid never holds up a tick.
#include <QAbstractTableModel>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "server/registry/Registry.h"

namespace kv {

class TRegistryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TRegistryModel(const TRegistry& registry, QObject* parent = nullptr);

  // What changed in the registry: noted, and shown on the next turn of the event loop.
  void CellChanged(int row, int col);
  void RowAppended(int row);  // the registry has already grown
  // The registry anew (loaded): shown at once, and what was noted before is dropped.
  void Reset();
  // Shows what was noted, now.
  void Flush();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // column -1: the registry's order again.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // The registry row (1..) that the view's row (0..) shows.
  int RegistryRow(int viewRow) const;
  int SortColumn() const { return sortColumn_; }

  // The most characters of a cell the view shows; a longer cell ends in "…" at that length.
  static constexpr std::size_t kMaxShown = 64;
  static QString Shown(std::string_view cell);

 private:
  // Whether registry row a comes before b in the order asked for (never both ways).
  bool Before(int a, int b) const;
  // order_ and at_ for every row shown, from scratch.
  void Order();
  // Sorted: moves registry row, whose cell of the sorted column changed, to its place.
  void Move(int row);
  // Sorted: puts new registry row into the view at its place.
  void Insert(int row);
  // Sorted: puts rows, whose cells of the sorted column changed, at their places at once.
  void Replace(const std::vector<int>& rows);
  void ShowCellChanged(int row, int col);
  void ShowRowsUpTo(int row);
  void FlushSoon();

  const TRegistry& registry_;
  int shown_ = 0;  // player rows the view knows of
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  // Sorted only: view row -> registry row, and registry row -> view row (at_[0] unused).
  std::vector<int> order_, at_;
  // Noted and not shown yet: changed cells (row, column) and the registry's last row.
  std::vector<std::pair<int, int>> changed_;
  int appended_ = 0;
  bool flushQueued_ = false;
};

}  // namespace kv
