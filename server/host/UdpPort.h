#pragma once
// The server's port onto the network: what the game sends goes out of one datagram component
// (TUdp) at the client port, a tick's fan-out in batches. Its reports go wherever the owner says
// (the host: the console and the window).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/transport/Udp.h"
#include "server/ServerPort.h"

namespace kv::srv {

class TUdpPort : public TServerPort {
 public:
  using TReport = std::function<void(const std::string&)>;
  // onError, onNote: where ReportError and Note go (unset: standard error).
  explicit TUdpPort(TUdp& udp, TReport onError = {}, TReport onNote = {})
      : udp_(udp), onError_(std::move(onError)), onNote_(std::move(onNote)) {}

  void SendDatagram(const std::string& host, std::string_view bytes) override;
  void SendToEach(const std::vector<std::string_view>& hosts,
                  const std::vector<std::string>& messages) override;
  void ReportError(const std::string& text) override;
  void Note(const std::string& line) override;

  // Datagrams handed to the component so far.
  std::uint64_t Sent() const { return sent_; }

 private:
  TUdp& udp_;
  const TReport onError_, onNote_;
  std::uint64_t sent_ = 0;
};

}  // namespace kv::srv
