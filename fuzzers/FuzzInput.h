#pragma once
// The byte layout of a fuzz input for the server and client targets: a run of events.
//
//   op (1 byte)   op % 8 == 1: tick of Timer1     op % 8 == 2: tick of Timer2
//                 op % 8 == 3: other event (the target says which, from op / 8)
//                 otherwise:   bytes: a datagram from sender (op / 8) % 4, or, from op 128 on,
//                              a file's content where the target has one to offer; then
//   length (2 bytes, little endian, at most 2048; cut to what is left) and the bytes
//
// Most bytes decode to a datagram, so mutations mostly change what is sent.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/wire/Wire.h"

namespace kv::fuzz {

enum TEventKind { evDatagram, evTimer1, evTimer2, evOther, evFile };

struct TEvent {
  TEventKind kind = evDatagram;
  int arg = 0;  // sender 0..3 for a datagram; op / 8 for evOther
  std::string_view bytes;
};

class TEventReader {
 public:
  TEventReader(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  bool Next(TEvent& ev) {
    if (rest_.empty()) return false;
    const auto op = static_cast<std::uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    ev = TEvent{};
    switch (op % 8) {
      case 1:
        ev.kind = evTimer1;
        return true;
      case 2:
        ev.kind = evTimer2;
        return true;
      case 3:
        ev.kind = evOther;
        ev.arg = op / 8;
        return true;
      default:
        break;
    }
    ev.kind = op >= 128 ? evFile : evDatagram;
    ev.arg = (op / 8) % 4;
    std::size_t len = 0;
    if (rest_.size() >= 2) {
      len = static_cast<std::uint8_t>(rest_[0]) | (static_cast<std::uint8_t>(rest_[1]) << 8);
      rest_.remove_prefix(2);
    } else {
      rest_ = {};
    }
    len = std::min({len, kMaxDatagram, rest_.size()});
    ev.bytes = rest_.substr(0, len);
    rest_.remove_prefix(len);
    return true;
  }

 private:
  std::string_view rest_;
};

// A fresh folder for the program's files, ending with '/'. In memory where the machine offers
// it: the server saves its registry on every registration, and a disk would set the pace.
inline std::string MakeTempDir(const std::string& name) {
  for (const char* base : {"/dev/shm", "/tmp"}) {
    std::string templ = std::string(base) + "/" + name + "-XXXXXX";
    if (mkdtemp(templ.data()) != nullptr) return templ + "/";
  }
  std::fprintf(stderr, "%s: no temporary folder\n", name.c_str());
  std::abort();
}

// The writing side, for the seed corpora.
inline void PutDatagram(std::string& out, int sender, std::string_view bytes) {
  out.push_back(static_cast<char>(sender * 8));
  out.push_back(static_cast<char>(bytes.size() & 0xFF));
  out.push_back(static_cast<char>(bytes.size() >> 8));
  out.append(bytes);
}
inline void PutTimer1(std::string& out) {
  out.push_back(1);
}
inline void PutTimer2(std::string& out) {
  out.push_back(2);
}
inline void PutOther(std::string& out, int arg) {
  out.push_back(static_cast<char>(3 + 8 * arg));
}
inline void PutFile(std::string& out, std::string_view bytes) {
  PutDatagram(out, 16, bytes);
}

}  // namespace kv::fuzz
