#include "server/ServerPort.h"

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
  // Control bytes, and the five bytes cp1252 leaves unused (the console would show them as C1
  // controls), become spaces: nothing quoted from a datagram can move the operator's cursor.
  for (char& c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
      c = ' ';
  }
  port.ReportError(line);
}

}  // namespace kv
