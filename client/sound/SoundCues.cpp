#include "client/sound/SoundCues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <variant>

namespace kv {

TPlace TSoundCues::Place(std::int32_t x, std::int32_t y, const TScene& scene) {
  const double dx = double(x) - scene.cameraX, dy = double(y) - scene.cameraY;
  TPlace p;
  p.heard =
      std::abs(dx) <= kViewHalfWidth + kViewMargin && std::abs(dy) <= kViewHalfHeight + kViewMargin;
  // Gain and pan hold outside the view too: your own tank's sounds are heard from anywhere.
  const double corner = std::hypot(double(kViewHalfWidth), double(kViewHalfHeight));
  const double d = std::min(std::hypot(dx, dy) / corner, 1.0);
  p.gain = float(1.0 - (1.0 - kEdgeGain) * d);
  p.pan = float(std::clamp(dx / kViewHalfWidth, -1.0, 1.0) * kPanWidth);
  return p;
}

void TSoundCues::Bullet(int bullet, std::int32_t x, std::int32_t y, std::int32_t life,
                        const TScene& scene) {
  if (bullet < 0 || bullet >= kBullets) return;
  std::int32_t& last = lives_[std::size_t(bullet)];
  const bool explosion = hitPending_ && life == 1;
  const bool own = explosion && hitOnOwn_;
  hitPending_ = false;
  hitOnOwn_ = false;
  // A new bullet: young, and not one that was already flying (a number used again after a lost
  // last report counts too, since its life starts over higher). A bullet first seen in mid-flight,
  // by a client that just came in, was fired before it listened.
  const bool shot = life > 1 && life >= kFirstLife - kLostReports && (last <= 1 || life > last);
  last = life;
  if (shot) {
    const int owner = BulletOwner(bullet);
    TPlace p = Place(x, y, scene);
    if (owner == scene.ownSlot) {
      p.heard = true;
      p.gain = 1.0f;
    }
    if (p.heard) sink_.Play(TSound::shot, p.gain, p.pan);
  }
  if (explosion) {
    TPlace p = Place(x, y, scene);
    if (own && !p.heard) p = {true, 1.0f, 0.0f};
    if (p.heard) sink_.Play(TSound::explosion, p.gain, p.pan);
  }
}

void TSoundCues::Hit(int slot, const TScene& scene) {
  if (slot < 1 || slot > kSlots) return;
  hitPending_ = true;
  // One bullet may hit several tanks: the explosion is loud if any of them is yours.
  if (slot == scene.ownSlot) {
    hitOnOwn_ = true;
    sink_.Play(TSound::hit, 1.0f, 0.0f);
    return;
  }
  const TSceneTank& t = scene.tanks[std::size_t(slot)];
  const TPlace p = Place(t.x, t.y, scene);
  if (p.heard) sink_.Play(TSound::hit, p.gain, p.pan);
}

void TSoundCues::Crates(const std::array<int, 2 * kCrates>& xy, const TScene& scene) {
  for (std::size_t c = 0; c < std::size_t(kCrates); ++c) {
    const int oldX = crates_[2 * c], oldY = crates_[2 * c + 1];
    // Before the first "bls:" every crate sits at 0, 0: nothing was picked up then.
    const bool moved = oldX > 0 && (xy[2 * c] != oldX || xy[2 * c + 1] != oldY);
    if (!moved) continue;
    const TPlace p = Place(oldX, oldY, scene);
    if (p.heard) sink_.Play(TSound::crate, p.gain, p.pan);
  }
  crates_ = xy;
}

void TSoundCues::EndOfTick(const TScene& scene) {
  // A tick closes any wait for an explosion whose "tro:" was lost.
  hitPending_ = false;
  hitOnOwn_ = false;
  for (int slot = 1; slot <= kSlots; ++slot) {
    const TSceneTank& t = scene.tanks[std::size_t(slot)];
    TPlace p = Place(t.x, t.y, scene);
    const bool own = slot == scene.ownSlot;
    float gain = 0;
    if (t.present && (own || p.heard)) gain = own ? kOwnEngineGain : kOtherEngineGain * p.gain;
    if (own) p.pan = 0;
    const float pitch = t.throttle > 0 ? kDrivePitch : t.throttle < 0 ? kReversePitch : kIdlePitch;
    sink_.SetEngine(slot - 1, gain, p.pan, pitch);
  }
}

void TSoundCues::GotTank() {
  sink_.Play(TSound::chime, kChimeGain, 0.0f);
}

void TSoundCues::RoundWon() {
  sink_.Play(TSound::roundWon, kRoundWonGain, 0.0f);
}

void TSoundCues::Hear(const TDecodedMessage& decoded, const TScene& scene) {
  if (!decoded.Complete()) return;
  const TServerMessage& m = decoded.message;
  if (const auto* tro = std::get_if<TTroMessage>(&m)) {
    Bullet(tro->Bullet(), tro->x, tro->y, tro->life, scene);
  } else if (const auto* sng = std::get_if<TSngMessage>(&m)) {
    Hit(sng->slot, scene);
  } else if (const auto* bls = std::get_if<TBlsMessage>(&m)) {
    Crates(bls->xy, scene);
  } else if (std::holds_alternative<TRndMessage>(m)) {
    RoundWon();
  } else if (std::holds_alternative<TEndOfTickMessage>(m)) {
    // "mtl:" closes a join, "mtl" a tick: the engines follow either.
    EndOfTick(scene);
  } else if (std::holds_alternative<TOffMessage>(m)) {
    Reset();
  }
}

void TSoundCues::Reset() {
  for (int e = 0; e < kSlots; ++e) sink_.SetEngine(e, 0.0f, 0.0f, kIdlePitch);
  lives_.fill(0);
  crates_.fill(0);
  hitPending_ = false;
  hitOnOwn_ = false;
}

}  // namespace kv
