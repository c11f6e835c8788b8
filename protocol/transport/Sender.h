#pragma once
// A thread of its own for the system calls that send: the tick builds its datagrams and posts
// them here whole; this thread sends them with sendmmsg, post after post, in the order posted.
// Every send of a program that uses it goes through the same queue, so each host receives its
// datagrams in the order they were posted.
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv {

// Datagrams per sendmmsg call.
inline constexpr std::size_t kSendBatch = 64;

// n prepared messages on fd, resumed after a partial send. A full send buffer gets one short
// wait per waited flag; after that the rest of the call is counted lost. Returns how many
// datagrams were not sent.
std::size_t SendPrepared(int fd, mmsghdr* msgs, std::size_t n, bool& waited);

// Every message to every address, message by message: one post.
struct TOutgoing {
  std::vector<sockaddr_in> to;
  std::vector<std::string> messages;
};

class TSender {
 public:
  // Datagrams waiting at most; a post that would go past it is dropped whole (the sender is
  // that far behind; counted in Failures()).
  static constexpr std::size_t kMaxQueued = std::size_t{1} << 16;

  // Starts the thread; fd stays the caller's and must outlive this object.
  explicit TSender(int fd);
  // What was posted is still sent; then the thread ends.
  ~TSender();
  TSender(const TSender&) = delete;
  TSender& operator=(const TSender&) = delete;

  // Queues one post; false when it was dropped.
  bool Post(TOutgoing out);
  // Datagrams not sent: refused by the system or dropped at Post.
  std::uint64_t Failures() const { return failures_.load(std::memory_order_relaxed); }

 private:
  void Run();
  void SendAll(std::vector<TOutgoing>& work);

  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<TOutgoing> queue_;  // under mutex_
  std::size_t queued_ = 0;        // datagrams in queue_ and in the thread's hands, under mutex_
  bool stopping_ = false;         // under mutex_
  std::atomic<std::uint64_t> failures_{0};
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace kv
