/*
 * Turns Qt's messages into stamped console lines, filtered through QtMessageLine, and sends them
 * to standard error or, while any TQtMessageRoute lives, to the newest route's sink. Routes stack
 * in a file-level vector that only constructors and destructors touch, while the installed handler
 * reads just the atomic sink pointer. The first route installs the handler and keeps the one it
 * replaced, and the last route to end puts that one back.
 */
#include "server/host/QtMessages.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "protocol/wire/Clock.h"
#include "server/log/EventLog.h"

namespace kv::srv {

namespace {

void ToStderr(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (const std::optional<std::string> line = QtMessageLine(text, WallMs())) {
    std::fprintf(stderr, "%s\n", line->c_str());
    std::fflush(stderr);
  }
}

// Qt's handler is a plain function without context: the routes alive, the latest last, and the
// sink that the handler reaches (the latest route's), read from any thread that logs.
std::vector<const TQtMessageRoute*> routes;
std::atomic<TLogSink*> routedSink{nullptr};
QtMessageHandler beforeRoutes = nullptr;

void ToSink(QtMsgType, const QMessageLogContext&, const QString& text) {
  TLogSink* sink = routedSink.load();
  if (!sink) return;
  if (const std::optional<std::string> line = QtMessageLine(text, WallMs())) sink->Line(*line);
}

}  // namespace

std::optional<std::string> QtMessageLine(const QString& text, std::int64_t epochMs) {
  if (text.contains(QLatin1String("XDG_RUNTIME_DIR")) ||
      text.contains(QLatin1String("propagateSizeHints")))
    return std::nullopt;
  std::string line = TEventLog::Stamp(epochMs) + " srvKV: Qt: " + text.toStdString();
  // Line breaks inside a message become spaces, so one message stays one console line.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

void WriteQtMessagesToStderr() {
  qInstallMessageHandler(ToStderr);
}

TQtMessageRoute::TQtMessageRoute(TLogSink& sink) : sink_(sink) {
  if (routes.empty()) beforeRoutes = qInstallMessageHandler(ToSink);
  routes.push_back(this);
  routedSink.store(&sink_);
}

TQtMessageRoute::~TQtMessageRoute() {
  // The route is found by identity, so routes may end in any order; ending an older one leaves the
  // newest's sink in place.
  routes.erase(std::find(routes.begin(), routes.end(), this));
  if (!routes.empty()) {
    routedSink.store(&routes.back()->sink_);
    return;
  }
  qInstallMessageHandler(beforeRoutes);
  routedSink.store(nullptr);
}

}  // namespace kv::srv
