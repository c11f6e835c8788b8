#pragma once
// Slow work off the tick's thread. A job runs elsewhere; its done call comes back on the thread
// that owns the TServer, one at a time, in the order the jobs were posted. Jobs must touch only
// what they captured; done calls may touch the server.
#include <QEvent>
#include <QObject>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kv {

class TWorker {
 public:
  virtual ~TWorker() = default;
  virtual void Post(std::function<void()> job, std::function<void()> done) = 0;
  // Posted and not yet done.
  virtual std::size_t Outstanding() const = 0;
  // Blocks until every posted job has run and made its done call (shutdown, the final save).
  virtual void WaitIdle() = 0;
};

// Runs job and done at once, inside Post: the server behaves as if it had one thread.
class TInlineWorker : public TWorker {
 public:
  void Post(std::function<void()> job, std::function<void()> done) override;
  std::size_t Outstanding() const override { return 0; }
  void WaitIdle() override {}
};

// Holds every job until the test runs it: a test decides what finishes when.
class TStepWorker : public TWorker {
 public:
  void Post(std::function<void()> job, std::function<void()> done) override;
  std::size_t Outstanding() const override { return jobs_.size(); }
  // Runs the oldest job and its done call; false when there was none.
  bool RunNext();
  void RunAll();
  void WaitIdle() override { RunAll(); }

 private:
  std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs_;
};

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
