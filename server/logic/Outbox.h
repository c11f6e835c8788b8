#pragma once
// Where the rooms send: one player's address, or every online row of the registry.
#include <string>
#include <string_view>

#include "Registry.h"
#include "ServerPort.h"

namespace kv {

class TOutbox {
 public:
  TOutbox(TServerPort& port, const TRegistry& cad) : port_(port), cad_(cad) {}
  // False (nothing sent) when address is empty: a row that left has no address.
  bool SendToIp(const std::string& address, std::string_view message) {
    if (address.empty()) return false;
    port_.SendDatagram(address, message);
    return true;
  }
  void SendToOnline(std::string_view message) {
    for (int row : cad_.OnlineRows()) SendToIp(cad_.Ip(row), message);
  }

 private:
  TServerPort& port_;
  const TRegistry& cad_;
};

}  // namespace kv
