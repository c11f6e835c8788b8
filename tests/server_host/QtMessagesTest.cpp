// Qt's own messages on srvKV's console: stamped like every other line, on one line, and the
// harmless ones of a server without a desktop not at all.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/host/QtMessages.h"
#include "server/log/EventLog.h"

namespace kv::srv {
namespace {

TEST(QtMessages, StampedOnOneLineOrNotAtAll) {
  const std::int64_t ms = 1'800'000'000'123;
  const std::string stamp = TEventLog::Stamp(ms);
  const struct {
    const char* text;
    std::optional<std::string> line;
  } cases[] = {
      {"QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'", std::nullopt},
      {"This plugin does not support propagateSizeHints()", std::nullopt},
      {"QSocketNotifier: Invalid socket 12",
       stamp + " srvKV: Qt: QSocketNotifier: Invalid socket 12"},
      {"first\nsecond\r\n", stamp + " srvKV: Qt: first second  "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QtMessageLine(QString::fromUtf8(c.text), ms), c.line) << c.text;
}

}  // namespace
}  // namespace kv::srv
