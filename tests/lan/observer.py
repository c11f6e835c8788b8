#!/usr/bin/env python3
"""A silent third player for the LAN test.

Logs in to srvKV over the server namespace's loopback, answers its pings and keeps what the
server reports in a JSON state file that the test reads:
  tanks: slot -> [present, x, y, throttle, hullAngle, turretAngle, ammo]
  niks:  slot -> nickname (from "nik:"), slot: our own slot, ticks: "mtl" count, bullets: "tro:" count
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


state = {"tanks": {}, "niks": {}, "slot": 0, "ticks": 0, "bullets": 0}
last_write = 0.0
last_login = 0.0
while True:
    now = time.monotonic()
    if state["slot"] == 0 and now - last_login > 2.0:
        send(b"srv:")  # a discovery is also a log-in; repeated until a slot comes
        last_login = now
    try:
        data = sock.recv(4096)
    except socket.timeout:
        data = None
    if data:
        code, payload = data[:3], data[4:]
        if code == b"tnk":
            f = payload.split(b"|")
            state["tanks"][f[0].decode()] = [int(v) for v in f[1:8]]
        elif code == b"nik":
            slot, _, name = payload.partition(b"|")
            state["niks"][slot.decode()] = name.decode("cp1252")
        elif code == b"jog":
            state["slot"] = int(payload)
        elif code == b"mtl":
            state["ticks"] += 1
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
