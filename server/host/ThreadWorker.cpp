/*
 * Runs posted jobs in order on one background thread and hands each job's done call back to the
 * owning thread. The worker moves a finished job's done call into finished_ and posts at most one
 * delivery event at a time to context_, whose customEvent drains finished_ through DeliverDone;
 * WaitIdle drains it directly. All queues and flags share mutex_, and outstanding_ counts posts
 * whose done call has not run yet.
 */
#include "server/host/ThreadWorker.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>

namespace kv {

namespace {
const auto kDeliveryEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

void TThreadWorker::TDelivery::customEvent(QEvent* event) {
  if (event->type() == kDeliveryEvent) worker_.DeliverDone();
}

TThreadWorker::TThreadWorker(int niceness) : thread_([this, niceness] { Loop(niceness); }) {}

TThreadWorker::~TThreadWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void TThreadWorker::Loop(int niceness) {
  // Linux keeps a nice value per thread: this one yields to the tick's thread.
  if (niceness != 0) {
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, tid, ::getpriority(PRIO_PROCESS, tid) + niceness);
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    // The job runs with the lock released so Post and Outstanding are not held up; running_ lets
    // WaitIdle see a job that has left the queue but not finished.
    auto [job, done] = std::move(jobs_.front());
    jobs_.pop_front();
    running_ = true;
    lock.unlock();
    job();
    lock.lock();
    running_ = false;
    finished_.push_back(std::move(done));
    // deliveryQueued_ stays set until DeliverDone finds finished_ empty, so a burst of finished
    // jobs costs a single posted event.
    if (!deliveryQueued_) {
      deliveryQueued_ = true;
      QCoreApplication::postEvent(&context_, new QEvent(kDeliveryEvent));
    }
    if (jobs_.empty()) idle_.notify_all();
  }
}

void TThreadWorker::Post(std::function<void()> job, std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace_back(std::move(job), std::move(done));
    ++outstanding_;
  }
  wake_.notify_one();
}

std::size_t TThreadWorker::Outstanding() const {
  std::lock_guard lock(mutex_);
  return outstanding_;
}

void TThreadWorker::DeliverDone() {
  for (;;) {
    std::function<void()> done;
    {
      std::lock_guard lock(mutex_);
      if (finished_.empty()) {
        deliveryQueued_ = false;
        return;
      }
      done = std::move(finished_.front());
      finished_.pop_front();
      --outstanding_;
    }
    done();  // may post again: the lock is not held here
  }
}

void TThreadWorker::WaitIdle() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Loops because a done call may post another job; it returns only when nothing is queued,
      // running or awaiting its done call.
      idle_.wait(lock, [this] { return jobs_.empty() && !running_; });
    }
    DeliverDone();
    std::lock_guard lock(mutex_);
    if (jobs_.empty() && !running_ && finished_.empty()) return;
  }
}

}  // namespace kv
