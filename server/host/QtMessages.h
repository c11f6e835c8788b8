#pragma once
// Qt's own messages on the server's console, stamped like every other line:
//
//   2026-12-13 20:00:00 srvKV: Qt: <message>
//
// except the harmless ones that every headless start would print (no XDG_RUNTIME_DIR under a
// service manager, the offscreen platform's window-manager hints), which are left out.
#include <QString>
#include <QtMessageHandler>
#include <cstdint>
#include <optional>
#include <string>

#include "server/host/LogSink.h"

namespace kv::srv {

// The console line of a Qt message at epochMs, or nothing for a harmless one.
std::optional<std::string> QtMessageLine(const QString& text, std::int64_t epochMs);

// Until a host takes them over, Qt's messages are written straight to standard error.
void WriteQtMessagesToStderr();

// While it lives, Qt's messages go through sink, never written on the tick's thread; then they go
// back to whoever had them before. Qt keeps one handler per process: with several routes alive,
// the latest one's sink has them. Made and ended on the main thread.
class TQtMessageRoute {
 public:
  explicit TQtMessageRoute(TLogSink& sink);
  ~TQtMessageRoute();
  TQtMessageRoute(const TQtMessageRoute&) = delete;
  TQtMessageRoute& operator=(const TQtMessageRoute&) = delete;

 private:
  TLogSink& sink_;
};

}  // namespace kv::srv
