#pragma once
// The battle alone: no registry, no server, no sockets. A tick's messages land in frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Battle.h"

namespace kv {

class BattleFixture : public ::testing::Test {
 protected:
  void Step() { s.Tick(frame); }
  // The last tick's messages, in order.
  const std::vector<std::string>& Sent() const { return frame; }

  TBattle s{12345};
  std::vector<std::string> frame;
};

}  // namespace kv
