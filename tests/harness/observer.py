#!/usr/bin/env python3
"""A silent extra player for the LAN tests.

Logs in to srvKV over the server namespace's loopback, answers its pings and keeps what the
server reports in a JSON state file that the tests read:
  tanks: slot -> [present, x, y, throttle, hullAngle, turretAngle, ammo]
  niks:  slot -> nickname (from "nik:"), slot: our own slot, ticks: "mtl" count, bullets: "tro:" count
  hits:  slot -> "sng:" count, malformed: datagrams that were no well-formed message
  pts:   slot -> [points, given, taken] (the latest "pts:"), rounds: [slot, nickname] per "rnd:"
  msgs:  every "msg:" datagram as it came, its bytes as cp1252 text
When the file STATE_FILE.hunt appears holding a slot number, the player drives its own tank in
line with that tank, on a side where no other tank stands in the way, and shoots at it until it is
hit.
When the server has been silent for 3 s the player forgets what it reported (slot 0, no tanks, no
nicknames) and logs in again every 2 s, as a client does, until a slot comes.
The player sends from 127.0.0.1 unless given another loopback address (127.0.0.2, ...): each
address is a player of its own to the server.
usage: observer.py STATE_FILE NICK PASSWORD [ADDRESS]
"""
import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvproto as kp  # noqa: E402

state_path, nick, password = sys.argv[1], sys.argv[2], sys.argv[3]
own_address = sys.argv[4] if len(sys.argv) > 4 else "127.0.0.1"
server = ("127.0.0.1", kp.SERVER_PORT)
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind((own_address, kp.CLIENT_PORT))
sock.settimeout(0.05)


def send(code, argument=""):
    sock.sendto(kp.envelope(nick, password, code, argument), server)


# Headings the hunter uses: both angles turn together, so the turret always points along the hull.
UP, RIGHT, DOWN, LEFT = 0, 64, 128, 192
# Where the hunter fires from: this far from the target along one axis, give or take the slack.
RANGE, SLACK = 170, 50
X_BOUNDS, Y_BOUNDS = (400, 1648), (200, 1848)


def lane_clear(plan, target, others):
    """Whether a shot from the plan's place reaches the target before any other tank's box."""
    axis, side = plan
    t = target[1:3]
    cross, along = (0, 1) if axis == "y" else (1, 0)
    # The bullet flies along `along` within a few pixels of the target's `cross` coordinate; a
    # tank's box reaches 13 pixels across x and 23 across y.
    half = (13, 23)
    near, far = t[along], t[along] + side * (RANGE + SLACK)
    lo, hi = min(near, far), max(near, far)
    for o in others:
        o_xy = o[1:3]
        if abs(o_xy[cross] - t[cross]) < half[cross] + 8 and lo - half[along] < o_xy[along] < hi + half[along]:
            return False
    return True


def plan_hunt(me, target, others):
    """The side of the target to fire from: (axis the shot flies along, +1 or -1), nearest first."""
    plans = []
    for axis, bounds in (("y", Y_BOUNDS), ("x", X_BOUNDS)):
        i = 1 if axis == "x" else 2
        for side in (-1, 1):
            spot = target[i] + side * RANGE
            if not bounds[0] + SLACK <= spot <= bounds[1] - SLACK:
                continue
            other = 2 if axis == "x" else 1
            cost = abs(me[i] - spot) + abs(me[other] - target[other])
            plans.append((not lane_clear((axis, side), target, others), cost, (axis, side)))
    return min(plans)[2] if plans else ("y", -1 if target[2] > 1024 else 1)


def steer(throttle, hull, want, go):
    """One command towards heading `want` with throttle `go` (turning only while stopped)."""
    if hull != want:
        if throttle != 0:
            return "kdw" if throttle > 0 else "kup"
        return "kdr" if (want - hull) % 256 <= 128 else "kes"
    if throttle < go:
        return "kup"
    if throttle > go:
        return "kdw"
    return None


def hunt_step(me, target, plan, phase):
    """One command (or None) per tick towards a hit; returns (command, next phase)."""
    axis, side = plan
    _, mx, my, throttle, hull, _, _ = me
    _, tx, ty, _, _, _, _ = target
    if axis == "y":
        m_cross, t_cross, m_along, t_along = mx, tx, my, ty
        cross_dirs, along_dirs = (LEFT, RIGHT), (UP, DOWN)
    else:
        m_cross, t_cross, m_along, t_along = my, ty, mx, tx
        cross_dirs, along_dirs = (UP, DOWN), (LEFT, RIGHT)
    if phase == "cross":
        # Level with the target across the line of fire, well inside its box.
        if abs(t_cross - m_cross) <= 6:
            return ("kdw", "cross") if throttle > 0 else (None, "along")
        want = cross_dirs[1] if t_cross > m_cross else cross_dirs[0]
        return steer(throttle, hull, want, 1), phase
    spot = t_along + side * RANGE
    facing = along_dirs[0] if side > 0 else along_dirs[1]  # towards the target
    if abs(spot - m_along) <= SLACK:
        command = steer(throttle, hull, facing, 0)
        return (command or "ksp"), phase  # in line, in range, facing it
    # Drive to the spot, forwards or backwards, whichever keeps facing the target.
    go = 1 if (spot - m_along) * (1 if facing == along_dirs[1] else -1) > 0 else -1
    return steer(throttle, hull, facing, go), phase


state = {"tanks": {}, "niks": {}, "slot": 0, "ticks": 0, "bullets": 0, "hits": {},
         "malformed": 0, "pts": {}, "rounds": [], "msgs": []}
hunt_plan, hunt_phase = None, "cross"
shots_wait = 0
# A steering command waits for its effect (or a few ticks) before the next one: on a busy machine
# the answer to a command may take several ticks, and a command repeated on every tick meanwhile
# drives past the spot or reverses. Shots that keep missing send the hunter back to line up.
pending, pending_ticks, shots_since_aligned = None, 0, 0
last_write = 0.0
last_login = 0.0
last_heard = time.monotonic()
while True:
    now = time.monotonic()
    if state["slot"] != 0 and now - last_heard > 3.0:
        state.update(tanks={}, niks={}, slot=0, pts={})
    if state["slot"] == 0 and now - last_login > 2.0:
        # A discovery is also a log-in; repeated until a slot comes. The join names every tank
        # in play, also one seated while this player's own log-in was still being checked.
        send("srv")
        last_login = now
    try:
        data = sock.recv(4096)
    except socket.timeout:
        data = None
    if data:
        last_heard = now
        try:
            m = kp.decode(data)
        except kp.ProtocolError as e:
            print("malformed:", data[:40], e, flush=True)
            state["malformed"] += 1
            m = None
        if isinstance(m, kp.Tnk):
            state["tanks"][str(m.slot)] = list(m[1:])
        elif isinstance(m, kp.Nik):
            state["niks"][str(m.slot)] = m.nick
        elif isinstance(m, kp.Jog):
            state["slot"] = m.slot
        elif isinstance(m, kp.Sng):
            hit = str(m.slot)
            state["hits"][hit] = state["hits"].get(hit, 0) + 1
        elif isinstance(m, kp.Mtl):
            state["ticks"] += 1
            target = None
            if os.path.exists(state_path + ".hunt"):
                target = open(state_path + ".hunt").read().strip()
            me = state["tanks"].get(str(state["slot"]))
            if target in state["tanks"] and me and not state["hits"].get(target):
                prey = state["tanks"][target]
                others = [t for n, t in state["tanks"].items()
                          if t[0] and n not in (target, str(state["slot"]))]
                # Another tank in the line of fire takes the bullets: fire from another side.
                if hunt_plan is None or not lane_clear(hunt_plan, prey, others):
                    hunt_plan, hunt_phase = plan_hunt(me, prey, others), "cross"
                    shots_since_aligned = 0
                    print("hunting slot", target, "at", prey[1:3], "from", hunt_plan, "me at",
                          me[1:5], flush=True)
                if pending is not None and tuple(me[3:5]) == pending and pending_ticks < 4:
                    pending_ticks += 1
                    command = None
                else:
                    pending = None
                    if shots_since_aligned >= 4:
                        print("four shots missed; lining up again, me at", me[1:5], "target at",
                              prey[1:3], flush=True)
                        hunt_phase, shots_since_aligned = "cross", 0
                    command, hunt_phase = hunt_step(me, prey, hunt_plan, hunt_phase)
                if command == "ksp":
                    # One shot in flight at a time: it needs about 30 ticks for 250 pixels.
                    shots_wait -= 1
                    if shots_wait > 0:
                        command = None
                    else:
                        shots_wait = 35
                        shots_since_aligned += 1
                elif command:
                    pending, pending_ticks = tuple(me[3:5]), 0
                if command:
                    send(command, state["slot"])
        elif isinstance(m, kp.Tro):
            state["bullets"] += 1
        elif isinstance(m, kp.Png):
            send("png")
        elif isinstance(m, kp.Pts):
            state["pts"][str(m.slot)] = list(m[1:])
        elif isinstance(m, kp.Rnd):
            state["rounds"].append([m.slot, m.nick])
        elif isinstance(m, kp.Msg):
            state["msgs"].append(data.decode("cp1252", errors="replace"))
    if now - last_write > 0.05:
        tmp = state_path + ".tmp"
        with open(tmp, "w") as out:
            json.dump(state, out)
        os.replace(tmp, state_path)
        last_write = now
