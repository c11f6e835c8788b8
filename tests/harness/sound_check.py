#!/usr/bin/env python3
"""Checks what a korvane client played, as SDL's disk driver recorded it (SDL_AUDIODRIVER=disk,
SDL_DISKAUDIOFILE=FILE): 16-bit little-endian stereo at 48000 frames a second, written at the
pace of a real device, so a file's size tells the moment.

  sound_check.py shot FILE OFFSET [WAV]   a sound starts within 3 s after byte OFFSET (the
                                          file's size when the shot was fired): the loudest
                                          20 ms after it is at least 3 times the usual loudness
                                          of the second before it and clearly audible; the
                                          excerpt from 1 s before to 3 s after is kept in WAV
A busy machine's client may take a while to hear of its own shot (its datagrams wait), while
the driver writes on at its own pace: hence the long wait, in which nothing else plays loud in
the LAN test.
"""
import array
import math
import os
import sys
import wave

RATE, CHANNELS, WIDTH = 48000, 2, 2
FRAME = CHANNELS * WIDTH
WINDOW = RATE // 50  # 20 ms
AFTER = 3 * RATE  # frames after the shot looked at
AUDIBLE = 600  # RMS of 16-bit samples: about -35 dB below full scale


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


def loudness(samples):
    """RMS of each 20 ms window, both channels together."""
    step = WINDOW * CHANNELS
    out = []
    for i in range(0, len(samples) - step + 1, step):
        part = samples[i:i + step]
        out.append(math.sqrt(sum(v * v for v in part) / len(part)))
    return out


def shot(path, offset, wav_path=None):
    offset -= offset % FRAME
    before_start = max(0, offset - RATE * FRAME)
    before = loudness(read(path, before_start, (offset - before_start) // FRAME))
    after = loudness(read(path, offset, AFTER))
    if len(after) < AFTER // WINDOW:
        print(f"only {len(after) * 20} ms recorded after the shot")
        return False
    usual = sorted(before)[len(before) // 2] if before else 0.0
    loudest = max(after)
    at = after.index(loudest) * 20
    print(f"before the shot: usual loudness {usual:.0f}; after it: loudest {loudest:.0f} "
          f"at {at} ms (of 32767)")
    if wav_path:
        excerpt = read(path, before_start, (offset - before_start) // FRAME + AFTER)
        with wave.open(wav_path, "wb") as w:
            w.setnchannels(CHANNELS)
            w.setsampwidth(WIDTH)
            w.setframerate(RATE)
            w.writeframes(excerpt.tobytes())
    return loudest >= AUDIBLE and loudest >= 3 * usual


if __name__ == "__main__":
    if len(sys.argv) < 4 or sys.argv[1] != "shot" or not os.path.exists(sys.argv[2]):
        sys.exit("usage: sound_check.py shot FILE OFFSET [WAV]")
    sys.exit(0 if shot(sys.argv[2], int(sys.argv[3]), *sys.argv[4:5]) else 1)
