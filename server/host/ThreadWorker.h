#pragma once
// The host's worker: TWorker on a thread of its own, whose done calls come back through the
// owning thread's Qt event loop.
#include <QEvent>
#include <QObject>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "server/base/Worker.h"

namespace kv {

// One background thread at a lower scheduling priority than the tick's. Done calls reach the
// owning thread through its Qt event loop (a queued call), or through WaitIdle.
class TThreadWorker : public TWorker {
 public:
  // niceness: added to the thread's nice value (0 leaves it).
  explicit TThreadWorker(int niceness = 0);
  // Finishes the running job; jobs not started are dropped without their done call.
  ~TThreadWorker() override;
  TThreadWorker(const TThreadWorker&) = delete;
  TThreadWorker& operator=(const TThreadWorker&) = delete;

  void Post(std::function<void()> job, std::function<void()> done) override;
  std::size_t Outstanding() const override;
  // Makes the done calls here, on the calling thread.
  void WaitIdle() override;
  // Makes the done calls of finished jobs now (the queued call does the same).
  void DeliverDone();

 private:
  void Loop(int niceness);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs_;
  std::deque<std::function<void()>> finished_;
  std::size_t outstanding_ = 0;
  bool running_ = false;
  bool stop_ = false;
  bool deliveryQueued_ = false;
  // Lives on the owning thread; a plain posted event wakes it there to make the done calls. A
  // plain event crosses threads through Qt's event queue alone (its lock), where a queued call
  // would share a reference-counted slot object between the two threads.
  class TDelivery : public QObject {
   public:
    explicit TDelivery(TThreadWorker& worker) : worker_(worker) {}

   protected:
    void customEvent(QEvent* event) override;

   private:
    TThreadWorker& worker_;
  };
  TDelivery context_{*this};
  std::thread thread_;
};

}  // namespace kv
