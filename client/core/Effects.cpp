#include "client/core/Effects.h"

namespace kv {

void TEffects::Note(const TDecodedMessage& decoded) {
  if (std::holds_alternative<TEndOfTickMessage>(decoded.message)) {
    NoteEndOfTick();
    return;
  }
  if (!decoded.Complete()) return;
  if (const auto* sng = std::get_if<TSngMessage>(&decoded.message)) {
    NoteHit(sng->slot);
  } else if (const auto* tro = std::get_if<TTroMessage>(&decoded.message)) {
    if (tro->Bullet() == kNoBullet) return;
    NoteBullet(tro->x, tro->y, tro->life);
  }
}

void TEffects::NoteHit(int n) {
  if (n < 1 || n > 4) return;
  flash_[static_cast<std::size_t>(n)] = kFlashFrames;
  hitPending_ = true;
}

void TEffects::NoteBullet(std::int32_t x, std::int32_t y, std::int32_t life) {
  // The "sng:" of a hit comes right before its bullet's "tro:"; any other "tro:" ends the wait.
  const bool hit = hitPending_ && life == 1;
  hitPending_ = false;
  if (!hit) return;
  // A free place, or else the oldest explosion makes room.
  TExplosion* slot = &explosions_[0];
  for (TExplosion& e : explosions_) {
    if (e.age < 0) {
      slot = &e;
      break;
    }
    if (e.age > slot->age) slot = &e;
  }
  *slot = {x, y, 0};
}

void TEffects::Advance() {
  for (TExplosion& e : explosions_) {
    if (e.age < 0) continue;
    if (++e.age >= kExplosionFrames) e.age = -1;
  }
  for (int& f : flash_)
    if (f > 0) --f;
}

void TEffects::Clear() {
  explosions_.fill(TExplosion{});
  flash_.fill(0);
  hitPending_ = false;
}

}  // namespace kv
