#include "Udp.h"

#include <QHostAddress>
#include <QNetworkDatagram>

#include "Wire.h"

namespace kv {

TUdp::TUdp(QObject* parent) : QObject(parent) {
  connect(&socket_, &QUdpSocket::readyRead, this, &TUdp::Drain);
}

bool TUdp::Bind(const std::string& bindAddress) {
  const QHostAddress addr = bindAddress.empty()
                                ? QHostAddress(QHostAddress::AnyIPv4)
                                : QHostAddress(QString::fromStdString(bindAddress));
  // No ShareAddress/ReuseAddressHint: a second program on the same port must fail plainly.
  return socket_.bind(addr, static_cast<quint16>(LocalPort), QAbstractSocket::DontShareAddress);
}

std::string TUdp::ErrorText() const { return socket_.errorString().toStdString(); }

void TUdp::Send(std::string_view bytes) { SendTo(RemoteHost, bytes); }

void TUdp::SendTo(const std::string& host, std::string_view bytes) {
  if (host.empty()) return;
  const QHostAddress to(QString::fromLatin1(host.data(), static_cast<qsizetype>(host.size())));
  if (to.isNull()) return;
  socket_.writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), to,
                        static_cast<quint16>(RemotePort));
}

void TUdp::Drain() {
  int handled = 0;
  buffer_.resize(kMaxDatagram);
  while (socket_.hasPendingDatagrams()) {
    // The rest stays in the socket: it is still readable, so the next turn of the event loop
    // (after any timer that is due) brings another readyRead. No queued call of our own: one that
    // ran between a readiness poll and its notification would leave Qt's notification waiting for
    // a read that never comes, and the socket would go deaf.
    if (MaxPerWakeup > 0 && handled >= MaxPerWakeup) return;
    ++handled;
    // Look at the size first: a read into a smaller buffer would cut the datagram silently.
    const qint64 size = socket_.pendingDatagramSize();
    QHostAddress from;
    quint16 port = 0;
    if (size < 0) {
      // No datagram after all (a pending socket error, say): the read clears it, and there is
      // nothing to count or to report. Anything still waiting makes the socket readable again.
      socket_.readDatagram(nullptr, 0, &from, &port);
      return;
    }
    if (size > static_cast<qint64>(kMaxDatagram)) {
      socket_.readDatagram(nullptr, 0, &from, &port);  // drops it whole
      if (OnOversize) OnOversize(from.toString().toStdString());
      continue;
    }
    const qint64 got = socket_.readDatagram(buffer_.data(), kMaxDatagram, &from, &port);
    if (got < 0) continue;
    bool ok = false;
    const quint32 v4 = from.toIPv4Address(&ok);
    std::string fromIp;
    if (ok) {
      fromIp = std::to_string((v4 >> 24) & 255) + '.' + std::to_string((v4 >> 16) & 255) + '.' +
               std::to_string((v4 >> 8) & 255) + '.' + std::to_string(v4 & 255);
    } else {
      fromIp = from.toString().toStdString();
    }
    if (OnDataReceived)
      OnDataReceived(std::string_view(buffer_.constData(), static_cast<std::size_t>(got)), fromIp,
                     port);
  }
}

}  // namespace kv
