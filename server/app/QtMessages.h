#pragma once
// Qt's own messages on the server's console, stamped like every other line:
//
//   2026-12-13 20:00:00 srvKV: Qt: <message>
//
// except the harmless ones that every headless start would print (no XDG_RUNTIME_DIR under a
// service manager, the offscreen platform's window-manager hints), which are left out.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace kv::srv {

// The console line of a Qt message at epochMs, or nothing for a harmless one.
std::optional<std::string> QtMessageLine(const QString& text, std::int64_t epochMs);

// Until the window takes them over, Qt's messages are written straight to standard error.
void WriteQtMessagesToStderr();

}  // namespace kv::srv
