#pragma once
// Which sound the game's news starts, how loud and from which side. The client hands over each
// server message it has decoded, with the scene as it stands (its own slot, where the camera
// looks, the tanks); the cues go to a sink (the mixer, or a test's record).
//
// What is heard: the sounds of your own tank wherever they happen; anything else only while its
// place lies in the 800 x 400 view, panned by its side of the camera and quieter towards the
// view's edge. Nothing here touches a device, a clock or Qt.
#include <array>
#include <cstdint>

#include "assets/sound/Sounds.h"
#include "protocol/wire/GameRules.h"
#include "protocol/wire/ServerMessage.h"

namespace kv {

class TSoundSink {
 public:
  virtual ~TSoundSink() = default;
  virtual void Play(TSound sound, float gain, float pan) = 0;
  // Engine e (0..3, the engine of slot e + 1); gain 0 silences it.
  virtual void SetEngine(int e, float gain, float pan, float pitch) = 0;
};

struct TSceneTank {
  bool present = false;
  std::int32_t x = 0, y = 0;
  std::int32_t throttle = 0;  // -1, 0, 1
};

struct TScene {
  int ownSlot = 0;                             // 0: no tank of your own
  std::int32_t cameraX = 0, cameraY = 0;       // the world point at the middle of the view
  std::array<TSceneTank, kSlots + 1> tanks{};  // [1..4]
};

// Where a sound at (x, y) is heard from, seen from the scene's camera. Gain and pan are given
// outside the view too (the gain no lower than at its corner), for your own tank's sounds.
struct TPlace {
  bool heard = false;
  float gain = 0;  // 1 at the camera, kEdgeGain at the view's corner
  float pan = 0;   // -1 left .. 1 right
};

class TSoundCues {
 public:
  static constexpr int kViewHalfWidth = 400, kViewHalfHeight = 200;
  // A tank whose centre is just off the view still shows: places are heard this far beyond it.
  static constexpr int kViewMargin = 24;
  static constexpr float kEdgeGain = 0.45f;
  static constexpr float kPanWidth =
      0.85f;  // a sound at the view's side edge, not fully in one ear
  static constexpr float kOwnEngineGain = 0.2f, kOtherEngineGain = 0.14f;
  static constexpr float kIdlePitch = 0.8f, kDrivePitch = 1.25f, kReversePitch = 1.05f;
  static constexpr float kChimeGain = 0.8f, kRoundWonGain = 0.8f;
  static constexpr int kFirstLife = 49;   // the first report of a bullet, one tick after firing
  static constexpr int kLostReports = 2;  // a shot still counts when this many reports were lost

  explicit TSoundCues(TSoundSink& sink) : sink_(sink) {}

  static TPlace Place(std::int32_t x, std::int32_t y, const TScene& scene);

  // ---- the server's messages, as decoded ----
  // "tro:" of bullet record bullet (TTroMessage::Bullet(); kNoBullet is ignored): a bullet that
  // appears is a shot (of the tank that owns the record); the life 1 report right after a "sng:"
  // is that hit's explosion.
  void Bullet(int bullet, std::int32_t x, std::int32_t y, std::int32_t life, const TScene& scene);
  // "sng:": tank slot was hit.
  void Hit(int slot, const TScene& scene);
  // "bls:": a crate that moved was picked up where it stood.
  void Crates(const std::array<int, 2 * kCrates>& xy, const TScene& scene);
  // "mtl": the end of a tick: the engines follow the tanks as they now stand.
  void EndOfTick(const TScene& scene);
  // A tank of your own (a join, or a promotion from the line).
  void GotTank();
  // "rnd:": a round was won; everybody hears the fanfare, wherever the winner stands.
  void RoundWon();

  // Any server message as decoded: "tro:", "sng:", "bls:", "rnd:" and "mtl" go to their cues,
  // "off:" resets, the rest is silent. A message whose fields did not all read is not heard.
  void Hear(const TDecodedMessage& decoded, const TScene& scene);

  // The game is over for this client ("off:", the server lost, a new log-in): the engines stop
  // and what the mapping remembers of the last battle is forgotten.
  void Reset();

 private:
  TSoundSink& sink_;
  std::array<std::int32_t, kBullets> lives_{};
  std::array<int, 2 * kCrates> crates_{};
  bool hitPending_ = false;
  bool hitOnOwn_ = false;
};

}  // namespace kv
