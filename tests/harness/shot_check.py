#!/usr/bin/env python3
"""Checks a korvane screenshot (import -window root) against what the game must show.

  shot_check.py view SHOT MAP X Y     the 800 x 400 view shows MAP's block around (X, Y) and a
                                      tank sprite covers the centre
  shot_check.py radar SHOT X Y        a radar dot in a slot's colour marks world position (X, Y)
  shot_check.py noradar SHOT X Y      no radar dot marks (X, Y)
  shot_check.py photo SHOT N JPEG     panel N shows the photo JPEG in its frame's field
  shot_check.py portrait SHOT N       panel N shows the portrait: neither a photo nor the empty field
  shot_check.py empty SHOT N          panel N shows the empty frame
  shot_check.py splash BEFORE AFTER N blood was splashed on panel N's picture between the two shots
  shot_check.py figures BEFORE AFTER N panel N's figures (points, hits given) changed between the
                                      two shots, and show in the slot's colour
  shot_check.py radarnear SHOT X,Y...  a dot in slot n's colour within two radar pixels of the
                                      n-th place (tanks drive on between a sniff and a shot)
  shot_check.py tanksinview SHOT MAP X,Y... X,Y  with the last place the own tank's, the view
                                      shows a sprite on at least one of the other tanks in it
On a screen above 1024 x 768 the window is drawn at a larger scale (quarters Q):
  shot_check.py scaledview SHOT MAP X Y        the view, at its own scale on the screen (see
                                               layout.py), shows MAP's block around (X, Y)
  shot_check.py scaledradar SHOT Q SLOT X Y    a dot in SLOT's colour marks (X, Y) on the radar
  shot_check.py slotcolours SHOT Q             the four nicknames in their four slot colours
Before a game the view's place holds the list of servers (1024 x 768):
  shot_check.py serverlist SHOT       prints each row of the list, top down: "selected" or
                                      "plain", the screen lines it covers and where its text's ink
                                      begins and ends ("plain 243 253 267 477"); fails on no row
  shot_check.py chatnick BEFORE AFTER SLOT  the chat corner of the view shows more pixels in
                                      SLOT's colour (a nickname) than before; slot 0: the grey of
                                      a player who holds no tank
The board of a match just won (1024 x 768):
  shot_check.py matchboard SHOT SLOT  the board stands over the view: dark behind, framed and
                                      titled in the winner's (SLOT's) colour, its title's words
                                      in white
The window covers the screen, so the controls stand where the layout puts them for its size.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layout import panel_origin, scaled, view as view_rect  # noqa: E402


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


# The colour of each tank slot (radar dot, own ring, nickname), as the client draws it.
SLOT_COLOURS = {1: (0xFF, 0xD4, 0x00), 2: (0x1E, 0xC8, 0xFF), 3: (0xFF, 0x5A, 0x1E),
                4: (0xC8, 0x64, 0xFF)}


def radar_place(sw, sh, x, y):
    """The top-left pixel of the 2 x 2 radar dot for world position (x, y), unscaled."""
    rx, ry = panel_origin(sw, sh)
    return rx + (x - 400) // 20 + 2, ry + (y - 200) // 20 + 3


def radar_dot(shot_path, x, y):
    shot = load(shot_path)
    sw, sh, _ = shot
    px, py = radar_place(sw, sh, x, y)
    dot = {pixel(shot, px + i, py + j) for i in (0, 1) for j in (0, 1)}
    found = [n for n, c in SLOT_COLOURS.items() if dot == {c}]
    print(f"radar at ({px}, {py}) for ({x}, {y}): "
          f"{'slot %d colour' % found[0] if found else 'no dot'}")
    return bool(found)


def close(a, b, tolerance):
    return sum(abs(u - v) for u, v in zip(a, b)) <= tolerance


def scaled_view(shot_path, map_path, x, y):
    shot = load(shot_path)
    sw, sh, _ = shot
    left, top, vw, vh, q = view_rect(sw, sh)
    # The view brought back to 800 x 400 and set against the battlefield's block.
    view = load(shot_path, f"{vw}x{vh}+{left}+{top}")
    assert (view[0], view[1]) == (vw, vh), "the view reaches outside the screenshot"
    raw = subprocess.run(["convert", shot_path, "-crop", f"{vw}x{vh}+{left}+{top}", "+repage",
                          "-resize", "800x400!", "-depth", "8", "ppm:-"],
                         check=True, capture_output=True).stdout
    parts = raw.split(b"\n", 3)
    small = (800, 400, parts[3])
    block = load(map_path, f"800x400+{x - 400}+{y - 200}")
    same = sum(1 for j in range(0, 400, 2) for i in range(0, 800, 2)
               if close(pixel(small, i, j), pixel(block, i, j), 60))
    print(f"scaled view ({vw} x {vh} at {left}, {top}, {q} quarters) around ({x}, {y}): {same} "
          f"of 80000 sampled pixels show the battlefield")
    return same >= 0.8 * 80000


def scaled_radar(shot_path, q, slot, x, y):
    shot = load(shot_path)
    sw, sh, _ = shot
    rx, ry = panel_origin(sw, sh)
    # The middle of the 2 x 2 dot on the radar picture, scaled smoothly.
    cx = rx + int(((x - 400) // 20 + 3) * q / 4)
    cy = ry + int(((y - 200) // 20 + 4) * q / 4)
    got = pixel(shot, cx, cy)
    ok = close(got, SLOT_COLOURS[slot], 90)
    print(f"scaled radar at ({cx}, {cy}) for slot {slot} at ({x}, {y}): {got}")
    return ok


def slot_colours(shot_path, q):
    """Each corner panel's nickname area holds text in its slot's colour."""
    shot = load(shot_path)
    sw, sh, _ = shot
    ok = True
    for n in (1, 2, 3, 4):
        right, bottom = n in (2, 4), n in (3, 4)
        left = (sw - scaled(170, q) if right else 0) + scaled(0 if right else 100, q)
        top = (sh - scaled(100, q) if bottom else 0) + scaled(15, q)
        box = [pixel(shot, left + i, top + j) for j in range(scaled(14, q))
               for i in range(scaled(70, q))]
        hits = sum(1 for p in box if close(p, SLOT_COLOURS[n], 40))
        print(f"panel {n}: {hits} nickname pixels in the slot's colour")
        ok = ok and hits >= 10
    return ok


FIELD = (0x84, 0xAD, 0xB5)


def foto_origin(sw, sh, n):
    """Screen position of the top-left pixel of panel n's 80 x 90 picture."""
    right = n in (2, 4)
    left = (sw - 170 if right else 0) + (85 if right else 5)
    top = (sh - 100 if n in (3, 4) else 0) + 5
    return left, top


def field_pixels(shot, n):
    """The 71 x 80 photo field of panel n, row by row."""
    sw, sh, _ = shot
    fx, fy = foto_origin(sw, sh, n)
    return [pixel(shot, fx + 5 + i, fy + 4 + j) for j in range(80) for i in range(71)]


def empty_share(shot, n):
    field = field_pixels(shot, n)
    return sum(1 for p in field if p == FIELD) / len(field)


def photo(shot_path, n, jpeg_path):
    shot = load(shot_path)
    ref = load(jpeg_path)
    assert ref[0] >= 71 and ref[1] >= 80, "the test photo must cover the field"
    want = [pixel(ref, i, j) for j in range(80) for i in range(71)]
    got = field_pixels(shot, n)
    diff = sum(abs(a - b) for p, q in zip(got, want) for a, b in zip(p, q)) / (3 * len(want))
    print(f"panel {n}: mean difference {diff:.2f} from the photo")
    return diff < 6


def portrait(shot_path, n, jpeg_path=None):
    shot = load(shot_path)
    share = empty_share(shot, n)
    print(f"panel {n}: {share:.0%} of the field is the empty frame's colour")
    return share < 0.5 and not (jpeg_path and photo(shot_path, n, jpeg_path))


def empty(shot_path, n):
    share = empty_share(load(shot_path), n)
    print(f"panel {n}: {share:.0%} of the field is the empty frame's colour")
    return share > 0.95


def splash(before_path, after_path, n):
    before, after = load(before_path), load(after_path)
    sw, sh, _ = after
    fx, fy = foto_origin(sw, sh, n)
    red = 0
    for j in range(90):
        for i in range(80):
            a = pixel(after, fx + i, fy + j)
            if a != pixel(before, fx + i, fy + j) and a[0] >= 90 and a[0] > 2 * a[1] + 20 \
                    and a[0] > 2 * a[2] + 20:
                red += 1
    print(f"panel {n}: {red} pixels turned blood red")
    return red >= 15


def figures_box(sw, sh, n):
    """Panel n's figures: under its colour band, beside the photo, above the count."""
    right, bottom = n in (2, 4), n in (3, 4)
    left = (sw - 170 if right else 0) + (0 if right else 100)
    top = (sh - 100 if bottom else 0) + 38
    return left, top, 70, 32


def figures(before_path, after_path, n):
    before, after = load(before_path), load(after_path)
    left, top, w, h = figures_box(after[0], after[1], n)
    changed = coloured = 0
    for j in range(h):
        for i in range(w):
            a = pixel(after, left + i, top + j)
            near = close(a, SLOT_COLOURS[n], 40)
            coloured += near
            changed += near and a != pixel(before, left + i, top + j)
    print(f"panel {n}: {coloured} figure pixels in the slot's colour, {changed} of them new")
    return coloured >= 15 and changed >= 5


def radar_near(shot_path, places):
    shot = load(shot_path)
    sw, sh, _ = shot
    ok = True
    for n, (x, y) in enumerate(places, 1):
        px, py = radar_place(sw, sh, x, y)
        near = any(pixel(shot, px + i, py + j) == SLOT_COLOURS[n]
                   for i in range(-2, 4) for j in range(-2, 4))
        print(f"radar near ({px}, {py}) for slot {n} at ({x}, {y}): {near}")
        ok = ok and near
    return ok


def tanks_in_view(shot_path, map_path, places):
    """The middle of another tank's place in the view differs from the battlefield there."""
    shot = load(shot_path)
    sw, sh, _ = shot
    ax, ay = places[-1]
    block = load(map_path, f"800x400+{ax - 400}+{ay - 200}")
    left, top = (sw - 800) // 2, (sh - 400) // 2
    seen = 0
    for n, (x, y) in enumerate(places[:-1], 1):
        vx, vy = 400 + x - ax, 200 + y - ay
        if not (20 <= vx < 780 and 30 <= vy < 370):
            continue
        box = [(vx + i, vy + j) for i in range(-6, 7) for j in range(-12, 13)]
        covered = sum(1 for i, j in box if pixel(shot, left + i, top + j) != pixel(block, i, j))
        print(f"tank {n} at view ({vx}, {vy}): {covered} of {len(box)} pixels covered")
        seen += covered >= 0.5 * len(box)
    return seen > 0


# The list of servers: its inside on the 800 x 400 view's place, as the window draws it.
LIST_INSIDE = (151, 41, 649, 259)  # left, top, right, bottom (exclusive)


def server_rows(shot_path):
    """The list's rows, top down: (selected, first line, last line, ink from x, ink to x).

    Rows are told apart by their backgrounds: the selected row is a band in the selection's
    colour, a plain row is text on white, and rows of either kind are separated by a line without
    ink or by a change of background."""
    shot = load(shot_path)
    sw, sh, _ = shot
    left, top = (sw - 800) // 2, (sh - 400) // 2
    x0, x1 = left + LIST_INSIDE[0], left + LIST_INSIDE[2]
    y0, y1 = top + LIST_INSIDE[1], top + LIST_INSIDE[3]
    white = (255, 255, 255)
    rows, current = [], None
    for y in range(y0, y1):
        background = pixel(shot, x1 - 4, y)
        band = background != white
        ink = [x for x in range(x0, x1 - 8)
               if sum(abs(a - b) for a, b in zip(pixel(shot, x, y), background)) > 150]
        if not band and not ink:
            current = None
            continue
        if current is None or current[0] != band:
            current = [band, y, y, None, None]
            rows.append(current)
        current[2] = y
        if ink:
            current[3] = min(ink[0], current[3] if current[3] is not None else ink[0])
            current[4] = max(ink[-1], current[4] if current[4] is not None else ink[-1])
    rows = [r for r in rows if r[3] is not None]
    for band, first, last, ink_from, ink_to in rows:
        print("selected" if band else "plain", first, last, ink_from, ink_to)
    return bool(rows)


def chat_nick(before_path, after_path, slot):
    """Pixels of the slot's colour in the view's bottom-left corner, where chat lines stand."""
    colour = SLOT_COLOURS.get(slot, (0xC0, 0xC0, 0xC0))

    def count(path):
        shot = load(path)
        sw, sh, _ = shot
        left, top = (sw - 800) // 2, (sh - 400) // 2
        return sum(1 for y in range(top + 280, top + 394) for x in range(left, left + 400)
                   if pixel(shot, x, y) == colour)

    before, after = count(before_path), count(after_path)
    print(f"chat corner: {before} then {after} pixels in slot {slot}'s colour")
    return after - before >= 10


# Where the board of a match just won stands on the 800 x 400 view (TOverlayLayout).
MATCH_BOARD = (150, 70, 500, 176)
MATCH_TITLE = (150, 80, 500, 26)


def match_board(shot_path, slot):
    shot = load(shot_path)
    sw, sh, _ = shot
    vx, vy = (sw - 800) // 2, (sh - 400) // 2
    bx, by, bw, bh = MATCH_BOARD
    inside = [pixel(shot, vx + x, vy + y) for y in range(by + 4, by + bh - 4)
              for x in range(bx + 4, bx + bw - 4)]
    dark = sum(1 for p in inside if max(p) < 70) / len(inside)
    colour = SLOT_COLOURS[slot]
    frame = [pixel(shot, vx + x, vy + y) for x in range(bx + 4, bx + bw - 4)
             for y in (by, by + 1, by + bh - 2, by + bh - 1)]
    framed = sum(1 for p in frame if close(p, colour, 60)) / len(frame)
    tx, ty, tw, th = MATCH_TITLE
    title = [pixel(shot, vx + x, vy + y) for y in range(ty, ty + th) for x in range(tx, tx + tw)]
    named = sum(1 for p in title if close(p, colour, 60))
    white = sum(1 for p in title if min(p) > 200)
    print(f"match board: {dark:.0%} dark inside, {framed:.0%} of its frame in slot {slot}'s "
          f"colour, title with {named} pixels in that colour and {white} white")
    return dark >= 0.7 and framed >= 0.8 and named >= 40 and white >= 40


def places(args):
    return [tuple(int(v) for v in xy.split(",")) for xy in args]


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "view":
        ok = view(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif what == "radar":
        ok = radar_dot(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif what == "noradar":
        ok = not radar_dot(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif what == "scaledview":
        ok = scaled_view(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif what == "scaledradar":
        ok = scaled_radar(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]),
                          int(sys.argv[6]))
    elif what == "slotcolours":
        ok = slot_colours(sys.argv[2], int(sys.argv[3]))
    elif what == "photo":
        ok = photo(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif what == "portrait":
        ok = portrait(sys.argv[2], int(sys.argv[3]), *sys.argv[4:5])
    elif what == "empty":
        ok = empty(sys.argv[2], int(sys.argv[3]))
    elif what == "splash":
        ok = splash(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif what == "figures":
        ok = figures(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif what == "radarnear":
        ok = radar_near(sys.argv[2], places(sys.argv[3:]))
    elif what == "tanksinview":
        ok = tanks_in_view(sys.argv[2], sys.argv[3], places(sys.argv[4:]))
    elif what == "serverlist":
        ok = server_rows(sys.argv[2])
    elif what == "matchboard":
        ok = match_board(sys.argv[2], int(sys.argv[3]))
    elif what == "chatnick":
        ok = chat_nick(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        sys.exit(f"unknown check {what}")
    sys.exit(0 if ok else 1)
