#!/usr/bin/env python3
"""Checks a korvane screenshot (import -window root) against what the game must show.

  shot_check.py view SHOT MAP X Y     the 800 x 400 view shows MAP's block around (X, Y) and a
                                      tank sprite covers the centre
  shot_check.py radar SHOT X Y        a lime radar dot marks world position (X, Y)
  shot_check.py noradar SHOT X Y      no lime radar dot marks (X, Y)
The window covers the screen, so the controls stand where the layout puts them for its size.
"""
import subprocess
import sys


def load(path, crop=None):
    args = ["convert", path]
    if crop:
        args += ["-crop", crop, "+repage"]
    raw = subprocess.run(args + ["-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    # P6\n<w> <h>\n255\n<rgb...>
    parts = raw.split(b"\n", 3)
    w, h = (int(v) for v in parts[1].split())
    return w, h, parts[3]


def pixel(img, x, y):
    w, _, data = img
    i = 3 * (y * w + x)
    return tuple(data[i:i + 3])


def view(shot_path, map_path, x, y):
    shot = load(shot_path)
    sw, sh, _ = shot
    left = (sw - 800) // 2 if sw > 800 else 0
    top = (sh - 400) // 2
    block = load(map_path, f"800x400+{x - 400}+{y - 200}")
    same = sum(1 for j in range(400) for i in range(800)
               if pixel(shot, left + i, top + j) == pixel(block, i, j))
    centre = [(400 + i, 200 + j) for i in range(-10, 11) for j in range(-18, 19)]
    covered = sum(1 for i, j in centre if pixel(shot, left + i, top + j) != pixel(block, i, j))
    print(f"view around ({x}, {y}): {same} of 320000 pixels show the battlefield, "
          f"{covered} of {len(centre)} centre pixels covered by the tank")
    return same >= 0.85 * 320000 and covered >= 0.5 * len(centre)


def radar_dot(shot_path, x, y):
    shot = load(shot_path)
    sw, sh, _ = shot
    px = (sw - 460) // 2 + (x - 400) // 20 + 2
    py = sh - 95 + (y - 200) // 20 + 3
    lime = all(pixel(shot, px + i, py + j) == (0, 255, 0) for i in (0, 1) for j in (0, 1))
    print(f"radar at ({px}, {py}) for ({x}, {y}): {'lime' if lime else 'no dot'}")
    return lime


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "view":
        ok = view(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif what == "radar":
        ok = radar_dot(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif what == "noradar":
        ok = not radar_dot(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(f"unknown check {what}")
    sys.exit(0 if ok else 1)
