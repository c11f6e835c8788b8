#pragma once
// Computer-driven tanks. Each one, in a slot no person holds, decides from the battle as every
// player sees it (the positions, angles and throttles of the "tnk:" messages, the crates of
// "bls:") and from its own small memory, and acts only through the key commands a person could
// send: at most one per tick, applied with TBattle::ApplyKey like a player's.
//
// It knows what a person in its tank would know: the tanks and crates in its own 800 x 400 view,
// and elsewhere only the radar's dots. It fires only at a tank in its view, and judges where that
// tank is with an error that grows with the distance and the tank's motion.
//
// What it does, in order of urgency: fires when it believes its next bullet would hit the
// nearest other tank;
// turns away from the field's edge; keeps its throttle on; steers towards its goal (the nearest
// crate when it has fewer than 5 rounds, otherwise a point near its target, renewed now and
// then, so that it keeps moving); turns its turret towards the target. The level sets how often
// it acts, how often it fires and how well it aims.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/wire/GameRules.h"
#include "server/battle/Battle.h"

namespace kv {

constexpr int kMinBotLevel = 1, kMaxBotLevel = 3, kDefaultBotLevel = 2;

// The nickname of the computer-driven tank in slot n (1..4): "Robô n" in cp1252. No person may
// log in or register under any of them.
std::string BotNick(int n);
// Whether nick reads as one of the four bot nicknames: letter case, accents, spaces of any kind
// and leading zeros aside ("ROBO 1", "robô01", "Robô 1 " and the UTF-8 spelling all do).
bool IsBotNick(std::string_view nick);

// What one tank remembers between its decisions.
struct TBotMemory {
  int wait = 0;      // ticks before it acts again
  int fireWait = 0;  // ticks before it may fire again
  std::int32_t goalX = 0, goalY = 0;
  int goalTicks = 0;  // ticks left on the current roaming goal; 0: choose another
  // Its misjudgement of where the target is, in standard deviations, held for a while.
  double aimErrX = 0, aimErrY = 0;
  int aimTicks = 0;  // ticks before it is drawn afresh; 0: draw one now
};

// The view a person has around their tank, pixels.
constexpr int kBotViewWidth = 800, kBotViewHeight = 400;
// Whether (x, y) lies in the view around tank me (centred on it).
bool InBotView(const TTank& me, std::int32_t x, std::int32_t y);

// The key command ("kdr", "ktr", "kes", "kte", "kup", "kdw", "ksp") that the computer-driven tank
// in slot n sends this tick, or an empty view when it sends none. Only memory and rng change.
std::string_view DecideBot(const TBattle& battle, int n, int level, TBotMemory& memory,
                           std::mt19937& rng);

// Whether a bullet fired now from shooter's turret would hit target within its life, the target
// keeping its present motion (moving true) or standing still (false).
bool ShotHits(const TTank& shooter, const TTank& target, bool moving);

// The computer-driven tanks of one server: their memories, their level and their generator.
// The computer-driven tanks' generator is seeded with the server's seed mixed with this.
constexpr std::uint32_t kBotSeedMix = 0x9E3779B9u;

class TBots {
 public:
  TBots(int level, std::uint32_t seed) : level_(level), rng_(seed) {}

  // One tick's decisions: for each slot whose bit (1 << n) is set in driven and whose tank is
  // present, at most one key command, applied to the battle. A slot newly driven starts with a
  // fresh memory.
  void Drive(TBattle& battle, unsigned driven);

  int Level() const { return level_; }
  void SetLevel(int level) { level_ = level; }

 private:
  int level_;
  std::mt19937 rng_;
  std::array<TBotMemory, kSlots + 1> memory_{};
  unsigned drivenBefore_ = 0;
};

// How many computer-driven tanks play, at what level (srvKV --bots N --bot-level L).
struct TBotOptions {
  int count = 0;
  int level = kDefaultBotLevel;
};

}  // namespace kv
