#include "server/host/ServerHost.h"

#include <utility>

#include "protocol/text/Cp1252.h"
#include "protocol/wire/Clock.h"
#include "protocol/wire/Wire.h"
#include "server/host/ReceiveBuffer.h"
#include "server/log/EventLog.h"

namespace kv::srv {

namespace {
// The ticks of a second (Timer1's 40 ms), after which the console's error budget starts anew.
constexpr int kTicksPerSecond = 25;

TServerSetup WithWorkers(TServerSetup setup, TWorker& checker, TWorker& saver, TWorker& journal,
                         TWorker& recorder) {
  setup.checker = &checker;
  setup.saver = &saver;
  setup.journal = &journal;
  setup.recorder = &recorder;
  return setup;
}
}  // namespace

TServerHost::TServerHost(TServerSetup setup)
    : server_(port_, WithWorkers(std::move(setup), checker_, saver_, journal_, recorder_)) {
  Connect();
}

TServerHost::TServerHost(TRooms& rooms) : server_(port_, rooms) {
  Connect();
}

void TServerHost::Connect() {
  UDP1.LocalPort = kServerPort;
  UDP1.RemotePort = kClientPort;
  UDP1.OnDataReceived = [this](std::string_view bytes, const std::string& fromIp, int) {
    UDP1DataReceived(bytes, fromIp);
  };
  UDP1.OnOversize = [this](const std::string& fromIp) { server_.OversizeDropped(fromIp); };
  // A burst waits for the next turn of the event loop instead of holding back a tick.
  UDP1.MaxPerWakeup = 64;

  Timer1.setTimerType(Qt::PreciseTimer);
  Timer1.setInterval(40);
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer2.setInterval(60000);
  connect(&Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
}

TServerHost::~TServerHost() {
  FormDestroy();
}

bool TServerHost::Bind() {
  if (!UDP1.Bind()) return false;
  const std::string note = ReceiveBufferNote(UDP1.SetReceiveBuffer(kReceiveBufferWanted));
  if (!note.empty()) log_.Line(note);
  return true;
}

void TServerHost::FormCreate() {
  if (created_) return;
  created_ = true;
  server_.FormCreate();
  Timer1.start();
  Timer2.start();
}

void TServerHost::FormDestroy() {
  if (!created_ || destroyed_) return;
  destroyed_ = true;
  Timer1.stop();
  Timer2.stop();
  UDP1.OnDataReceived = nullptr;  // nothing may change the registry after it is written
  server_.FormDestroy();
}

void TServerHost::UDP1DataReceived(std::string_view bytes, const std::string& fromIp) {
  server_.UDP1DataReceived(bytes, fromIp);
}

void TServerHost::Timer1Timer() {
  server_.Timer1Timer();
  if (++ticksSinceSecond_ >= kTicksPerSecond) {
    ticksSinceSecond_ = 0;
    log_.Tick(SteadyMs());
  }
}

void TServerHost::Timer2Timer() {
  server_.Timer2Timer();
}

void TServerHost::ReportError(const std::string& text) {
  // Stamped as every other line of the console, so that an error can be placed among them.
  log_.Error(TEventLog::Stamp(WallMs()) + " srvKV: " + FromCp1252(text).toLocal8Bit().toStdString(),
             SteadyMs());
  if (observer_) observer_->ErrorReported(text);
}

}  // namespace kv::srv
