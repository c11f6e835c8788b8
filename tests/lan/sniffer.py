#!/usr/bin/env python3
"""What a client is told, seen from beside it: reads every UDP datagram to port 9769 on an
interface (a raw packet socket, so korvane keeps its port) and keeps a JSON state file:
  tanks:  slot -> [present, x, y, throttle, hullAngle, turretAngle, ammo] (the latest "tnk:")
  first:  slot -> the first "tnk:" seen with the tank present
  moved:  slots whose present tank has been at two different places
  turned: slots whose present tank's turret has pointed two ways
  shots:  slot -> bullets of that tank seen in flight ("tro:" of its records with life 50 - 1)
  niks:   slot -> nickname (from "nik:"), ticks: "mtl" count, hits: slot -> "sng:" count
usage: sniffer.py STATE_FILE INTERFACE
"""
import json
import os
import socket
import struct
import sys
import time

state_path, interface = sys.argv[1], sys.argv[2]
# A datagram socket of the packet family: frames arrive without their link-layer header.
sock = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(0x0800))
sock.bind((interface, 0))
sock.settimeout(0.05)

state = {"tanks": {}, "first": {}, "moved": [], "turned": [], "shots": {}, "niks": {},
         "ticks": 0, "hits": {}}
last_write = 0.0


def handle(data):
    code, payload = data[:3], data[4:]
    if code == b"tnk":
        f = payload.split(b"|")
        slot = f[0].decode()
        t = [int(v) for v in f[1:8]]
        state["tanks"][slot] = t
        if t[0] != 1:
            state["first"].pop(slot, None)
            return
        first = state["first"].setdefault(slot, t)
        if (first[1], first[2]) != (t[1], t[2]) and slot not in state["moved"]:
            state["moved"].append(slot)
        if first[5] != t[5] and slot not in state["turned"]:
            state["turned"].append(slot)
    elif code == b"nik":
        slot, _, name = payload.partition(b"|")
        state["niks"][slot.decode()] = name.decode("cp1252")
    elif code == b"sng":
        hit = payload.decode()
        state["hits"][hit] = state["hits"].get(hit, 0) + 1
    elif code == b"tro":
        f = payload.split(b"|")
        record, life = int(f[0]) // 5, int(f[3])
        if life == 49:  # the first step of a new bullet
            owner = str(record // 10 + 1)
            state["shots"][owner] = state["shots"].get(owner, 0) + 1
    elif code == b"mtl":
        state["ticks"] += 1


while True:
    try:
        frame = sock.recv(4096)
    except socket.timeout:
        frame = None
    if frame:
        ihl = (frame[0] & 0x0F) * 4
        if frame[9] == 17 and len(frame) >= ihl + 8:
            _, dport, length, _ = struct.unpack("!HHHH", frame[ihl:ihl + 8])
            if dport == 9769:
                try:
                    handle(frame[ihl + 8:ihl + length])
                except (ValueError, IndexError):
                    pass
    now = time.monotonic()
    if now - last_write > 0.05:
        tmp = state_path + ".tmp"
        with open(tmp, "w") as out:
            json.dump(state, out)
        os.replace(tmp, state_path)
        last_write = now
