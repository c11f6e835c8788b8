#pragma once
// The srvKV window: the Cad view of the registry, the latest error, and the components that
// drive the server logic (UDP1, Timer1, Timer2). The logic itself is TServer.
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "protocol/transport/Udp.h"
#include "server/Server.h"
#include "server/base/Worker.h"
#include "server/log/LogSink.h"
#include "server/window/RegistryModel.h"

namespace kv::srv {

class TForm1 : public QWidget, private TServerPort {
  Q_OBJECT
 public:
  // ownAddress: the answer to a discovery (LocalAddress()); bots: the computer-driven tanks;
  // maxOnline: players online at once (srvKV --max-online N); matchHits: the hits that win a
  // round (srvKV --match N), 0 for endless play; name: the answer to a probe (srvKV --name
  // TEXT, cp1252), empty for the host name.
  TForm1(std::string exeDir, std::uint32_t seed, std::string ownAddress, TBotOptions bots = {},
         std::size_t maxOnline = 512, int matchHits = 0, std::string name = {},
         QWidget* parent = nullptr);
  // A window over rooms built elsewhere, which outlive it (a test's scene).
  explicit TForm1(TRooms& rooms, QWidget* parent = nullptr);
  ~TForm1() override;

  // Takes port 9770; false (with BindError()) when another program holds it.
  bool Bind();
  std::string BindError() const { return UDP1.ErrorText(); }
  // Start-up of the logic, then the timers run.
  void FormCreate();
  // Shutdown of the logic, once: the timers stop and datagrams are no longer handled.
  void FormDestroy();

  // The conductor, for whoever drives its events in the window's place; its rooms show
  // themselves read-only.
  TServer& Server() { return server_; }
  // The context menu of a player's row (0 the registry's first player, wherever the grid's order
  // shows it): kick or ban (for good) that player, as srvKV ctl does; the answer shows above the
  // status line. The caller owns it.
  QMenu* RowMenu(int row);

  TUdp UDP1;
  QTimer Timer1;
  QTimer Timer2;
  QTableView* Cad = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Build();
  void SendDatagram(const std::string& host, std::string_view bytes) override;
  void SendToEach(const std::vector<std::string_view>& hosts,
                  const std::vector<std::string>& messages) override;
  void ReportError(const std::string& text) override;
  void Note(const std::string& line) override;
  void ShowStatus();
  void ShowCounts();

  // The console: written from a thread of its own, never from the tick's.
  TLogSink log_;
  // Password checks and saves yield to the tick's thread: a hash is 40 ms of CPU and the save of
  // a million rows a quarter of a second, and a tick must wait for neither. Shutdown waits for a
  // save in flight; no tick runs by then. An answer that comes back after the server is gone
  // finds its room's token expired and does nothing.
  TThreadWorker checker_{10};
  TThreadWorker saver_{10};
  // A registration's line is flushed to the disk (milliseconds) before its answer, off the
  // tick's thread too.
  TThreadWorker journal_;
  TServer server_;
  TRegistryModel model_;
  QLabel* status_ = nullptr;
  QLabel* counts_ = nullptr;
  QString latestError_;
  int ticksSinceStatus_ = 0;
  bool created_ = false;
  bool destroyed_ = false;
};

}  // namespace kv::srv
