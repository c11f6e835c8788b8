#pragma once
// The datagram component of both programs: one bound port, one datagram per send, one
// OnDataReceived call per received datagram with its bytes and sender.
#include <QObject>
#include <QUdpSocket>
#include <functional>
#include <string>
#include <string_view>

namespace kv {

class TUdp : public QObject {
  Q_OBJECT
 public:
  explicit TUdp(QObject* parent = nullptr);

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

  // One datagram to RemoteHost:RemotePort; nothing when RemoteHost is empty. Broadcast allowed.
  void Send(std::string_view bytes);
  // The same to another host, leaving RemoteHost as it is.
  void SendTo(const std::string& host, std::string_view bytes);

 private:
  void Drain();
  QUdpSocket socket_;
  QByteArray buffer_;
};

}  // namespace kv
