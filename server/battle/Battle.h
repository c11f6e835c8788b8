#pragma once
// The battle: four tanks (slots 1..4), forty bullets (tank n owns 10(n-1)..10(n-1)+9), five crates,
// and the generator that places them. Angles are bytes: 256 is a full turn, 0 points up, 64
// right, adding turns clockwise. It knows nothing of players, addresses or sockets: key commands
// and ticks go in, the tick's messages come out, so its rules are tested on it alone.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/wire/GameRules.h"
#include "server/battle/Generator.h"

namespace kv {

struct TTank {
  std::uint8_t present = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t throttle = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t ammo = 0;
  std::int32_t hitCounter = 0;
  std::uint8_t hullAngle = 0;
  std::uint8_t turretAngle = 0;
};

struct TBullet {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t life = 0;  // ticks left; 0: free
};

struct TCrate {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// One hit: a bullet from tank owner's ten records landed on tank target (slots 1..4).
struct THit {
  int owner = 0;
  int target = 0;
  bool operator==(const THit&) const = default;
};

// Everything on the field, as plain values: what a battle shows, and what a battle already under
// way is built from.
struct TField {
  std::array<TTank, kSlots + 1> tanks{};  // [1..4]; [0] unused
  std::array<TBullet, kBullets> bullets{};
  std::array<TCrate, kCrates> crates{};
};

// Hears every verb that changes the battle between two ticks, in order, as it happens: what a
// replay needs, besides the ticks, to compute the battle again.
class TBattleTap {
 public:
  virtual ~TBattleTap() = default;
  virtual void Key(int n, std::string_view code) = 0;  // a key command on tank n (1..4)
  virtual void Seat(int n) = 0;
  virtual void SeatAt(int n, std::int32_t x, std::int32_t y, std::uint8_t hullAngle,
                      std::uint8_t turretAngle, std::int32_t ammo) = 0;
  virtual void Occupy(int n) = 0;
  virtual void Vacate(int n) = 0;
};

class TBattle {
 public:
  explicit TBattle(std::uint32_t seed) : rng_(seed) {}
  // A battle under way: this field, and the generator where it stands (a scene set for a test or
  // a benchmark, or a battle carried on from a replay's keyframe).
  TBattle(const TField& field, const TGenerator& generator) : field_(field), rng_(generator) {}

  // What is on the field; only the battle's own verbs change it.
  const TField& Field() const { return field_; }
  const TTank& Tank(int n) const { return field_.tanks[n]; }
  const TBullet& Bullet(int b) const { return field_.bullets[b]; }
  const TCrate& Crate(int c) const { return field_.crates[c]; }
  const TGenerator& Generator() const { return rng_; }
  // The last tick's hits, in the order of their "sng".
  const std::vector<THit>& Hits() const { return hits_; }

  int Random(int k);  // uniform 0..k-1
  // x = 400 + 8 * Random(156), then y = 200 + 8 * Random(206).
  void RandomGridPosition(std::int32_t& x, std::int32_t& y);

  // Start-up: every slot empty and stopped at a random place, no bullets, crates placed.
  void Start();
  // A fresh tank in slot n (1..4) for a player about to take it: a random place, stopped,
  // facing up, 15 rounds. The slot stays empty until Occupy.
  void Seat(int n);
  // A tank for a player who takes slot n back after a restart: where it stood, facing as it
  // faced, with its rounds; stopped. The slot stays empty until Occupy.
  void SeatAt(int n, std::int32_t x, std::int32_t y, std::uint8_t hullAngle,
              std::uint8_t turretAngle, std::int32_t ammo);
  void Occupy(int n) {
    field_.tanks[n].present = 1;
    if (tap_) tap_->Occupy(n);
  }
  // Slot n is empty from now on; its tank stays where it is.
  void Vacate(int n) {
    field_.tanks[n].present = 0;
    if (tap_) tap_->Vacate(n);
  }
  bool Present(int n) const { return field_.tanks[n].present != 0; }

  void SetStep(int n);
  void SpawnBullet(int n, int b);
  // One key command ("kdr", "ktr", "kes", "kte", "kup", "kdw", "ksp") on tank n; a slot outside
  // 1..4 changes nothing. False when code is not a key command.
  bool ApplyKey(std::string_view code, int n);

  // One 40 ms step. frame receives the tick's messages in the order every player gets them:
  // four "tnk", per bullet in flight the "sng" of each tank it hit and its "tro", "bls", "mtl".
  void Tick(std::vector<std::string>& frame);

  // Who hears the verbs from now on (null: nobody). A copy of the battle hears nobody.
  void Tap(TBattleTap* tap) { tap_ = tap; }

  TBattle(const TBattle& other) : field_(other.field_), rng_(other.rng_), hits_(other.hits_) {}
  TBattle& operator=(const TBattle& other) {
    field_ = other.field_;
    rng_ = other.rng_;
    hits_ = other.hits_;
    return *this;
  }

 private:
  TField field_;
  TGenerator rng_;
  std::vector<THit> hits_;
  TBattleTap* tap_ = nullptr;
};

// Whether code is one of the seven key commands.
bool IsKeyCode(std::string_view code);

// What a tank's angles mean on the field, for those that plan moves (the computer-driven tanks):
// the forward step of a hull angle, and where a new bullet starts and how it steps for a turret
// angle.
struct TShot {
  int ox, oy, dx, dy;
};
void HullStep(std::uint8_t hullAngle, int& dx, int& dy);
TShot Muzzle(std::uint8_t turretAngle);

}  // namespace kv
