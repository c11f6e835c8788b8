#pragma once
// The Cad view's model: shows a TRegistry, told of its changes by whoever watches it for the
// window. Registry row 0 is the header; rows 1.. are the view's rows 0... Read-only.
#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <cstddef>
#include <string_view>

#include "Registry.h"

namespace kv {

class TRegistryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TRegistryModel(const TRegistry& registry, QObject* parent = nullptr);

  // What changed in the registry.
  void CellChanged(int row, int col);
  void RowAppended(int row);  // the registry has already grown
  void Reset();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The most characters of a cell the view shows; a longer cell ends in "…" at that length.
  static constexpr std::size_t kMaxShown = 64;
  static QString Shown(std::string_view cell);

 private:
  const TRegistry& registry_;
  int shown_ = 0;  // player rows the view knows of
};

// The order the operator asks for by a click on a column's header: numbers (Pontos, Px, Py, Mc,
// Jg) as numbers, a cell that is no number before every number; nicknames and addresses as text
// in any letter case; equal cells keep the registry's order. Until the first click it is the
// registry's order. It reads the registry itself, not the text shown.
class TRegistrySort : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  TRegistrySort(const TRegistry& registry, TRegistryModel& model, QObject* parent = nullptr);

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  const TRegistry& registry_;
};

}  // namespace kv
