#pragma once
// The battle alone: no registry, no server, no sockets. A tick's messages land in frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/battle/Battle.h"

namespace kv {

// Sets a scene: change edits a copy of the battle's field, and the battle goes on from that field
// with its generator where it stood.
template <class TChange>
void SetScene(TBattle& battle, TChange change) {
  TField field = battle.Field();
  change(field);
  battle = TBattle(field, battle.Generator());
}

class BattleFixture : public ::testing::Test {
 protected:
  void Step() { s.Tick(frame); }
  template <class TChange>
  void Set(TChange change) {
    SetScene(s, change);
  }
  // The last tick's messages, in order.
  const std::vector<std::string>& Sent() const { return frame; }

  TBattle s{12345};
  std::vector<std::string> frame;
};

}  // namespace kv
