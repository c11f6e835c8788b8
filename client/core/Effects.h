#pragma once
// What the renderer draws beyond the mirror: the explosion of a hit, kept on screen for a few
// frames, and the flash of the tank that was hit. Both come from messages the client already
// gets: a tick sends "sng:" for each tank a bullet hits, then that bullet's "tro:" with life 1.
// Frames, not clock time, measure them, so mode 1 (a frame per tick) and mode 2 (the 40 ms
// timer) show them alike.
#include <array>
#include <cstdint>

#include "protocol/wire/GameRules.h"
#include "protocol/wire/ServerMessage.h"

namespace kv {

struct TExplosion {
  std::int32_t x = 0, y = 0;  // world position of the hitting bullet
  int age = -1;               // frames drawn so far; < 0: none
};

class TEffects {
 public:
  static constexpr int kExplosionFrames = 8;  // 320 ms at 25 frames a second
  static constexpr int kFlashFrames = 5;

  // Takes what it needs from one decoded server message: "sng:", "tro:" and the end of a tick.
  // A message with a bad field starts nothing.
  void Note(const TDecodedMessage& decoded);

  // "sng:n": tank n flashes, and the next "tro:" with life 1 is this hit's explosion.
  void NoteHit(int n);
  // Every "tro:" as stored.
  void NoteBullet(std::int32_t x, std::int32_t y, std::int32_t life);
  // "mtl": a hit whose "tro:" was lost is forgotten with its tick.
  void NoteEndOfTick() { hitPending_ = false; }
  // One frame was drawn: every effect grows one frame older.
  void Advance();
  void Clear();

  const std::array<TExplosion, 16>& Explosions() const { return explosions_; }
  // Frames of flashing left for slot n (0: none).
  int Flash(int n) const { return n >= 1 && n <= kSlots ? flash_[static_cast<std::size_t>(n)] : 0; }

 private:
  std::array<TExplosion, 16> explosions_{};
  std::array<int, kSlots + 1> flash_{};
  bool hitPending_ = false;
};

}  // namespace kv
