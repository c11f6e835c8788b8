#!/usr/bin/env python3
"""A silent third player for the LAN test.

Logs in to srvKV over the server namespace's loopback, answers its pings and keeps what the
server reports in a JSON state file that the test reads:
  tanks: slot -> [present, x, y, throttle, hullAngle, turretAngle, ammo]
  niks:  slot -> nickname (from "nik:"), slot: our own slot, ticks: "mtl" count, bullets: "tro:" count
  hits:  slot -> "sng:" count
When the file STATE_FILE.hunt appears holding a slot number, the player drives its own tank in
line with that tank and shoots at it until it is hit.
When the server has been silent for 3 s the player forgets what it reported (slot 0, no tanks, no
nicknames) and logs in again every 2 s, as a client does, until a slot comes.
usage: observer.py STATE_FILE NICK PASSWORD
"""
import json
import os
import socket
import sys
import time

state_path, nick, password = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
server = ("127.0.0.1", 9770)
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 9769))
sock.settimeout(0.05)


def send(command):
    sock.sendto(b"#-/" + nick + b"|" + password + b"|" + command, server)


# Headings the hunter uses: both angles turn together, so the turret always points along the hull.
UP, RIGHT, DOWN, LEFT = 0, 64, 128, 192


def hunt_step(me, target, phase):
    """One command (or None) per tick towards a hit; returns (command, next phase)."""
    _, mx, my, throttle, hull, _, _ = me
    _, tx, ty, _, _, _, _ = target
    if phase == "x":
        # Level with the target's x, well inside the 25-pixel hit box.
        if abs(tx - mx) <= 6:
            return (b"kdw:", "x") if throttle > 0 else (None, "y")
        want, dist, near = (RIGHT if tx > mx else LEFT), abs(tx - mx), 0
    else:
        want, dist, near = (DOWN if ty > my else UP), abs(ty - my), 1
    if hull != want:
        if throttle != 0:
            return (b"kdw:" if throttle > 0 else b"kup:"), phase
        return (b"kdr:" if (want - hull) % 256 <= 128 else b"kes:"), phase
    if near and 90 <= dist <= 250:
        if throttle != 0:
            return (b"kdw:" if throttle > 0 else b"kup:"), phase
        return b"ksp:", phase  # in line, in range, facing it
    go = 1 if (dist > 250 or not near) else -1  # back off when too close to fire past it
    if throttle < go:
        return b"kup:", phase
    if throttle > go:
        return b"kdw:", phase
    return None, phase


state = {"tanks": {}, "niks": {}, "slot": 0, "ticks": 0, "bullets": 0, "hits": {}}
hunt_phase = "x"
shots_wait = 0
last_write = 0.0
last_login = 0.0
last_heard = time.monotonic()
while True:
    now = time.monotonic()
    if state["slot"] != 0 and now - last_heard > 3.0:
        state.update(tanks={}, niks={}, slot=0)
    if now - last_login > (2.0 if state["slot"] == 0 else 5.0):
        # A discovery is also a log-in; repeated until a slot comes. Seated, it is repeated now
        # and then too: its answer names every tank in play, also one seated while this player's
        # own log-in was still being checked (that join's "nik:" went only to who was online).
        send(b"srv:")
        last_login = now
    try:
        data = sock.recv(4096)
    except socket.timeout:
        data = None
    if data:
        last_heard = now
        code, payload = data[:3], data[4:]
        if code == b"tnk":
            f = payload.split(b"|")
            state["tanks"][f[0].decode()] = [int(v) for v in f[1:8]]
        elif code == b"nik":
            slot, _, name = payload.partition(b"|")
            state["niks"][slot.decode()] = name.decode("cp1252")
        elif code == b"jog":
            state["slot"] = int(payload)
        elif code == b"sng":
            hit = payload.decode()
            state["hits"][hit] = state["hits"].get(hit, 0) + 1
        elif code == b"mtl":
            state["ticks"] += 1
            target = None
            if os.path.exists(state_path + ".hunt"):
                target = open(state_path + ".hunt").read().strip()
            me = state["tanks"].get(str(state["slot"]))
            if target in state["tanks"] and me and not state["hits"].get(target):
                command, hunt_phase = hunt_step(me, state["tanks"][target], hunt_phase)
                if command == b"ksp:":
                    # One shot in flight at a time: it needs about 30 ticks for 250 pixels.
                    shots_wait -= 1
                    if shots_wait > 0:
                        command = None
                    else:
                        shots_wait = 35
                if command:
                    send(command + str(state["slot"]).encode())
        elif code == b"tro":
            state["bullets"] += 1
        elif code == b"png":
            send(b"png:")
    if now - last_write > 0.05:
        tmp = state_path + ".tmp"
        with open(tmp, "w") as out:
            json.dump(state, out)
        os.replace(tmp, state_path)
        last_write = now
