#pragma once
// The server's host: the game (TServer) on a Qt event loop, with or without a screen. It owns
// the components that drive the game and play their parts under their own names: the datagram
// component UDP1 on port 9770, Timer1 (the 40 ms tick) and Timer2 (the minute's liveness ping),
// start and close (FormCreate, FormDestroy); and what keeps slow work off the tick's thread (the
// workers and the console). A window, when there is one, watches it (TServerObserver) and never
// drives it.
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/transport/Udp.h"
#include "server/Server.h"
#include "server/host/LogSink.h"
#include "server/host/QtMessages.h"
#include "server/host/ThreadWorker.h"
#include "server/host/UdpPort.h"

namespace kv::srv {

// What a watcher of the host hears, on the host's thread.
class TServerObserver {
 public:
  virtual ~TServerObserver() = default;
  // A handler's error, cp1252 text on one line (already on the console).
  virtual void ErrorReported(const std::string& text) = 0;
};

class TServerHost : public QObject {
 public:
  // The game in setup's folder; the host gives it its workers.
  explicit TServerHost(TServerSetup setup);
  // The game over rooms built elsewhere, which outlive the host (a test's scene).
  explicit TServerHost(TRooms& rooms);
  ~TServerHost() override;
  TServerHost(const TServerHost&) = delete;
  TServerHost& operator=(const TServerHost&) = delete;

  // Takes port 9770; false (with BindError()) when another program holds it.
  bool Bind();
  std::string BindError() const { return UDP1.ErrorText(); }
  // Start-up of the game, then the timers run.
  void FormCreate();
  // Shutdown of the game, once: the timers stop and datagrams are no longer handled.
  void FormDestroy();
  bool Closed() const { return destroyed_; }

  // The components' events.
  void UDP1DataReceived(std::string_view bytes, const std::string& fromIp);
  void Timer1Timer();
  void Timer2Timer();

  // The game, for whoever drives its events in the components' place and for the window, which
  // shows its rooms read-only.
  TServer& Server() { return server_; }
  // The console.
  TLogSink& Log() { return log_; }
  // The one watcher, or none (null).
  void Watch(TServerObserver* observer) { observer_ = observer; }

 private:
  void Connect();
  void ReportError(const std::string& text);

  // The console: written from a thread of its own, never from the tick's; Qt's messages too.
  TLogSink log_;
  TQtMessageRoute qtMessages_{log_};
  // Password checks and saves yield to the tick's thread: a hash is 40 ms of CPU and the save of
  // a million rows a quarter of a second, and a tick must wait for neither. Shutdown waits for a
  // save in flight; no tick runs by then. An answer that comes back after the server is gone
  // finds its room's token expired and does nothing.
  TThreadWorker checker_{10};
  TThreadWorker saver_{10};
  // A registration's line is flushed to the disk (milliseconds) before its answer, off the
  // tick's thread too.
  TThreadWorker journal_;
  // The replays: each block of 5 s compressed and written (milliseconds), never on the tick's
  // thread.
  TThreadWorker recorder_{10};

 public:
  TUdp UDP1;
  QTimer Timer1;
  QTimer Timer2;

 private:
  TServerObserver* observer_ = nullptr;
  // Reports from the start on: the game may report while it is built (a file that did not read).
  TUdpPort port_{UDP1, [this](const std::string& text) { ReportError(text); },
                 [this](const std::string& line) { log_.Line(line); }};
  TServer server_;
  int ticksSinceSecond_ = 0;
  bool created_ = false;
  bool destroyed_ = false;
};

}  // namespace kv::srv
