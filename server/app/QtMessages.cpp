/*
 * Sends Qt's log messages to standard error as stamped single lines: WriteQtMessagesToStderr
 * installs ToStderr as Qt's handler, and ToStderr formats each message with QtMessageLine at the
 * wall-clock time, dropping the ones it filters out.
 */
#include "server/app/QtMessages.h"

#include <cstdio>

#include "server/base/Clock.h"
#include "server/log/EventLog.h"

namespace kv::srv {

namespace {

void ToStderr(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (const std::optional<std::string> line = QtMessageLine(text, WallMs())) {
    std::fprintf(stderr, "%s\n", line->c_str());
    // Flushed after each line, so none is held in a buffer.
    std::fflush(stderr);
  }
}

}  // namespace

std::optional<std::string> QtMessageLine(const QString& text, std::int64_t epochMs) {
  // A substring match, so any message that mentions either word is dropped.
  if (text.contains(QLatin1String("XDG_RUNTIME_DIR")) ||
      text.contains(QLatin1String("propagateSizeHints")))
    return std::nullopt;
  std::string line = TEventLog::Stamp(epochMs) + " srvKV: Qt: " + text.toStdString();
  // Embedded line breaks become spaces, so each message stays one console line.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

void WriteQtMessagesToStderr() {
  qInstallMessageHandler(ToStderr);
}

}  // namespace kv::srv
