#!/usr/bin/env python3
# What forged datagrams make srvKV send to the addresses they claim: one datagram of each kind
# from a source that never answers, then 60 registered nicknames aimed at 60 such sources, one
# datagram each every 8 s for 30 s. Loopback only: run it inside a network namespace of its own,
#   unshare -rn sh -c 'ip link set lo up && bench/forged_sources.py build/debug/bin/srvKV'
# A forged source is a 127.0.0.x address with a socket bound there that only counts what comes.
import os, shutil, signal, socket, subprocess, sys, tempfile, time

SERVER = ("127.0.0.1", 9770)
CLIENT_PORT = 9769
program = sys.argv[1] if len(sys.argv) > 1 else "build/debug/bin/srvKV"
work = tempfile.mkdtemp(prefix="kv-forged-")
shutil.copy(program, os.path.join(work, "srvKV"))
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
srv = subprocess.Popen([os.path.join(work, "srvKV"), "--bots", "4"], env=env,
                       stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "console"), "w"))


def listener(ip):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((ip, CLIENT_PORT)); s.setblocking(False)
    return s


def drain(socks, counts):
    for s in socks:
        while True:
            try: b = s.recv(4096)
            except BlockingIOError: break
            c = counts.setdefault(s, [0, 0]); c[0] += 1; c[1] += len(b)


def send(ip, data):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((ip, 0)); s.sendto(data, SERVER); s.close()


def join(nick, pw, ip):
    """A player who answers, as a client does: the search, then the answer to "png:"."""
    s = listener(ip); s.setblocking(True); s.settimeout(3)
    s.sendto(b"#-/%s|%s|srv:" % (nick, pw), SERVER)
    deadline = time.time() + 3
    while time.time() < deadline:
        b = s.recv(4096)
        if b == b"png:": s.sendto(b"#-/%s|%s|png:" % (nick, pw), SERVER)
        if b[:4] in (b"jog:", b"fla:"): return s
    raise SystemExit("FAIL: %s did not join" % nick.decode())


time.sleep(2.0)  # srvKV starts
# A known nickname: registered by a player who answers, then gone.
p = join(b"bia", b"segredo", "127.0.0.250")
p.sendto(b"#-/bia|segredo|off:", SERVER); p.close()
# 60 nicknames registered beforehand the same way (one a second with a burst of 30: wait).
prepared = []
for i in range(60):
    if i == 30: time.sleep(31)
    ip = "127.0.1.%d" % (i + 1)
    q = join(b"p%d" % i, b"s%d" % i, ip)
    q.sendto(b"#-/p%d|s%d|off:" % (i, i), SERVER); q.close()
    prepared.append(i)
os.kill(srv.pid, 0)

rows = [("srv: with a new nickname", b"#-/novo1|pw|srv:"),
        ("frm: with a new nickname", b"#-/novo2|pw|frm:"),
        ("png: with a new nickname", b"#-/novo3|pw|png:"),
        ("known nickname and password, new address", b"#-/bia|segredo|srv:"),
        ("wrong password", b"#-/bia|errada|srv:"),
        ("robot nickname", b"#-/robo1|x|srv:"),
        ("banned-style refusal burst: 200 wrong passwords", None)]
print("| one datagram | datagrams to the source | bytes to the source | x bytes in |")
print("|---|---|---|---|")
for n, (name, data) in enumerate(rows):
    ip = "127.0.2.%d" % (n + 1)
    s = listener(ip); counts = {}
    if data is None:
        sent = 0
        for k in range(200):
            d = b"#-/bia|errada%d|srv:" % k; sent += len(d); send(ip, d)
    else:
        sent = len(data); send(ip, data)
    end = time.time() + 12   # beyond the liveness drop of a session that answers nothing
    while time.time() < end:
        drain([s], counts); time.sleep(0.05)
    c = counts.get(s, [0, 0])
    print("| %s (%d B in) | %d | %d | %.2f |" % (name, sent, c[0], c[1], c[1] / sent))
    s.close()

# 60 prepared nicknames at 60 forged addresses, one datagram each every 8 s, 30 s.
socks = [listener("127.0.3.%d" % (i + 1)) for i in range(60)]
counts = {}; sent = 0; t0 = time.time(); nextround = t0
while time.time() < t0 + 30:
    if time.time() >= nextround:
        for i in range(60):
            d = b"#-/p%d|s%d|srv:" % (i, i); sent += len(d); send("127.0.3.%d" % (i + 1), d)
        nextround += 8
    drain(socks, counts); time.sleep(0.02)
drain(socks, counts)
dg = sum(c[0] for c in counts.values()); by = sum(c[1] for c in counts.values())
print("| 60 prepared nicknames at 60 forged addresses, every 8 s for 30 s (%d B in) | %d | %d | %.2f |"
      % (sent, dg, by, by / sent))
srv.send_signal(signal.SIGTERM); srv.wait(timeout=30)
shutil.rmtree(work, ignore_errors=True)
