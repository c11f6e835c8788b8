#pragma once
// The server's console lines without ever holding up the tick. A line goes into a bounded
// buffer in memory and a thread of its own writes it out; when standard error is a pipe that
// nobody reads, the buffer fills, later lines are dropped and counted, and the game goes on.
//
// Errors are also bounded in number: at most errorsPerSecond of them per second reach the
// console, and the rest of that second is summarised in one line.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kv {

class TLogSink {
 public:
  // fd: where the lines go (standard error); capacity: bytes held at most.
  explicit TLogSink(int fd = 2, std::size_t capacity = std::size_t{256} << 10);
  ~TLogSink();  // what is still held gets a short, bounded chance to go out
  TLogSink(const TLogSink&) = delete;
  TLogSink& operator=(const TLogSink&) = delete;

  // One line (a line end is added). Never blocks on the output; false when dropped.
  bool Line(std::string_view line);
  // One error line, subject to the per-second bound.
  void Error(std::string_view line, std::int64_t nowMs);
  // Called now and then (the tick): writes the summary of a second that has ended.
  void Tick(std::int64_t nowMs);

  int errorsPerSecond = 10;

  std::uint64_t Dropped() const;  // lines the full buffer turned away
  std::uint64_t Summarised() const { return summarisedTotal_; }  // errors told only in a count

 private:
  void Drain();
  void CloseWindow(std::int64_t nowMs);

  const int fd_;
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;
  std::uint64_t dropped_ = 0, droppedTold_ = 0;
  bool stop_ = false;
  // The error window: its start (ms), errors shown and held back in it.
  std::int64_t windowStart_ = 0;
  int shown_ = 0;
  std::uint64_t heldBack_ = 0, summarisedTotal_ = 0;
  bool windowOpen_ = false;
  std::thread thread_;
};

}  // namespace kv
