#pragma once
// The server most tests drive: every address they send from has answered a "png:" just before,
// as the client of a player who plays has done before its log-in goes further. Those tests are
// about what comes after; ProofTest turns this off (proveSenders) and makes the round trip.
#include <string>
#include <string_view>

#include "server/Server.h"

namespace kv::test {

class TProvenServer : public TServer {
 public:
  TProvenServer(TServerPort& port, TRooms& rooms) : TServer(port, rooms), rooms_(rooms) {}
  // Hides the server's own: the sender is proven, then the datagram goes in as ever.
  void UDP1DataReceived(std::string_view bytes, const std::string& fromIp) {
    if (proveSenders) rooms_.proof.Prove(fromIp, SteadyMs(rooms_.clockMs));
    TServer::UDP1DataReceived(bytes, fromIp);
  }
  bool proveSenders = true;

 private:
  TRooms& rooms_;
};

}  // namespace kv::test
