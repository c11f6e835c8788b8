#include <gtest/gtest.h>

#include <string>

#include "server/door/Admission.h"

namespace kv {
namespace {

constexpr std::int64_t t0 = 100'000;  // ms; any clock works, windows are relative

TEST(AdmissionTest, PerSenderBudgetsRefillEachSecondAndCountDrops) {
  struct Case {
    const char* what;
    int perSecond;
    bool (*take)(TAdmission&, const std::string&, std::int64_t);
  };
  const Case cases[] = {
      {"discovery", TBudgets{}.discoveriesPerSecond,
       [](TAdmission& a, const std::string& ip, std::int64_t now) {
         return a.TakeDiscovery(ip, now);
       }},
      {"slow check", TBudgets{}.slowPerSecond,
       [](TAdmission& a, const std::string& ip, std::int64_t now) {
         if (!a.StartSlow(ip, "x", now)) return false;
         a.FinishSlow(ip);
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAdmission a;
    for (int i = 0; i < c.perSecond; ++i) EXPECT_TRUE(c.take(a, "127.0.0.3", t0 + i));
    EXPECT_FALSE(c.take(a, "127.0.0.3", t0 + 999));
    EXPECT_TRUE(c.take(a, "127.0.0.4", t0 + 999));  // another sender has its own budget
    EXPECT_EQ(a.Dropped(), 1u);
    EXPECT_TRUE(c.take(a, "127.0.0.3", t0 + 1000));  // a new second
    EXPECT_EQ(a.Dropped(), 1u);
  }
}

TEST(AdmissionTest, AWaitingSenderQueuesInOrderWithinItsBounds) {
  TAdmission a;
  a.budgets.queuePerSender = 3;
  a.budgets.queueTotal = 4;
  EXPECT_FALSE(a.Waiting("127.0.0.3"));
  EXPECT_FALSE(a.Enqueue("127.0.0.3", "q"));  // nothing to wait behind
  ASSERT_TRUE(a.StartSlow("127.0.0.3", "held", t0));
  ASSERT_TRUE(a.StartSlow("127.0.0.4", "held4", t0));
  EXPECT_TRUE(a.Waiting("127.0.0.3"));
  EXPECT_FALSE(a.StartSlow("127.0.0.3", "again", t0));  // one slow check out per sender
  for (const char* b : {"a", "b", "c"}) EXPECT_TRUE(a.Enqueue("127.0.0.3", b));
  EXPECT_FALSE(a.Enqueue("127.0.0.3", "d"));  // its own bound
  EXPECT_TRUE(a.Enqueue("127.0.0.4", "e"));
  EXPECT_FALSE(a.Enqueue("127.0.0.4", "f"));  // the common bound
  EXPECT_EQ(a.Dropped(), 4u);
  EXPECT_EQ(a.Queued(), 4u);

  std::string got;
  EXPECT_FALSE(a.PopQueued("127.0.0.3", got));  // not while its check is out
  EXPECT_EQ(a.FinishSlow("127.0.0.3"), "held");
  EXPECT_FALSE(a.Waiting("127.0.0.3"));
  std::string order;
  while (a.PopQueued("127.0.0.3", got)) order += got;
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(a.Queued(), 1u);
  EXPECT_EQ(a.SlowOut(), 1u);
  EXPECT_EQ(a.FinishSlow("127.0.0.3"), "");  // nothing was out any more
  EXPECT_EQ(a.SlowOut(), 1u);
}

TEST(AdmissionTest, CommonBoundsOnSlowChecksAndSenders) {
  TAdmission a;
  a.budgets.slowTotal = 2;
  a.budgets.senders = 3;
  EXPECT_TRUE(a.StartSlow("127.0.0.3", "", t0));
  EXPECT_TRUE(a.StartSlow("127.0.0.4", "", t0));
  EXPECT_FALSE(a.StartSlow("127.0.0.5", "", t0));  // two checks out already
  a.FinishSlow("127.0.0.3");
  EXPECT_TRUE(a.StartSlow("127.0.0.5", "", t0));
  EXPECT_EQ(a.Senders(), 3u);
  EXPECT_FALSE(a.TakeDiscovery("127.0.0.6", t0 + 10));  // table full, nobody idle yet
  // A second later the idle sender .3 makes room; .4 and .5 still wait and stay.
  EXPECT_TRUE(a.TakeDiscovery("127.0.0.6", t0 + 1100));
  EXPECT_NE(a.Find("127.0.0.4"), nullptr);
  EXPECT_NE(a.Find("127.0.0.5"), nullptr);
  EXPECT_EQ(a.Find("127.0.0.3"), nullptr);
  EXPECT_EQ(a.Dropped(), 2u);
}

}  // namespace
}  // namespace kv
