#pragma once
// Everything the server's logic hands to the world leaves through this port: the host sends
// the datagrams (TUdpPort) and writes the reports, which a window may show; tests record them.
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class TServerPort {
 public:
  virtual ~TServerPort() = default;
  // One datagram to host at the client port.
  virtual void SendDatagram(const std::string& host, std::string_view bytes) = 0;
  // Every message to every host, each its own datagram; each host receives them in the order
  // given. Here message by message through SendDatagram; the host's port sends in batches.
  virtual void SendToEach(const std::vector<std::string_view>& hosts,
                          const std::vector<std::string>& messages);
  // One handler's error: reported, never blocking; the server goes on.
  virtual void ReportError(const std::string& text) = 0;
  // A line for the operator's log, not an error (stderr unless a port says otherwise).
  virtual void Note(const std::string& line);
};

// text as one line: bytes quoted from a datagram never break a report in two.
void ReportFailure(TServerPort& port, std::string_view text);

}  // namespace kv
