#pragma once
// Where the rooms send: one player's address, or every online row of the registry.
#include <string>
#include <string_view>
#include <vector>

#include "Registry.h"
#include "ServerPort.h"

namespace kv {

class TOutbox {
 public:
  TOutbox(TServerPort& port, const TRegistry& cad) : port_(port), cad_(cad) {}
  // False (nothing sent) when address is empty: a row that left has no address.
  bool SendToIp(std::string_view address, std::string_view message) {
    if (address.empty()) return false;
    port_.SendDatagram(std::string(address), message);
    return true;
  }
  void SendToOnline(std::string_view message) {
    for (int row : cad_.OnlineRows()) SendToIp(cad_.Ip(row), message);
  }
  // The tick's messages, each to every online row that has an address, in one hand-over.
  void SendAllToOnline(const std::vector<std::string>& messages) {
    hosts_.clear();
    for (int row : cad_.OnlineRows())
      if (const std::string_view ip = cad_.Ip(row); !ip.empty()) hosts_.push_back(ip);
    if (!hosts_.empty() && !messages.empty()) port_.SendToEach(hosts_, messages);
  }

 private:
  TServerPort& port_;
  const TRegistry& cad_;
  std::vector<std::string_view> hosts_;  // reused from tick to tick
};

}  // namespace kv
