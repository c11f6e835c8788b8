#pragma once
// The srvKV window: the Cad view of the registry, who is here, and the latest error. It watches a
// running host (TServerHost, which owns UDP1, Timer1 and Timer2 and runs the game) and never
// drives it; the grid and the counts are brought up to date after a tick, never inside one.
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include "server/host/ServerHost.h"
#include "server/window/RegistryModel.h"

namespace kv::srv {

class TForm1 : public QWidget, private TServerObserver {
  Q_OBJECT
 public:
  // Watches host, which outlives the window.
  explicit TForm1(TServerHost& host, QWidget* parent = nullptr);
  ~TForm1() override;

  TServerHost& Host() { return host_; }
  // The conductor, whose rooms the window shows read-only.
  TServer& Server() { return host_.Server(); }
  // The context menu of a player's row (0 the registry's first player, wherever the grid's order
  // shows it): kick or ban (for good) that player, as srvKV ctl does; the answer shows above the
  // status line. The caller owns it.
  QMenu* RowMenu(int row);

  QTableView* Cad = nullptr;

 protected:
  // Closing the window closes the server (its files are written).
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Build();
  void ErrorReported(const std::string& text) override;
  void ShowStatus();
  void ShowCounts();

  TServerHost& host_;
  TRegistryModel model_;
  QLabel* status_ = nullptr;
  QLabel* counts_ = nullptr;
  // The counts, refreshed once a second.
  QTimer countsTimer_;
  QString latestError_;
};

}  // namespace kv::srv
