/*
 * Lets the game write console lines without waiting on the output. Line appends to a bounded
 * buffer under the mutex and wakes the thread running Drain, which swaps the buffer out, polls
 * until the descriptor takes bytes and writes them in pieces of at most PIPE_BUF. Error and Tick
 * keep a one-second window that passes errorsPerSecond errors and sums up the rest; its fields are
 * used without the mutex, so those calls must come from one thread at a time.
 */
#include "server/host/LogSink.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kv {

namespace {
// A write of at most this much into a pipe that poll calls writable does not block.
constexpr std::size_t kChunk = PIPE_BUF;
}  // namespace

// thread_ is the last member, so every field Drain uses is built before it starts.
TLogSink::TLogSink(int fd, std::size_t capacity)
    : fd_(fd), capacity_(capacity), thread_([this] { Drain(); }) {}

TLogSink::~TLogSink() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool TLogSink::Line(std::string_view line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The added line end counts: with the default 262144 bytes and 262140 held, a 4-byte line
    // needs 262145 and is dropped.
    if (pending_.size() + line.size() + 1 > capacity_) {
      ++dropped_;
      return false;
    }
    pending_.append(line).push_back('\n');
  }
  wake_.notify_one();
  return true;
}

std::uint64_t TLogSink::Dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

void TLogSink::CloseWindow(std::int64_t nowMs) {
  if (windowOpen_ && heldBack_ > 0)
    Line("srvKV: " + std::to_string(heldBack_) + " more error" + (heldBack_ == 1 ? "" : "s") +
         " in that second, not shown");
  windowOpen_ = true;
  windowStart_ = nowMs;
  shown_ = 0;
  heldBack_ = 0;
}

void TLogSink::Error(std::string_view line, std::int64_t nowMs) {
  // A clock that goes back also starts a new window.
  if (!windowOpen_ || nowMs - windowStart_ >= 1000 || nowMs < windowStart_) CloseWindow(nowMs);
  // Example: with 10 allowed, 13 errors in one second show 10, and the first Error or Tick after
  // that second writes "3 more errors".
  if (shown_ < errorsPerSecond) {
    ++shown_;
    Line(line);
  } else {
    ++heldBack_;
    ++summarisedTotal_;
  }
}

void TLogSink::Tick(std::int64_t nowMs) {
  if (windowOpen_ && heldBack_ > 0 && (nowMs - windowStart_ >= 1000 || nowMs < windowStart_)) {
    CloseWindow(nowMs);
    // Left closed, the next Error opens its window at its own time, not at the Tick's.
    windowOpen_ = false;
  }
}

void TLogSink::Drain() {
  std::string out;
  std::size_t done = 0;
  bool stopping = false;
  auto deadline = std::chrono::steady_clock::time_point::max();
  for (;;) {
    if (done == out.size()) {
      out.clear();
      done = 0;
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
      // The lines held were taken before the drops: they go first.
      out = std::move(pending_);
      // A moved-from string is left in an unspecified state, so it is cleared before new lines go
      // in.
      pending_.clear();
      if (dropped_ != droppedTold_) {
        out += "srvKV: " + std::to_string(dropped_ - droppedTold_) +
               " log lines dropped, the console did not keep up\n";
        droppedTold_ = dropped_;
      }
      if (stop_ && !stopping) {
        stopping = true;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      }
      if (out.empty() && stop_) return;
    }
    // Once stopping, the held bytes get about 500 ms; whatever is left after that is lost.
    if (stopping && std::chrono::steady_clock::now() >= deadline) return;
    // Wait for room a little at a time, so that a stop is heard even when nobody reads.
    pollfd p{fd_, POLLOUT, 0};
    // The 100 ms timeout lets the thread notice a stop while the pipe stays full.
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_ && !stopping) {
        stopping = true;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      }
      continue;
    }
    if (p.revents & (POLLERR | POLLNVAL)) {
      done = out.size();  // nobody reads any more (SIGPIPE is ignored): the lines are lost
      continue;
    }
    const std::size_t n = std::min(kChunk, out.size() - done);
    // A partial write advances done, and the rest goes out on the next pass.
    const ssize_t w = ::write(fd_, out.data() + done, n);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
      done = out.size();
    }
  }
}

}  // namespace kv
