#pragma once
// The datagram component of both programs: one bound port, one datagram per send, one
// OnDataReceived call per received datagram with its bytes and sender.
#include <QObject>
#include <QUdpSocket>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kv {

// Dotted IPv4 text ("a.b.c.d", four decimal parts 0 to 255, no leading zeros, nothing around) to
// its address in network byte order, as inet_pton reads it; false for any other text, which
// inet_pton may still read (it stops at a NUL byte).
bool ParseDottedQuad(std::string_view text, std::uint32_t& addr);

class TUdp : public QObject {
  Q_OBJECT
 public:
  explicit TUdp(QObject* parent = nullptr);
  ~TUdp() override;

  int LocalPort = 0;       // bound on every local IPv4 address by Bind()
  int RemotePort = 0;      // destination port of every send
  std::string RemoteHost;  // dotted IPv4 text; empty: sends are skipped

  // At most this many datagrams are handled per wake-up; the rest wait for the next turn of
  // the event loop, so that a burst cannot hold back the timers. 0: no bound.
  int MaxPerWakeup = 0;

  // bytes, FromIP ("%d.%d.%d.%d"), Port
  std::function<void(std::string_view, const std::string&, int)> OnDataReceived;
  // A datagram over kMaxDatagram bytes was dropped whole.
  std::function<void(const std::string& fromIp)> OnOversize;

  // Binds LocalPort on all addresses (or on bindAddress when given). False with ErrorText set
  // when the port cannot be had.
  bool Bind(const std::string& bindAddress = {});
  std::string ErrorText() const;
  int BoundPort() const { return socket_.localPort(); }
  // Asks the bound socket for a receive buffer of bytes (a burst of answers waits there while
  // the loop is busy); returns what the system granted, which the limit net.core.rmem_max may
  // keep lower. -1 when the socket is not bound.
  int SetReceiveBuffer(int bytes);

  // One datagram to RemoteHost:RemotePort; nothing when RemoteHost is empty. Broadcast allowed.
  void Send(std::string_view bytes);
  // The same to another host, leaving RemoteHost as it is.
  void SendTo(const std::string& host, std::string_view bytes);
  // Every message to every host (dotted IPv4 text) at RemotePort, in batches of one system call
  // each: message by message, so that each host receives them in the order given. One message
  // to hundreds of hosts goes out from a second thread too (on another processor); this returns
  // once every batch has been taken, and any later send waits for the last one to be done.
  void SendEach(const std::vector<std::string_view>& hosts,
                const std::vector<std::string>& messages);
  // Datagrams the system refused to send (a full send buffer that did not drain in time, or a
  // destination it rejects).
  std::uint64_t SendFailures() const;

 private:
  struct TBatch;
  class TSharedFanOut;
  void Drain();
  // The host's address in network byte order; false when the text is no IPv4 address. Dotted
  // text is read on the spot; other text is read once and remembered.
  bool Address(std::string_view host, std::uint32_t& addr);
  int Descriptor() const { return static_cast<int>(socket_.socketDescriptor()); }
  QUdpSocket socket_;
  QByteArray buffer_;
  struct TAddr {
    std::uint32_t addr = 0;
    bool ok = false;
  };
  struct THash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::unordered_map<std::string, TAddr, THash, std::equal_to<>> addresses_;
  std::unique_ptr<TBatch> batch_;
  std::unique_ptr<TSharedFanOut> shared_;  // declared after socket_: stops before it closes
  std::uint64_t sendFailures_ = 0;
};

}  // namespace kv
