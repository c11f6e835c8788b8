#pragma once
// Slow work off the tick's thread. A job runs elsewhere; its done call comes back on the thread
// that owns the TServer, one at a time, in the order the jobs were posted. Jobs must touch only
// what they captured; done calls may touch the server. The host runs them on threads of its own
// (TThreadWorker, server/host/ThreadWorker.h); tests run them inline or step by step.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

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

}  // namespace kv
