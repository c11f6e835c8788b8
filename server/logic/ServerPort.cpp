#include "ServerPort.h"

#include <cstdio>

namespace kv {

void TServerPort::Note(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

void ReportFailure(TServerPort& port, std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  port.ReportError(line);
}

}  // namespace kv
