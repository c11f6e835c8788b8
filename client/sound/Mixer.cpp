/*
 * Mixes one-shot sounds and four looping engine sounds into interleaved stereo 16-bit frames for
 * the device thread. The game thread's Play, SetEngine, SetVolume and SetMuted only queue commands
 * or set targets under the mutex. Render takes them all at once, applies them with Take, and then
 * mixes 256-frame chunks through MixChunk under a ramping master gain and a soft limiter. Voices,
 * engines and master_ belong to the device thread alone, and published_ is the only value it hands
 * back.
 */
#include "client/sound/Mixer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kv {

void PanGains(float gain, float pan, float& left, float& right) {
  // Pan -1 gives angle 0 (all gain left), pan 0 gives π/4 (0.707 on each side), pan 1 gives π/2;
  // since cos² + sin² = 1, the power stays the same across the sweep.
  const float angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * float(std::numbers::pi / 4);
  left = gain * std::cos(angle);
  right = gain * std::sin(angle);
}

TMixer::TMixer(const TSoundBank& bank) : bank_(bank) {
  // The four engines start at different points of the loop, so that they never beat in unison.
  const std::size_t loop = bank_[TSound::engine].size();
  for (std::size_t e = 0; e < engines_.size(); ++e)
    engines_[e].position = double(loop * e / engines_.size());
}

void TMixer::Play(TSound sound, float gain, float pan) {
  TCommand c;
  c.kind = TCommand::TKind::play;
  c.sound = sound;
  c.gain = gain;
  c.pan = pan;
  std::lock_guard lock(mutex_);
  // When the queue is full the sound is dropped without notice until the next Render empties it.
  if (queued_ < kQueue) queue_[std::size_t(queued_++)] = c;
}

void TMixer::SetEngine(int e, float gain, float pan, float pitch) {
  if (e < 0 || e >= kEngines) return;
  TCommand c;
  c.kind = TCommand::TKind::steer;
  c.engine = e;
  c.gain = gain;
  c.pan = pan;
  c.pitch = pitch;
  std::lock_guard lock(mutex_);
  // The newest setting of an engine replaces one still waiting.
  for (int i = 0; i < queued_; ++i) {
    TCommand& q = queue_[std::size_t(i)];
    if (q.kind == TCommand::TKind::steer && q.engine == e) {
      q = c;
      return;
    }
  }
  if (queued_ < kQueue) queue_[std::size_t(queued_++)] = c;
}

void TMixer::SetVolume(float volume) {
  std::lock_guard lock(mutex_);
  volume_ = std::clamp(volume, 0.0f, 1.0f);
  masterTarget_ = muted_ ? 0.0f : volume_;
}

void TMixer::SetMuted(bool muted) {
  std::lock_guard lock(mutex_);
  muted_ = muted;
  masterTarget_ = muted_ ? 0.0f : volume_;
}

void TMixer::Take(const TCommand& c) {
  if (c.kind == TCommand::TKind::steer) {
    TEngine& e = engines_[std::size_t(c.engine)];
    // The pan is stored at unit gain and multiplied by the engine's own gain while mixing, so the
    // two glide separately.
    e.targetGain = std::max(c.gain, 0.0f);
    PanGains(1.0f, c.pan, e.targetLeft, e.targetRight);
    e.targetPitch = std::clamp(c.pitch, 0.25f, 4.0f);
    return;
  }
  const std::vector<std::int16_t>& pcm = bank_[c.sound];
  // An empty sound or zero gain takes no voice at all.
  if (pcm.empty() || c.gain <= 0) return;
  // A free voice, or else the one that started first.
  TVoice* v = &voices_[0];
  // The first free voice wins; with none free, the smallest started value, which is the oldest, is
  // cut off and reused.
  for (TVoice& candidate : voices_) {
    if (!candidate.pcm) {
      v = &candidate;
      break;
    }
    if (candidate.started < v->started) v = &candidate;
  }
  v->pcm = &pcm;
  v->position = 0;
  v->started = ++started_;
  PanGains(c.gain, c.pan, v->left, v->right);
}

void TMixer::MixChunk(float* mix, int frames) {
  std::fill(mix, mix + 2 * frames, 0.0f);
  for (TVoice& v : voices_) {
    if (!v.pcm) continue;
    // n is what the voice has left, at most the chunk, so the read never runs past the sound's
    // end.
    const std::size_t n = std::min(std::size_t(frames), v.pcm->size() - v.position);
    const std::int16_t* in = v.pcm->data() + v.position;
    for (std::size_t i = 0; i < n; ++i) {
      const float s = float(in[i]) * (1.0f / 32768.0f);
      mix[2 * i] += s * v.left;
      mix[2 * i + 1] += s * v.right;
    }
    v.position += n;
    if (v.position >= v.pcm->size()) v.pcm = nullptr;
  }
  const std::vector<std::int16_t>& loop = bank_[TSound::engine];
  if (!loop.empty()) {
    const double size = double(loop.size());
    // Gain, pan and pitch glide towards what was asked, a chunk at a time: no clicks.
    const float step = std::min(1.0f, float(frames) / float(kGlideFrames));
    for (TEngine& e : engines_) {
      const float g0 = e.gain, l0 = e.left, r0 = e.right;
      e.gain += (e.targetGain - e.gain) * step;
      e.left += (e.targetLeft - e.left) * step;
      e.right += (e.targetRight - e.right) * step;
      e.pitch += (e.targetPitch - e.pitch) * step;
      // An engine that stays silent over the chunk is skipped, and its loop position does not
      // advance meanwhile.
      if (g0 < 1e-4f && e.gain < 1e-4f) continue;
      for (int i = 0; i < frames; ++i) {
        // Within the chunk, gain and pan move linearly from their old values to the new ones, so
        // each chunk boundary is continuous.
        const float k = float(i) / float(frames);
        const float g = g0 + (e.gain - g0) * k;
        const std::size_t a = std::size_t(e.position);
        // The frame after the loop's last one is its first, so interpolation wraps smoothly.
        const std::size_t b = a + 1 < loop.size() ? a + 1 : 0;
        const float frac = float(e.position - double(a));
        // Linear interpolation between neighbouring frames lets a pitch that is not a whole number
        // read between samples.
        const float s = (float(loop[a]) + (float(loop[b]) - float(loop[a])) * frac) / 32768.0f;
        mix[2 * i] += s * g * (l0 + (e.left - l0) * k);
        mix[2 * i + 1] += s * g * (r0 + (e.right - r0) * k);
        e.position += e.pitch;
        if (e.position >= size) e.position -= size;
      }
    }
  }
}

void TMixer::Render(std::int16_t* out, int frames) {
  std::array<TCommand, kQueue> taken;
  int count = 0;
  float target = 0;
  {
    std::lock_guard lock(mutex_);
    count = queued_;
    // Only the copy happens under the lock; Take and all the mixing run after it is released.
    std::copy_n(queue_.begin(), count, taken.begin());
    queued_ = 0;
    target = masterTarget_;
  }
  for (int i = 0; i < count; ++i) Take(taken[std::size_t(i)]);

  constexpr int kChunk = 256;
  std::array<float, 2 * kChunk> mix;
  while (frames > 0) {
    const int n = std::min(frames, kChunk);
    MixChunk(mix.data(), n);
    // The master gain ramps over the chunk, so a mute or a volume step makes no click.
    const float m0 = master_;
    master_ = target;
    for (int i = 0; i < n; ++i) {
      const float m = m0 + (master_ - m0) * float(i) / float(n);
      for (int c = 0; c < 2; ++c) {
        // Many loud sounds at once are limited softly rather than clipped hard.
        float s = mix[std::size_t(2 * i + c)] * m;
        // The curve meets the straight line at 0.8 and never passes 1.0; for example 1.0 becomes
        // 0.8 + 0.2 × tanh(1) ≈ 0.952.
        if (s > 0.8f) s = 0.8f + 0.2f * std::tanh((s - 0.8f) * 5.0f);
        if (s < -0.8f) s = -0.8f + 0.2f * std::tanh((s + 0.8f) * 5.0f);
        out[2 * i + c] = std::int16_t(std::lround(s * 32767.0f));
      }
    }
    out += 2 * n;
    frames -= n;
  }
  // The count is published only after the buffer holds the new sounds' first frames, and the
  // release store pairs with the acquire in SoundsStarted.
  published_.store(started_, std::memory_order_release);
}

}  // namespace kv
