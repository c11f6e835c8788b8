/*
 * TInlineWorker runs job then done at once; TStepWorker queues them until RunNext runs the oldest,
 * or RunAll runs until none are left.
 */
#include "server/base/Worker.h"

namespace kv {

void TInlineWorker::Post(std::function<void()> job, std::function<void()> done) {
  job();
  done();
}

void TStepWorker::Post(std::function<void()> job, std::function<void()> done) {
  jobs_.emplace_back(std::move(job), std::move(done));
}

bool TStepWorker::RunNext() {
  if (jobs_.empty()) return false;
  auto [job, done] = std::move(jobs_.front());
  jobs_.pop_front();
  job();
  done();
  return true;
}

void TStepWorker::RunAll() {
  while (RunNext()) {
  }
}

}  // namespace kv
