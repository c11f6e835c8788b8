/*
 * TStepWorker keeps each posted job and its done call until RunNext or RunAll runs them in post
 * order, each done right after its job; RunAll also runs work posted meanwhile.
 */
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kv
