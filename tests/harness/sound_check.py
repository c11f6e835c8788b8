#!/usr/bin/env python3
"""Checks what a korvane client played, as SDL's disk driver recorded it (SDL_AUDIODRIVER=disk,
SDL_DISKAUDIOFILE=FILE): 16-bit little-endian stereo at 48000 frames a second, written at the
pace of a real device, so a file's size tells the moment.

  sound_check.py shot FILE OFFSET SHOT_WAV [WAV]
      the shot's own sound (SHOT_WAV, as the build renders it) starts within 3 s after byte
      OFFSET (the file's size when the shot was fired), clearly audible; the excerpt from 1 s
      before to 3 s after is kept in WAV

The mixer adds each sound to the others at a gain and a pan of its own, so the recording holds
the shot's waveform itself, scaled, on top of whatever else plays (the engines above all). The
check finds it by its shape: where the recording's loudness over time follows the shot's, the
waveforms are lined up sample by sample, and the shot's opening (its loudest part) must then
explain most of what the recording holds there (normalized correlation of the two), at a
loudness that is clearly audible. Both are compared after a filter that keeps the shot's crack
and drops most of an engine's rumble. What played before the shot plays no part, and a hum that is
louder than the shot does not hide it unless it drowns it.

A busy machine's client may take a while to hear of its own shot (its datagrams wait), while
the driver writes on at its own pace: hence the long wait.
"""
import array
import math
import operator
import os
import sys
import wave

RATE, CHANNELS, WIDTH = 48000, 2, 2
FRAME = CHANNELS * WIDTH
WINDOW = RATE // 50  # 20 ms: loudness as heard
AFTER = 3 * RATE  # frames after the shot in which it must start
AUDIBLE = 600  # RMS of 16-bit samples over the shot's loudest 20 ms: about -35 dB below full scale
HOP = RATE // 200  # 5 ms: the steps of the coarse search by loudness
HEAD = RATE * 120 // 1000  # the shot's opening compared sample by sample: 120 ms
ALIGN = RATE * 50 // 1000  # of which the first 50 ms line the two up
MATCH = 0.5  # least normalized correlation of the opening with the recording
SLACK = 10  # steps of HOP either side of a loudness peak in which the waveforms are lined up


def read(path, start, frames):
    """Samples (interleaved) of frames frames from byte start on."""
    with open(path, "rb") as f:
        f.seek(start)
        raw = f.read(frames * FRAME)
    samples = array.array("h")
    samples.frombytes(raw[:len(raw) // FRAME * FRAME])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def read_wav(path):
    """A mono 16-bit WAV's samples."""
    with wave.open(path) as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (1, WIDTH, RATE):
            raise ValueError(f"{path}: not mono 16-bit at {RATE} frames a second")
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def loudness(samples, channels=CHANNELS):
    """RMS of each 20 ms window, all channels together."""
    step = WINDOW * channels
    out = []
    for i in range(0, len(samples) - step + 1, step):
        part = samples[i:i + step]
        out.append(math.sqrt(sum(v * v for v in part) / len(part)))
    return out


def _mono(samples):
    """Left and right added: a sound at any pan keeps its waveform, scaled."""
    return [a + b for a, b in zip(samples[0::2], samples[1::2])]


def _rise(x):
    """Each sample less the one before it: a filter that keeps the shot's crack and little of an
    engine's rumble (about a tenth of the shot's energy, a hundredth of an engine's). Both sides
    go through it, so the shot's waveform still matches, at the same gain."""
    return [b - a for a, b in zip(x, x[1:])]


def _power(x, hop):
    return [sum(v * v for v in x[i:i + hop]) / hop for i in range(0, len(x) - hop + 1, hop)]


def _pearson(a, b):
    n = len(a)
    ma, mb = sum(a) / n, sum(b) / n
    da = [v - ma for v in a]
    db = [v - mb for v in b]
    num = sum(map(operator.mul, da, db))
    den = math.sqrt(sum(v * v for v in da) * sum(v * v for v in db))
    return num / den if den else 0.0


def find(mono, template, span):
    """Where template best lines up with mono, starting within span frames: (frame, normalized
    correlation of the opening there, the template's gain there)."""
    head = _rise(template[:HEAD + 1])
    head_energy = sum(v * v for v in head)
    # Coarse: the loudness envelopes, 5 ms steps.
    env_t = _power(head, HOP)
    env_x = _power(mono, HOP)
    steps = len(env_t)
    coarse = sorted(((_pearson(env_x[w:w + steps], env_t), w)
                     for w in range(0, min(span // HOP, len(env_x) - steps + 1))), reverse=True)
    best = (0.0, 0, 0.0)
    tried = []
    for _, w in coarse:
        if len(tried) == 3:
            break
        if any(abs(w - t) < steps for t in tried):
            continue
        tried.append(w)
        # Fine, on the opening's first 50 ms, then judged on 120 ms. The loudness envelopes peak
        # near the shot, not always on it (the engines' own swell can move the peak by tens of
        # ms), so the search spans SLACK steps either side, sample by sample.
        align = head[:ALIGN]
        lo, hi = max(0, (w - SLACK) * HOP), min(span, (w + SLACK) * HOP, len(mono) - HEAD)
        if lo >= hi:
            continue
        def score(t):
            return sum(map(operator.mul, mono[t:t + ALIGN], align))
        at = max(range(lo, hi), key=score)
        part = mono[at:at + HEAD]
        dot = sum(map(operator.mul, part, head))
        energy = sum(v * v for v in part)
        rho = dot / math.sqrt(energy * head_energy) if energy and head_energy else 0.0
        if rho > best[0]:
            best = (rho, at, dot / head_energy)
    rho, at, gain = best
    return at, rho, gain


def shot(path, offset, shot_wav, wav_path=None):
    offset -= offset % FRAME
    before_start = max(0, offset - RATE * FRAME)
    template = read_wav(shot_wav)
    after = read(path, offset, AFTER + HEAD)
    if len(after) < AFTER * CHANNELS:
        print(f"only {len(after) // CHANNELS * 1000 // RATE} ms recorded after the shot")
        return False
    if wav_path:
        excerpt = read(path, before_start, (offset - before_start) // FRAME + AFTER)
        with wave.open(wav_path, "wb") as w:
            w.setnchannels(CHANNELS)
            w.setsampwidth(WIDTH)
            w.setframerate(RATE)
            w.writeframes(excerpt.tobytes())
    at, rho, gain = find(_rise(_mono(after)), template, AFTER)
    # Left plus right holds the shot at twice its gain on each channel (when in the middle).
    loud = gain / 2 * max(loudness(template, 1))
    rest = loudness(after, CHANNELS)
    usual = sorted(rest)[len(rest) // 2]
    print(f"the shot's waveform lines up best {at * 1000 // RATE} ms after the shot: correlation "
          f"{rho:.2f} (at least {MATCH}), its loudest 20 ms {loud:.0f} (at least {AUDIBLE}, of "
          f"32767); the recording's usual loudness then {usual:.0f}")
    return rho >= MATCH and loud >= AUDIBLE


if __name__ == "__main__":
    if len(sys.argv) < 5 or sys.argv[1] != "shot" or not os.path.exists(sys.argv[2]):
        sys.exit("usage: sound_check.py shot FILE OFFSET SHOT_WAV [WAV]")
    sys.exit(0 if shot(sys.argv[2], int(sys.argv[3]), sys.argv[4], *sys.argv[5:6]) else 1)
