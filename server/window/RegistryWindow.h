#pragma once
// The srvKV window: the Cad view of the registry, who is here, and the latest error. It watches a
// running host (TServerHost, which owns UDP1, Timer1 and Timer2 and runs the game) and never
// drives it; the grid and the counts are brought up to date after a tick, never inside one.
#include <QLabel>
#include <QMenu>
#include <QRect>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <array>

#include "server/host/ServerHost.h"
#include "server/window/RegistryModel.h"

namespace kv::srv {

// Where the window stands and how large its grid draws on a screen: as designed (602 x 400 at
// 192, 107, Arial of 11 pixels, rows of 16) up to 1024 x 768, and above it every length scaled as
// the client's window is (ScaleQuartersFor: 1.25 on 1920 x 1080, 1.75 on 2560 x 1440, ...).
struct TRegistryLayout {
  int quarters = 4;
  QRect geometry;  // the window's client area on the screen
  int fontPixels = 11;
  int rowHeight = 16;  // the grid's rows and its header
  std::array<int, TRegistry::kColumns> columns{};
  int margin = 2, marginV = 1;  // of the counts' line
};
TRegistryLayout RegistryLayout(int screenW, int screenH);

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

  // Sizes the window, its font, grid and columns for a screen of this size (RegistryLayout); the
  // window does so for its own screen when it is made.
  void FitScreen(QSize screen);
  const TRegistryLayout& Layout() const { return layout_; }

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
  TRegistryLayout layout_;
  QLabel* status_ = nullptr;
  QLabel* counts_ = nullptr;
  // The counts, refreshed once a second.
  QTimer countsTimer_;
  QString latestError_;
};

}  // namespace kv::srv
