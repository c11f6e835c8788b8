/*
 * Notes go to standard error, one per line; a fan-out sends every message to every host; reported
 * failures have each control character, newlines included, replaced by a space so they stay one
 * line.
 */
#include "ServerPort.h"

#include <cstdio>

namespace kv {

void TServerPort::Note(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
}

void TServerPort::SendToEach(const std::vector<std::string_view>& hosts,
                             const std::vector<std::string>& messages) {
  std::string host;
  for (const std::string& message : messages)
    for (std::string_view h : hosts) {
      host.assign(h);
      SendDatagram(host, message);
    }
}

void ReportFailure(TServerPort& port, std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  port.ReportError(line);
}

}  // namespace kv
