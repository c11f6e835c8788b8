#include "Sender.h"

#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <utility>

namespace kv {

std::size_t SendPrepared(int fd, mmsghdr* msgs, std::size_t n, bool& waited) {
  std::size_t done = 0, lost = 0;
  while (done < n) {
    const int sent = ::sendmmsg(fd, msgs + done, static_cast<unsigned>(n - done), 0);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The send buffer is full. The kernel gets one moment to drain it; after that the rest
      // of the call is lost rather than everything behind it held up.
      if (waited) return lost + (n - done);
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
      waited = true;
    } else {
      ++lost;  // this datagram is refused; the rest go on
      ++done;
    }
  }
  return lost;
}

TSender::TSender(int fd) : fd_(fd), thread_([this] { Run(); }) {}

TSender::~TSender() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

bool TSender::Post(TOutgoing out) {
  const std::size_t count = out.to.size() * out.messages.size();
  if (count == 0) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_ + count > kMaxQueued) {
      failures_.fetch_add(count, std::memory_order_relaxed);
      return false;
    }
    queued_ += count;
    queue_.push_back(std::move(out));
  }
  wake_.notify_one();
  return true;
}

void TSender::Run() {
  ::pthread_setname_np(::pthread_self(), "kv-sender");  // as top -H and /proc show it
  std::vector<TOutgoing> work;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything posted has been sent
      work.swap(queue_);
    }
    SendAll(work);
    std::size_t count = 0;
    for (const TOutgoing& o : work) count += o.to.size() * o.messages.size();
    work.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    queued_ -= count;
  }
}

void TSender::SendAll(std::vector<TOutgoing>& work) {
  mmsghdr msgs[kSendBatch];
  iovec iov[kSendBatch];
  std::size_t n = 0, lost = 0;
  bool waited = false;
  // Posts run together into full calls; the order within and across posts stays.
  for (TOutgoing& o : work)
    for (const std::string& m : o.messages)
      for (sockaddr_in& to : o.to) {
        iov[n] = {const_cast<char*>(m.data()), m.size()};
        msghdr& h = msgs[n].msg_hdr;
        h = {};
        h.msg_name = &to;
        h.msg_namelen = sizeof to;
        h.msg_iov = &iov[n];
        h.msg_iovlen = 1;
        if (++n == kSendBatch) {
          lost += SendPrepared(fd_, msgs, n, waited);
          n = 0;
        }
      }
  if (n > 0) lost += SendPrepared(fd_, msgs, n, waited);
  if (lost > 0) failures_.fetch_add(lost, std::memory_order_relaxed);
}

}  // namespace kv
