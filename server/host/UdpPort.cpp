/*
 * Passes the game's sends to the datagram component and counts them; e.g. a fan-out to 3 hosts of
 * 2 messages adds 6. Reports go to the owner's callbacks, or to TServerPort::Note when a callback
 * is unset.
 */
#include "server/host/UdpPort.h"

namespace kv::srv {

void TUdpPort::SendDatagram(const std::string& host, std::string_view bytes) {
  udp_.SendTo(host, bytes);
  ++sent_;
}

void TUdpPort::SendToEach(const std::vector<std::string_view>& hosts,
                          const std::vector<std::string>& messages) {
  udp_.SendEach(hosts, messages);
  sent_ += hosts.size() * messages.size();
}

void TUdpPort::ReportError(const std::string& text) {
  if (onError_)
    onError_(text);
  else
    TServerPort::Note(text);
}

void TUdpPort::Note(const std::string& line) {
  if (onNote_)
    onNote_(line);
  else
    TServerPort::Note(line);
}

}  // namespace kv::srv
