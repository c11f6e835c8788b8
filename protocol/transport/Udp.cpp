#include "protocol/transport/Udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "protocol/wire/Wire.h"

namespace kv {

namespace {
// Datagrams per sendmmsg call.
constexpr std::size_t kBatch = 64;
// Addresses remembered at most; past it the memory starts over (a flood of senders must not
// grow it without end).
constexpr std::size_t kMaxAddresses = 1 << 16;

// One datagram to this many hosts or more is sent by two threads at once, each taking the next
// kBatch hosts in turn: the system's own work per datagram (a few microseconds, the receiving
// side's included on loopback) is most of a large fan-out, and a second core halves it.
constexpr std::size_t kSharedFrom = 256;

// Fragments allowed for one datagram at a time (the socket option is the socket's, not the
// thread's).
std::mutex fragmentsTurn;

// A datagram the path's MTU refused while fragments were not allowed: sent again with them
// allowed, as the system would have done by itself. True when it went.
bool SendInFragments(int fd, const msghdr& message) {
  const std::lock_guard<std::mutex> turn(fragmentsTurn);
  const int want = IP_PMTUDISC_WANT, only_whole = IP_PMTUDISC_DO;
  ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &want, sizeof want);
  ssize_t sent;
  do sent = ::sendmsg(fd, &message, 0);
  while (sent < 0 && errno == EINTR);
  ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &only_whole, sizeof only_whole);
  return sent >= 0;
}

// msgs[0..n) in as few system calls as it takes; returns how many were not sent. waited: the
// caller's fan-out has already given a full send buffer its one moment to drain.
std::uint64_t SendBatch(int fd, mmsghdr* msgs, std::size_t n, bool& waited) {
  std::uint64_t failures = 0;
  std::size_t done = 0;
  while (done < n) {
    const int sent = ::sendmmsg(fd, msgs + done, static_cast<unsigned>(n - done), 0);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && errno == EMSGSIZE) {
      if (!SendInFragments(fd, msgs[done].msg_hdr)) ++failures;
      ++done;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The send buffer is full. Once per fan-out the kernel gets a moment to drain it; after
      // that the rest of a full batch is lost rather than the tick held up.
      if (waited) return failures + (n - done);
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
      waited = true;
    } else {
      ++failures;  // this datagram is refused; the rest go on
      ++done;
    }
  }
  return failures;
}
}  // namespace

struct TUdp::TBatch {
  std::vector<sockaddr_in> to;  // per host of the call
  std::vector<iovec> iov;       // per message of the call
  mmsghdr msgs[kBatch];
};

// The second thread of a large fan-out of one datagram. It sends from the same socket. The caller
// does not wait for the thread's last batch, and withdraws the offer when the thread has not
// taken it up by the time every batch is taken; every later send waits while the thread is still
// at work, so that each host receives what this socket sends in the order it was handed over.
class TUdp::TSharedFanOut {
 public:
  ~TSharedFanOut() {
    if (!thread_.joinable()) return;
    WaitIdle();
    state_ = kStop;
    state_.notify_one();
    thread_.join();
  }
  void WaitIdle() {
    for (int s = state_.load(); s == kWorking; s = state_.load()) state_.wait(s);
  }
  // bytes to every address of to (taken over), from fd; returns the caller's own failures.
  // The call must follow WaitIdle().
  std::uint64_t Send(int fd, std::vector<sockaddr_in>& to, std::string_view bytes) {
    fd_ = fd;
    to_.swap(to);
    bytes_.assign(bytes);
    batches_ = (to_.size() + kBatch - 1) / kBatch;
    next_ = 0;
    if (Start()) {
      state_ = kOffered;
      state_.notify_one();
    }
    const std::uint64_t failures = Share(mine_);
    int offered = kOffered;
    state_.compare_exchange_strong(offered, kIdle);  // not taken up: withdrawn
    return failures;
  }
  std::uint64_t Failures() const { return failures_.load(); }

 private:
  enum : int { kIdle, kOffered, kWorking, kStop };

  // Takes batches until none is left; returns the failures.
  std::uint64_t Share(mmsghdr (&msgs)[kBatch]) {
    std::uint64_t failures = 0;
    bool waited = false;
    iovec iov{bytes_.data(), bytes_.size()};
    for (std::size_t k; (k = next_.fetch_add(1)) < batches_;) {
      const std::size_t first = k * kBatch, n = std::min(kBatch, to_.size() - first);
      for (std::size_t i = 0; i < n; ++i) {
        msghdr& h = msgs[i].msg_hdr;
        h = {};
        h.msg_name = &to_[first + i];
        h.msg_namelen = sizeof(sockaddr_in);
        h.msg_iov = &iov;
        h.msg_iovlen = 1;
      }
      failures += SendBatch(fd_, msgs, n, waited);
    }
    return failures;
  }
  // Whether the thread is there to help: only with another processor to run on. A thread just
  // woken is otherwise often queued behind its waker on the same processor, and the two take
  // turns instead of sharing the work: it is kept off the processor the caller runs on.
  bool Start() {
    if (alone_) return false;
    if (!thread_.joinable()) {
      if (::sched_getaffinity(0, sizeof allowed_, &allowed_) != 0 || CPU_COUNT(&allowed_) < 2) {
        alone_ = true;
        return false;
      }
      thread_ = std::thread([this] { Run(); });
    }
    const int cpu = ::sched_getcpu();
    if (cpu >= 0 && cpu != avoided_ && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed_)) {
      cpu_set_t others = allowed_;
      CPU_CLR(cpu, &others);
      if (::pthread_setaffinity_np(thread_.native_handle(), sizeof others, &others) == 0)
        avoided_ = cpu;
    }
    return true;
  }
  void Run() {
    for (;;) {
      state_.wait(kIdle);
      int s = state_.load();
      if (s == kStop) return;
      if (s != kOffered || !state_.compare_exchange_strong(s, kWorking)) continue;
      failures_ += Share(theirs_);
      state_ = kIdle;
      state_.notify_all();
    }
  }

  // Written by the caller only while the thread is not at work; read by both during a fan-out.
  int fd_ = -1;
  std::vector<sockaddr_in> to_;
  std::string bytes_;
  std::size_t batches_ = 0;
  bool alone_ = false;  // one processor only: the caller sends everything
  cpu_set_t allowed_{};
  int avoided_ = -1;                  // the processor the thread is kept off
  std::atomic<std::size_t> next_{0};  // the next batch to take
  std::atomic<int> state_{kIdle};
  std::atomic<std::uint64_t> failures_{0};
  mmsghdr mine_[kBatch], theirs_[kBatch];
  std::thread thread_;
};

TUdp::TUdp(QObject* parent)
    : QObject(parent),
      batch_(std::make_unique<TBatch>()),
      shared_(std::make_unique<TSharedFanOut>()) {
  connect(&socket_, &QUdpSocket::readyRead, this, &TUdp::Drain);
}

TUdp::~TUdp() = default;

std::uint64_t TUdp::SendFailures() const {
  return sendFailures_ + shared_->Failures();
}

bool ParseDottedQuad(std::string_view text, std::uint32_t& addr) {
  std::uint32_t value = 0;
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    const std::size_t start = i;
    unsigned v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + static_cast<unsigned>(text[i] - '0');
      if (v > 255) return false;
      ++i;
    }
    if (i == start || (i - start > 1 && text[start] == '0')) return false;
    value = value << 8 | v;
  }
  if (i != text.size()) return false;
  addr = htonl(value);
  return true;
}

bool TUdp::Address(std::string_view host, std::uint32_t& addr) {
  // Every player's address is dotted text: read on the spot, it costs no look-up in a table
  // of thousands (the tick's fan-out asks once per player).
  if (ParseDottedQuad(host, addr)) return true;
  auto it = addresses_.find(host);
  if (it == addresses_.end()) {
    if (addresses_.size() >= kMaxAddresses) addresses_.clear();
    TAddr a;
    in_addr parsed{};
    const std::string text(host);
    a.ok = ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
    a.addr = parsed.s_addr;
    it = addresses_.emplace(text, a).first;
  }
  addr = it->second.addr;
  return it->second.ok;
}

bool TUdp::Bind(const std::string& bindAddress) {
  const QHostAddress addr = bindAddress.empty() ? QHostAddress(QHostAddress::AnyIPv4)
                                                : QHostAddress(QString::fromStdString(bindAddress));
  // No ShareAddress/ReuseAddressHint: a second program on the same port must fail plainly.
  if (!socket_.bind(addr, static_cast<quint16>(LocalPort), QAbstractSocket::DontShareAddress))
    return false;
  // Sends go straight to the descriptor: broadcasts must be allowed there, whatever Qt chose.
  const int on = 1;
  ::setsockopt(Descriptor(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  // Whole datagrams only (don't-fragment set, as the system does anyway for those that fit the
  // path): such a datagram needs no fresh identification number, which the system otherwise
  // draws at random for each, a fifth of the cost of a tick's fan-out to thousands. One that does
  // not fit the path is refused (EMSGSIZE) and goes again in fragments (SendInFragments).
  const int only_whole = IP_PMTUDISC_DO;
  ::setsockopt(Descriptor(), IPPROTO_IP, IP_MTU_DISCOVER, &only_whole, sizeof only_whole);
  return true;
}

std::string TUdp::ErrorText() const {
  return socket_.errorString().toStdString();
}

int TUdp::SetReceiveBuffer(int bytes) {
  const int fd = static_cast<int>(socket_.socketDescriptor());
  if (fd < 0) return -1;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  int granted = 0;
  socklen_t len = sizeof granted;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0) return -1;
  // Linux reports twice the size asked for (its bookkeeping share included).
  return granted / 2;
}

void TUdp::Send(std::string_view bytes) {
  SendTo(RemoteHost, bytes);
}

void TUdp::SendTo(const std::string& host, std::string_view bytes) {
  if (host.empty()) return;
  shared_->WaitIdle();
  std::uint32_t addr = 0;
  if (Descriptor() >= 0 && Address(host, addr)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(RemotePort));
    to.sin_addr.s_addr = addr;
    iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    if (::sendmsg(Descriptor(), &message, 0) < 0 &&
        (errno != EMSGSIZE || !SendInFragments(Descriptor(), message)))
      ++sendFailures_;
    return;
  }
  const QHostAddress to(QString::fromLatin1(host.data(), static_cast<qsizetype>(host.size())));
  if (to.isNull()) return;
  socket_.writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), to,
                        static_cast<quint16>(RemotePort));
}

void TUdp::SendEach(const std::vector<std::string_view>& hosts,
                    const std::vector<std::string>& messages) {
  const int fd = Descriptor();
  if (fd < 0) {  // not bound: one by one, as Qt binds on the first send
    for (const std::string& m : messages)
      for (std::string_view h : hosts) SendTo(std::string(h), m);
    return;
  }
  shared_->WaitIdle();
  TBatch& b = *batch_;
  b.to.clear();
  std::vector<std::string_view> others;  // no IPv4 text: through Qt, one by one
  for (std::string_view h : hosts) {
    std::uint32_t addr = 0;
    if (h.empty()) continue;
    if (!Address(h, addr)) {
      others.push_back(h);
      continue;
    }
    sockaddr_in& to = b.to.emplace_back();
    to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(RemotePort));
    to.sin_addr.s_addr = addr;
  }
  if (messages.size() == 1 && b.to.size() >= kSharedFrom) {
    sendFailures_ += shared_->Send(fd, b.to, messages[0]);
  } else {
    b.iov.resize(messages.size());
    for (std::size_t m = 0; m < messages.size(); ++m)
      b.iov[m] = {const_cast<char*>(messages[m].data()), messages[m].size()};
    // Message by message: each goes to every host before the next goes to any.
    const std::size_t nh = b.to.size(), total = nh * messages.size();
    bool waited = false;
    for (std::size_t k = 0; k < total; k += kBatch) {
      const std::size_t n = std::min(kBatch, total - k);
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = k + i;
        msghdr& h = b.msgs[i].msg_hdr;
        h = {};
        h.msg_name = &b.to[at % nh];
        h.msg_namelen = sizeof(sockaddr_in);
        h.msg_iov = &b.iov[at / nh];
        h.msg_iovlen = 1;
      }
      sendFailures_ += SendBatch(fd, b.msgs, n, waited);
    }
  }
  for (std::string_view h : others)
    for (const std::string& m : messages) SendTo(std::string(h), m);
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
