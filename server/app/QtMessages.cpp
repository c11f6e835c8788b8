#include "QtMessages.h"

#include <chrono>
#include <cstdio>

#include "EventLog.h"

namespace kv::srv {

namespace {

void ToStderr(QtMsgType, const QMessageLogContext&, const QString& text) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  if (const std::optional<std::string> line = QtMessageLine(text, now)) {
    std::fprintf(stderr, "%s\n", line->c_str());
    std::fflush(stderr);
  }
}

}  // namespace

std::optional<std::string> QtMessageLine(const QString& text, std::int64_t epochMs) {
  if (text.contains(QLatin1String("XDG_RUNTIME_DIR")) ||
      text.contains(QLatin1String("propagateSizeHints")))
    return std::nullopt;
  std::string line = TEventLog::Stamp(epochMs) + " srvKV: Qt: " + text.toStdString();
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

void WriteQtMessagesToStderr() {
  qInstallMessageHandler(ToStderr);
}

}  // namespace kv::srv
