#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "server/base/Worker.h"

namespace kv {
namespace {

TEST(WorkerTest, StepWorkerRunsOnlyWhenTold) {
  TStepWorker w;
  std::string log;
  w.Post([&] { log += "a"; }, [&] { log += "A"; });
  w.Post([&] { log += "b"; },
         [&] {
           log += "B";
           w.Post([&] { log += "c"; }, [&] { log += "C"; });  // a done call may post more
         });
  EXPECT_EQ(log, "");
  EXPECT_EQ(w.Outstanding(), 2u);
  EXPECT_TRUE(w.RunNext());
  EXPECT_EQ(log, "aA");
  w.RunAll();
  EXPECT_EQ(log, "aAbBcC");
  EXPECT_FALSE(w.RunNext());
}

TEST(WorkerTest, ThreadWorkerRunsElsewhereAndAnswersOnTheOwnerInOrder) {
  TThreadWorker w(5);
  const std::thread::id owner = std::this_thread::get_id();
  std::vector<int> done;
  std::atomic<int> offThread{0};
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
  while (done.size() < 20 && t.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(done.size(), 20u);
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
  EXPECT_EQ(ran.load(), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(doneCalls, 0);
}

}  // namespace
}  // namespace kv
