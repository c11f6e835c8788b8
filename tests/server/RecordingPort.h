#pragma once
// The server tests' port: it records every datagram that would have left, in order, and every
// error and console line.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "server/ServerPort.h"

namespace kv::test {

struct TSent {
  std::string host, bytes;
  bool operator==(const TSent&) const = default;
};

inline void PrintTo(const TSent& s, std::ostream* os) {
  *os << s.host << " <- \"" << s.bytes << '"';
}

class TRecordingPort : public TServerPort {
 public:
  void SendDatagram(const std::string& host, std::string_view bytes) override {
    sent.push_back({host, std::string(bytes)});
  }
  void ReportError(const std::string& text) override { errors.push_back(text); }
  void Note(const std::string& line) override { notes.push_back(line); }

  // The messages that went to host, in order.
  std::vector<std::string> To(const std::string& host) const {
    std::vector<std::string> out;
    for (const TSent& s : sent)
      if (s.host == host) out.push_back(s.bytes);
    return out;
  }

  std::vector<TSent> sent;
  std::vector<std::string> errors;
  std::vector<std::string> notes;
};

}  // namespace kv::test
