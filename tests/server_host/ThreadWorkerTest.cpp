// The host's worker thread: jobs elsewhere, done calls back on the owner through its event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "server/host/ThreadWorker.h"

namespace kv {
namespace {

TEST(WorkerTest, ThreadWorkerRunsElsewhereAndAnswersOnTheOwnerInOrder) {
  TThreadWorker w(5);
  const std::thread::id owner = std::this_thread::get_id();
  std::vector<int> done;
  std::atomic<int> offThread{0};
  // Each job records whether it ran off the owner's thread; each done call checks that it is back
  // on it.
  for (int i = 0; i < 20; ++i)
    w.Post(
        [&, owner] {
          if (std::this_thread::get_id() != owner) ++offThread;
        },
        [&, i, owner] {
          EXPECT_EQ(std::this_thread::get_id(), owner);
          done.push_back(i);
        });
  QElapsedTimer t;
  t.start();
  // Done calls reach the owner only through its event loop, so the test pumps it for up to five
  // seconds.
  while (done.size() < 20 && t.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(done.size(), 20u);
  // Jobs run on the worker thread, yet their done calls arrive in post order.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(done[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(offThread.load(), 20);
  EXPECT_EQ(w.Outstanding(), 0u);
}

TEST(WorkerTest, WaitIdleFinishesEverythingWithoutAnEventLoop) {
  TThreadWorker w;
  std::string log;
  w.Post([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); },
         [&] {
           log += "1";
           w.Post([] {}, [&] { log += "3"; });  // posted from a done call: still waited for
         });
  w.Post([] {}, [&] { log += "2"; });
  // WaitIdle runs the done calls itself, so 2 comes before 3, which was posted only while 1 ran.
  w.WaitIdle();
  EXPECT_EQ(log, "123");
  EXPECT_EQ(w.Outstanding(), 0u);
}

TEST(WorkerTest, DestroyingDropsJobsNotStarted) {
  std::atomic<int> ran{0};
  std::atomic<bool> started{false};
  int doneCalls = 0;
  {
    TThreadWorker w;
    w.Post(
        [&] {
          started = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          ++ran;
        },
        [&] { ++doneCalls; });
    for (int i = 0; i < 10; ++i) w.Post([&] { ++ran; }, [&] { ++doneCalls; });
    while (!started) std::this_thread::yield();
  }
  // Only the job already running finished; the ten queued ones never ran.
  EXPECT_EQ(ran.load(), 1);
  QCoreApplication::processEvents();
  // No done call runs after destruction, not even for the job that finished.
  EXPECT_EQ(doneCalls, 0);
}

}  // namespace
}  // namespace kv
