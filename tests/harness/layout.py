#!/usr/bin/env python3
"""Where the korvane window puts its controls on a screen of a given size.

The window covers the screen. On a screen larger than 1024 x 768 it is drawn bigger by quarter
steps (5 quarters on 1920 x 1080): its layout is made for the screen as that scale sees it, and
every designed place and length is then scaled and rounded to the nearest pixel. The log-in
controls, the radar and the quit button sit on the panel at the bottom, centred.

The battlefield view has a scale of its own there: the largest quarter at which it fits
between the panels above and below it (and the screen's width), centred between them; 8 quarters
(1600 x 800) on 1920 x 1080.

The window's own code (client/window/Layout.h) is the reference: a test of the client's window
(WindowLayout.HarnessLayoutAgrees) asks this script for the scale, the bottom panel's corner and
the view on many screens and fails when they differ from the C++ figures.

usage: layout.py WIDTH HEIGHT CONTROL    prints "x y", the screen pixel of CONTROL
       layout.py WIDTH HEIGHT view       prints "x y w h q", the view's rectangle and scale
       layout.py table WxH...            prints "W H q px py x y w h vq" for each screen
"""
import sys

PANEL_W, PANEL_H_FROM_BOTTOM = 460, 95
MAX_VIEW_QUARTERS = 16

# Designed places on the bottom panel: where a click lands or a pixel is read.
CONTROLS = {
    "nick": (165, 11),  # the nickname field
    "password": (295, 11),  # the password field
    "enter": (376, 12),  # the button beside "entrar" / "sair" (enters, and leaves again)
    "quit": (229, 72),  # the wide button in the middle
    "led": (230, 30),  # the connection dot's middle
    "status": (105, 38),  # the status line's top-left corner (250 x 16)
    "radar": (0, 0),  # the radar's top-left corner
}


def quarters(width, height):
    """The window's scale, in quarters."""
    if width <= 1024 and height <= 768:
        return 4
    return max(min(4 * width // 1024, 4 * height // 768), 4)


def scaled(designed, q):
    """A designed length or place on the scaled window."""
    return (designed * q + 2) // 4


def panel_origin(width, height):
    q = quarters(width, height)
    return scaled((width * 4 // q - PANEL_W) // 2, q), height - scaled(PANEL_H_FROM_BOTTOM, q)


def view(width, height):
    """The battlefield view on the window: x, y, width, height and its scale in quarters."""
    q = quarters(width, height)
    w, h = width * 4 // q, height * 4 // q
    # Where the window's scale puts it (up to 1024 x 768, and on a screen too low for more).
    x = (w - 800) // 2 if w > 800 else 0
    rect = (scaled(x, q), scaled((h - 400) // 2, q), scaled(800, q), scaled(400, q), q)
    if width <= 1024 and height <= 768:
        return rect
    # Between the top panels (and the logo) and the bottom ones (and the bottom panel).
    top = max(scaled(100, q), scaled(5, q) + scaled(91, q))
    bottom = min(height - scaled(100, q), height - scaled(95, q))
    room = bottom - top
    # From the largest scale the renderer draws (16 quarters) down to the window's own.
    v = MAX_VIEW_QUARTERS
    while v > q and (400 * v // 4 > room or 800 * v // 4 > width):
        v -= 1
    vw, vh = 800 * v // 4, 400 * v // 4
    if vh <= room and vw <= width:
        return (width - vw) // 2, top + (room - vh) // 2, vw, vh, v
    return rect


def point(width, height, control):
    q = quarters(width, height)
    px, py = panel_origin(width, height)
    dx, dy = CONTROLS[control]
    return px + scaled(dx, q), py + scaled(dy, q)


def table_line(width, height):
    """The window's scale, the bottom panel's corner and the view on one screen."""
    return (width, height, quarters(width, height), *panel_origin(width, height),
            *view(width, height))


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "table":
        for size in sys.argv[2:]:
            print(*table_line(*(int(v) for v in size.split("x"))))
        sys.exit(0)
    if len(sys.argv) != 4 or (sys.argv[3] not in CONTROLS and sys.argv[3] != "view"):
        sys.exit("\n".join(__doc__.strip().splitlines()[-2:]) + "\ncontrols: " +
                 " ".join(CONTROLS))
    if sys.argv[3] == "view":
        print(*view(int(sys.argv[1]), int(sys.argv[2])))
    else:
        print(*point(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]))
