#pragma once
// One's own tank ahead of the server: each key command the client sends for its own tank turns,
// starts or stops the tank here at once, by the same rules and step tables the server's battle
// applies (protocol/wire/Steps.h), so the next frame shows it. Each tick then tells which of the
// keys the server has applied: those leave the list, the rest stay applied over the tick's tank.
// Where the tick's tank stands somewhere else than the prediction had it, the difference is not
// shown as a jump but spread over a few frames (a key the server took a tick later than the
// client thought, or never); a tick that the keys do not explain (a new life, a lost tick) is
// shown as it is, at once. Free of Qt.
#include <cstdint>
#include <string_view>
#include <vector>

#include "client/core/Mirror.h"
#include "client/core/Motion.h"

namespace kv {

// The tank after one key command ("kdr", "ktr", "kes", "kte", "kup", "kdw"), as the server's
// battle changes it; any other code ("ksp" among them) leaves it as it is.
TTankView ApplyTankKey(TTankView tank, std::string_view code);
// The tank after one tick's move: its throttle along its hull's step, kept inside the field.
TTankView StepTank(TTankView tank);

class TPrediction {
 public:
  // A key the server has not shown applied after this long is taken as lost.
  static constexpr std::int64_t kKeyWaitMs = 200;
  // A correction fades out over this long (six frames at 60 Hz).
  static constexpr std::int64_t kBlendMs = 100;
  // A correction larger than this many pixels on either axis is shown at once.
  static constexpr std::int32_t kSnapPixels = 12;
  // Keys kept waiting for a tick at most.
  static constexpr std::size_t kMaxPending = 64;

  // The client sent key command code for its own tank at nowMs.
  void Key(std::string_view code, std::int64_t nowMs);
  // A tick ended at nowMs and tank is the own tank in it.
  void Tick(const TTankView& tank, std::int64_t nowMs);
  // No tank of one's own any more (left, signed off, the server restarted).
  void Forget();

  // A tick with the own tank has come since the last Forget.
  bool Known() const { return known_; }
  // The own tank as the last tick told it.
  const TTankView& TickTank() const { return tank_; }
  // The own tank at the last tick with the keys the server has not yet applied.
  TTankView Tank() const;
  // Where the own tank is drawn at nowMs in display mode 3: Tank() moved on by its throttle for
  // the part of the tick that has passed (as TMotion moves every tank), plus what is left of the
  // last correction.
  TFinePoint FineAt(std::int64_t nowMs) const;
  // The last tick's correction: where the prediction had the tank when the tick came, less
  // where the tick put it (fine units; zero when the prediction was right or the tank was put
  // somewhere new).
  TFinePoint LastCorrection() const { return error_; }
  // What the picture still carries of the corrections at the last tick (fine units), fading out
  // over kBlendMs from then.
  TFinePoint Blending() const { return correction_; }
  std::size_t PendingKeys() const { return pending_.size(); }

 private:
  struct TPendingKey {
    std::string_view code;  // one of the static key codes
    std::int64_t sentMs = 0;
  };
  TFinePoint Uncorrected(std::int64_t nowMs) const;

  bool known_ = false;
  TTankView tank_{};  // the own tank at the last tick
  std::int64_t tickMs_ = 0;
  std::vector<TPendingKey> pending_;
  TFinePoint error_{};
  TFinePoint correction_{};
  std::int64_t correctionMs_ = 0;
  bool correcting_ = false;
};

}  // namespace kv
