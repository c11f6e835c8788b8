#pragma once
// A recorded game computed again: from the file's first keyframe, each tick's inputs are applied
// to a battle and a score of our own, the tick is stepped, and its messages are compared byte for
// byte with those recorded; each later keyframe is compared with the state computed up to it.
// Any change to the battle's rules or the score that changes what players saw shows here.
#include <cstdint>
#include <string>

#include "replay/Replay.h"
#include "replay/ReplayFile.h"

namespace kv {

struct TReplayCheck {
  bool same = false;
  std::uint32_t ticks = 0;  // ticks computed and found the same
  std::uint32_t tick = 0;   // when not the same: the first tick that differs
  std::string how;          // what differs, or why the file could not be checked
};

TReplayCheck CheckReplay(const replay::TReplayReader& reader);

// The first field in which two keyframes differ, in words ("tank 2 x: recorded 400, computed
// 408"), or empty when they are the same.
std::string KeyframeDifference(const replay::TKeyframe& recorded,
                               const replay::TKeyframe& computed);

}  // namespace kv
