# The cadence of a real srvKV as one watcher sees it, with N players on their own loopback
# addresses (four of them steering and firing). Run it only in a network namespace of its own:
#
#   unshare -n sh -c 'ip link set lo up && python3 bench/cadence_load.py 256 build/release/bin/srvKV 20'
#
# Environment: START (s to wait for the server), SETTLE (s after the log-ins, while the checker
# hashes the plain passwords), PREFILL (extra registry rows), REGISTER_AT (s into the measurement
# when a newcomer registers, which saves the registry), FRAMES=1 (every player asks for whole
# frames with "frm:" once seated: one datagram a tick each). Only the watcher reads its socket.
# Run inside a private network namespace: starts srvKV from a copy, seats N players from a
# registry with plain passwords, then records the arrival times of "mtl" at one watcher.
import os, socket, subprocess, sys, time, shutil, statistics, select
n = int(sys.argv[1]); exe = sys.argv[2]; secs = float(sys.argv[3]) if len(sys.argv) > 3 else 20
d = f"/tmp/kv_cadence_{n}_{os.getpid()}"; os.makedirs(d, exist_ok=True)
shutil.copy(exe, d + "/srvKV")
with open(d + "/cadastro.txt", "wb") as f:
    f.write(b",Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n")
    for i in range(n): f.write(b",p%d,s%d,,0,300,300,15,0,\r\n" % (i, i))
    h = b"$argon2id$v=19$m=19456;t=2;p=1$" + b"Q" * 22 + b"$" + b"h" * 43
    for i in range(int(os.environ.get("PREFILL", "0"))):
        f.write(b",x%d,%s,192.168.1.%d,0,912,1040,15,0,\r\n" % (i, h, i % 250))
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
srv = subprocess.Popen([d + "/srvKV"], env=env, stderr=open(d + "/err.txt", "wb"))
time.sleep(float(os.environ.get("START", "1.5")))
def ip(i): return "127.0.%d.%d" % (1 + i // 250, 1 + i % 250)
socks = []
for i in range(n):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind((ip(i), 9769)); socks.append(s)
for i, s in enumerate(socks):
    s.sendto(b"#-/p%d|s%d|png:" % (i, i), ("127.0.0.1", 9770))
    if i % 32 == 31: time.sleep(0.05)
time.sleep(float(os.environ.get("SETTLE", "15")))   # plain passwords are hashed in the background
frames = os.environ.get("FRAMES", "0") == "1"
if frames:
    for i, s in enumerate(socks):
        s.sendto(b"#-/p%d|s%d|frm:" % (i, i), ("127.0.0.1", 9770))
        if i % 32 == 31: time.sleep(0.05)
    time.sleep(0.5)
w = socks[-1]; w.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
while True:
    r, _, _ = select.select([w], [], [], 0)
    if not r: break
    w.recv(4096)
cpu0 = open(f"/proc/{srv.pid}/stat").read().split(); t0 = time.time()
times = []; count = 0
end = time.time() + secs
nextkey = 0; keyturn = 0
regat = float(os.environ.get("REGISTER_AT", "0")); regtime = None
if regat:
    newcomer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); newcomer.bind(("127.0.9.9", 9769))
while time.time() < end:
    if time.time() >= nextkey:   # the four tanks steer and fire
        nextkey = time.time() + 0.1; keyturn += 1
        for k in range(4):
            socks[k].sendto(b"#-/p%d|s%d|%s:%d" % (k, k, b"ksp" if keyturn % 2 else (b"kdr" if keyturn % 8 < 4 else b"kup"), k + 1), ("127.0.0.1", 9770))
    if regat and regtime is None and time.time() > end - secs + regat:
        regtime = time.monotonic(); newcomer.sendto(b"#-/novo|pw|png:", ("127.0.0.1", 9770))
    r, _, _ = select.select([w], [], [], 0.02)
    if not r: continue
    b = w.recv(4096); count += 1
    if b == b"mtl" or (b.startswith(b"frm:") and b.endswith(b"\nmtl")): times.append(time.monotonic())
cpu1 = open(f"/proc/{srv.pid}/stat").read().split(); t1 = time.time()
ticks = os.sysconf("SC_CLK_TCK")
cpu = (int(cpu1[13]) + int(cpu1[14]) - int(cpu0[13]) - int(cpu0[14])) / ticks
iv = sorted((b - a) * 1000 for a, b in zip(times, times[1:]))
if regtime is not None:
    near = [(b - a) * 1000 for a, b in zip(times, times[1:]) if regtime - 0.5 < b < regtime + 5]
    print(f"registration at +{regat}s: {len(near)} intervals in the 5 s after it, max {max(near):.1f} ms")
t2 = time.time(); srv.terminate(); srv.wait(); print(f"shutdown took {time.time() - t2:.2f} s")
if not iv: print(n, "no ticks seen"); sys.exit(1)
p99 = iv[min(len(iv) - 1, int(0.99 * len(iv)))]
print(f"{'frames' if frames else 'messages'} online={n} ticks={len(times)} interval mean={statistics.mean(iv):.2f} ms p99={p99:.2f} ms max={iv[-1]:.2f} ms "
      f"server CPU={cpu / (t1 - t0) * 100:.0f}% of a core ({cpu / max(1, len(times)) * 1000:.1f} ms/tick) "
      f"datagrams/tick at watcher={count / max(1, len(times)):.1f}")
print(open(d + "/err.txt").read()[-500:])
shutil.rmtree(d)
