#!/usr/bin/env python3
"""What a client is told, seen from beside it: reads every UDP datagram to port 9769 on an
interface (a raw packet socket, so korvane keeps its port) and keeps a JSON state file:
  tanks:  slot -> [present, x, y, throttle, hullAngle, turretAngle, ammo] (the latest "tnk:")
  first:  slot -> the first "tnk:" seen with the tank present
  moved:  slots whose present tank has been at two different places
  turned: slots whose present tank's turret has pointed two ways
  shots:  slot -> bullets of that tank seen in flight (its "tro:" records at a new bullet's life)
  niks:   slot -> nickname (from "nik:"), ticks: "mtl" count, hits: slot -> "sng:" count
  rounds: the winners' slots of the rounds won ("rnd:"), in order; matches: [slot, nickname] of
          each match won ("mch:"); match: the latest "mst:" [round, hits, rounds]; mscores:
          slot -> the latest "msc:" [rounds, given, taken, gained]
  jogs:   every own slot told ("jog:"), places: every place in the line told ("fla:"), in order
  malformed: datagrams that were no well-formed message
usage: sniffer.py STATE_FILE INTERFACE
"""
import json
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvproto as kp  # noqa: E402

state_path, interface = sys.argv[1], sys.argv[2]
# A datagram socket of the packet family: frames arrive without their link-layer header.
sock = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(0x0800))
sock.bind((interface, 0))
sock.settimeout(0.05)

state = {"tanks": {}, "first": {}, "moved": [], "turned": [], "shots": {}, "niks": {},
         "ticks": 0, "hits": {}, "malformed": 0, "rounds": [], "matches": [], "match": [],
         "mscores": {}, "jogs": [], "places": []}
last_write = 0.0


def count(table, key):
    table[key] = table.get(key, 0) + 1


def handle(m):
    if isinstance(m, kp.Tnk):
        slot = str(m.slot)
        t = list(m[1:])
        state["tanks"][slot] = t
        if m.present != 1:
            state["first"].pop(slot, None)
            return
        first = state["first"].setdefault(slot, t)
        if (first[1], first[2]) != (m.x, m.y) and slot not in state["moved"]:
            state["moved"].append(slot)
        if first[5] != m.turret and slot not in state["turned"]:
            state["turned"].append(slot)
    elif isinstance(m, kp.Nik):
        state["niks"][str(m.slot)] = m.nick
    elif isinstance(m, kp.Sng):
        count(state["hits"], str(m.slot))
    elif isinstance(m, kp.Tro):
        if m.life == kp.NEW_BULLET_LIFE:
            count(state["shots"], str(m.owner))
    elif isinstance(m, kp.Mtl):
        state["ticks"] += 1
    elif isinstance(m, kp.Rnd):
        state["rounds"].append(m.slot)
    elif isinstance(m, kp.Mch):
        state["matches"].append([m.slot, m.nick])
    elif isinstance(m, kp.Mst):
        state["match"] = list(m)
    elif isinstance(m, kp.Msc):
        state["mscores"][str(m.slot)] = list(m[1:])
    elif isinstance(m, kp.Jog):
        state["jogs"].append(m.slot)
    elif isinstance(m, kp.Fla):
        state["places"].append(m.place)


def udp_payload(frame):
    """The payload of an IPv4 UDP datagram to the client's port, or None."""
    ihl = (frame[0] & 0x0F) * 4
    if frame[9] != 17 or len(frame) < ihl + 8:
        return None
    _, dport, length, _ = struct.unpack("!HHHH", frame[ihl:ihl + 8])
    return frame[ihl + 8:ihl + length] if dport == kp.CLIENT_PORT else None


while True:
    try:
        frame = sock.recv(4096)
    except socket.timeout:
        frame = None
    data = udp_payload(frame) if frame else None
    if data is not None:
        for message in kp.messages(data):
            try:
                handle(kp.decode(message))
            except kp.ProtocolError as e:
                print("malformed:", message[:40], e, flush=True)
                state["malformed"] += 1
    now = time.monotonic()
    if now - last_write > 0.05:
        tmp = state_path + ".tmp"
        with open(tmp, "w") as out:
            json.dump(state, out)
        os.replace(tmp, state_path)
        last_write = now
