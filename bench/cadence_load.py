# The cadence of a real srvKV as one watcher sees it, with N players on their own loopback
# addresses (four of them steering and firing). Run it only in a network namespace of its own:
#
#   unshare -n sh -c 'ip link set lo up && FRAMES=1 python3 bench/cadence_load.py 4096 build/release/bin/srvKV 20'
#
# Every player stays alive as a client does: each sends "png:" every KEEPALIVE seconds (2 unless
# told), before the server's liveness check would ping it (3 s of silence) or drop it (10 s).
# The server runs with --max-online raised to fit them. The registry holds each player's row with
# a cheap Argon2id hash of its password and its own address as the last one it played from, so
# that a log-in is one check of microseconds (libsodium through ctypes; PLAIN=1, or no libsodium,
# writes plain passwords instead, which the server then hashes one by one at full cost on its
# checker thread, 30 to 50 ms a row here: SETTLE then defaults to 50 ms a row). Players' sockets keep tiny receive
# buffers and are not read while the watcher measures: the script stays cheap beside the server.
#
# The watcher's cadence is taken from the kernel's arrival stamps (SO_TIMESTAMPNS), not from when
# Python got round to reading them. Beside it, unless BASELINE=0, a bare ticker (a process of its
# own that wakes every 40 ms on an absolute schedule, late wake-ups handled as Qt's precise timer
# does, and sends one datagram) is stamped at a second watcher over the same seconds: the cadence
# this machine gives a timer that has nothing else to do, at the same moments.
#
# Environment: START (s before the first log-in), SETTLE (s to wait after the log-ins), PREFILL
# (extra registry rows), REGISTER_AT (s into the measurement when a newcomer registers, which
# saves the registry), FRAMES=1 (every player asks for whole frames with "frm:" once it has its
# answer: one datagram a tick each), READ_ALL=1 (while measuring, every player reads what it
# gets, as a client does: this script then takes most of a processor, and on loopback each
# datagram costs the server more, as the readers' wake-ups are the sender's work), KEEPALIVE,
# BASELINE, CHECK=1 (after the measurement, every player's socket is read for CHECK_WINDOW
# seconds (1, or 0.4 for messages): each must receive each tick
# exactly once; then the figures are judged against the ticker's, and the exit status tells).
import bisect, ctypes, os, resource, select, shutil, socket, statistics, struct, subprocess, sys, time

# The datagrams and the registry's lines as the game writes them: one description, the tests'.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "harness"))
import kvproto as kp  # noqa: E402

n = int(sys.argv[1]); exe = sys.argv[2]; secs = float(sys.argv[3]) if len(sys.argv) > 3 else 20
env_ = os.environ.get
frames = env_("FRAMES", "0") == "1"
keepalive = float(env_("KEEPALIVE", "2"))
check = env_("CHECK", "0") == "1"
baseline = env_("BASELINE", "1") == "1"
SERVER = ("127.0.0.1", 9770)
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)


def log(*a):
    print(*a, flush=True)


def cheap_hash(password):
    """Senha text for password at libsodium's least cost, or None (PLAIN=1, or no libsodium)."""
    return None if env_("PLAIN") == "1" else kp.cheap_senha(password)


def ip(i): return "127.0.%d.%d" % (1 + i // 250, 1 + i % 250)


d = f"/tmp/kv_cadence_{n}_{os.getpid()}"; os.makedirs(d, exist_ok=True)
shutil.copy(exe, d + "/srvKV")
hashed = cheap_hash("senha")
with open(d + "/cadastro.txt", "wb") as f:
    f.write(kp.REGISTRY_HEADER)
    for i in range(n):
        f.write(kp.registry_line(b"p%d" % i, hashed or b"senha", ip(i).encode()))
    h = kp.fake_hash(b"")
    for i in range(int(env_("PREFILL", "0"))):
        f.write(kp.registry_line(b"x%d" % i, h, b"192.168.1.%d" % (i % 250), px=912, py=1040))


def die_with_me():   # the server and the ticker go when this script goes, however it ends
    ctypes.CDLL(None).prctl(1, 9)   # PR_SET_PDEATHSIG, SIGKILL


srv = subprocess.Popen([d + "/srvKV", "--max-online", str(n + 16)], preexec_fn=die_with_me,
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                       stdout=subprocess.DEVNULL, stderr=open(d + "/err.txt", "wb"))


def finish(status):
    srv.terminate(); srv.wait()
    if status: log(open(d + "/err.txt", errors="replace").read()[-1500:])
    shutil.rmtree(d, ignore_errors=True)
    sys.exit(status)


# A socket a player, and a few more.
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
if soft < n + 64:
    if hard != resource.RLIM_INFINITY and hard < n + 64:
        log(f"FAIL: {n} players need {n + 64} open files, the limit is {hard}"); finish(1)
    resource.setrlimit(resource.RLIMIT_NOFILE, (n + 64, hard))
socks = []
for i in range(n):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)   # a few datagrams; the rest are dropped
    s.bind((ip(i), 9769)); s.setblocking(False); socks.append(s)
w = socks[-1]
w.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
w.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
fd_index = {s.fileno(): i for i, s in enumerate(socks)}
watch = select.poll(); watch.register(w.fileno(), select.POLLIN)
poller = select.epoll()


def env(i, command):
    code, _, argument = command.partition(b":")
    return kp.envelope("p%d" % i, "senha", code.decode(), argument.decode())


# ---- staying alive: every player sends "png:" every keepalive seconds, spread evenly ----
alive_t0 = None; alive_next = 0


def keep_alive(now):
    global alive_next, alive_t0
    if alive_t0 is None: alive_t0 = now
    due = int((now - alive_t0) / keepalive * n) + 1
    while alive_next < due:
        i = alive_next % n
        try: socks[i].sendto(env(i, b"png:"), SERVER)
        except BlockingIOError: pass
        alive_next += 1


# ---- log-ins: every player until it has its answer, "jog:" (a tank) or "fla:" (the line) ----
time.sleep(float(env_("START", "0.3")))
t_login = time.monotonic()
joined = {}        # player -> b"jog" / b"fla"
inflight = {}      # player -> when its log-in went; one without an answer in 0.5 s goes again
for s in socks: poller.register(s.fileno(), select.EPOLLIN)
todo = list(range(n - 1, -1, -1)); limit = time.monotonic() + 30 + n / 100
while len(joined) < n:
    now = time.monotonic()
    if now > limit:
        log(f"FAIL: {n - len(joined)} of {n} players got no answer to their log-in"); finish(1)
    for i in [i for i, at in inflight.items() if now - at >= 0.5]:
        del inflight[i]; todo.append(i)
    while todo and len(inflight) < 16:   # the server checks 16 at once
        i = todo.pop()
        if i in joined: continue
        socks[i].sendto(env(i, b"png:"), SERVER); inflight[i] = now
    for fd, _ in poller.poll(0.005):
        i = fd_index[fd]
        while True:
            try: b = socks[i].recv(4096)
            except BlockingIOError: break
            if i not in joined and b == b"png:":
                # The server asks a new address to show that it receives: the answer joins.
                socks[i].sendto(env(i, b"png:"), SERVER); continue
            if i not in joined and b[:4] in (b"jog:", b"fla:"):
                joined[i] = b[:3]; inflight.pop(i, None)
                poller.unregister(fd)
                if frames: socks[i].sendto(env(i, b"frm:"), SERVER)
                break
    if joined: keep_alive(now)
poller.close()
seated = sum(1 for v in joined.values() if v == b"jog")
log(f"log-ins: {n} players in {time.monotonic() - t_login:.1f} s ({seated} in tanks, {n - seated} in the line)"
    f"{'' if hashed else ', plain passwords'}")


readers = None   # READ_ALL=1: every player reads what it gets, as a client does


def read_all():
    global readers
    if readers is None:
        readers = select.epoll()
        for s in socks[1:-1]: readers.register(s.fileno(), select.EPOLLIN)
    for fd, _ in readers.poll(0):
        s = socks[fd_index[fd]]
        while True:
            try: s.recv(4096)
            except BlockingIOError: break


def pump(seconds, on_tick=None, reading=False):
    """Keeps everybody alive for seconds, reading the watcher; on_tick(stamp, bytes) per datagram."""
    end = time.monotonic() + seconds
    while True:
        now = time.monotonic()
        if now >= end: return
        keep_alive(now)
        if reading:
            read_all()
            if not watch.poll(0): continue
        elif not watch.poll(min(10, (end - now) * 1000)): continue
        while True:
            try: b, anc, _, _ = w.recvmsg(4096, 64)
            except BlockingIOError: break
            stamp = None
            for level, kind, data in anc:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    sec, nsec = struct.unpack("qq", data[:16]); stamp = sec + nsec * 1e-9
            if on_tick: on_tick(stamp if stamp is not None else time.time(), b)


def is_tick_end(b): return b == b"mtl" or (b.startswith(b"frm:") and b.endswith(b"\nmtl"))


def stamps_of(s):
    """The kernel's arrival stamps of the tick ends that s holds."""
    out = []
    while True:
        try: b, anc, _, _ = s.recvmsg(4096, 64)
        except BlockingIOError: return out
        if is_tick_end(b):
            out += [sec + nsec * 1e-9 for level, kind, data in anc if kind == SO_TIMESTAMPNS
                    for sec, nsec in [struct.unpack("qq", data[:16])]]


pump(float(env_("SETTLE", "1" if hashed else str(0.05 * n))) + 0.5)

TICKER = """
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.99.2", 9771))
due = time.monotonic() + 0.04; end = due + float(sys.argv[1])
while due < end:
    late = due - time.monotonic()
    if late > 0: time.sleep(late)
    s.sendto(b"mtl", ("127.0.99.1", 9769))
    due += 0.04
    if due < time.monotonic(): due = time.monotonic() + 0.04
"""
ticker = ticked = None
if baseline:
    ticked = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); ticked.bind(("127.0.99.1", 9769))
    ticked.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 21)
    ticked.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1); ticked.setblocking(False)
    ticker = subprocess.Popen([sys.executable, "-c", TICKER, str(secs + 0.5)], preexec_fn=die_with_me)

# ---- the measurement ----
# The first row's copy of each tick too: the server sends a tick to the rows in order (two threads
# taking batches of them in turn), so the first copy marks when the tick's fan-out began and the
# watcher's, in the last batch, about when it ended.
first = socks[0]
first.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 23)
first.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
while True:
    try: first.recv(4096)
    except BlockingIOError: break
times = []; count = [0]
t0_wall = time.time()   # what the watcher's socket held from before is not part of it
def on_tick(stamp, b):
    if stamp < t0_wall: return
    count[0] += 1
    if is_tick_end(b): times.append(stamp)
cpu0 = open(f"/proc/{srv.pid}/stat").read().split(); t0 = time.monotonic()
own0 = resource.getrusage(resource.RUSAGE_SELF)
regat = float(env_("REGISTER_AT", "0")); regtime = None
newcomer = None
if regat:
    newcomer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); newcomer.bind(("127.0.99.99", 9769))
keyturn = 0
while time.monotonic() < t0 + secs:
    keyturn += 1   # the four tanks steer and fire, ten times a second
    for k in range(min(4, n)):
        code = b"ksp" if keyturn % 2 else (b"kdr" if keyturn % 8 < 4 else b"kup")
        socks[k].sendto(env(k, b"%s:%d" % (code, k + 1)), SERVER)
    if newcomer and regtime is None and time.monotonic() > t0 + regat:
        regtime = time.time(); newcomer.sendto(b"#-/novo|pw|png:", SERVER)
        # Its address is new: it answers the server's "png:", and that answer registers it.
        newcomer.settimeout(1.0)
        try:
            while newcomer.recv(4096) != b"png:": pass
            newcomer.sendto(b"#-/novo|pw|png:", SERVER)
        except socket.timeout: log("the newcomer was not asked to answer")
    pump(0.1, on_tick, reading=env_("READ_ALL") == "1")
cpu1 = open(f"/proc/{srv.pid}/stat").read().split(); t1 = time.monotonic(); t1_wall = time.time()
user, system = ((int(cpu1[f]) - int(cpu0[f])) / os.sysconf("SC_CLK_TCK") for f in (13, 14))
cpu = user + system
own1 = resource.getrusage(resource.RUSAGE_SELF)
own = own1.ru_utime + own1.ru_stime - own0.ru_utime - own0.ru_stime


def figures(stamps):
    iv = sorted((b - a) * 1000 for a, b in zip(stamps, stamps[1:]))
    if not iv: return None
    return {"ticks": len(stamps), "mean": statistics.mean(iv), "p99": iv[min(len(iv) - 1, int(0.99 * len(iv)))],
            "max": iv[-1], "late": sum(1 for v in iv if v > 60)}


fig = figures([t for t in times if t <= t1_wall])   # the same seconds as the ticker's
if not fig: log(n, "no ticks seen"); finish(1)
if regtime is not None:
    near = [(b - a) * 1000 for a, b in zip(times, times[1:]) if regtime - 0.5 < b < regtime + 5]
    log(f"registration at +{regat}s: {len(near)} intervals in the 5 s after it, max {max(near):.1f} ms")
log(f"{'frames' if frames else 'messages'} online={n} ticks={fig['ticks']} interval mean={fig['mean']:.2f} ms "
    f"p99={fig['p99']:.2f} ms max={fig['max']:.2f} ms late(>60 ms)={fig['late']} "
    f"server CPU={cpu / (t1 - t0) * 100:.0f}% of a core ({cpu / max(1, fig['ticks']) * 1000:.1f} ms/tick, "
    f"{system / max(1, fig['ticks']) * 1000:.1f} of them in the kernel) "
    f"datagrams/tick at watcher={count[0] / max(1, fig['ticks']):.1f}; this script {own / (t1 - t0) * 100:.0f}% of a core")
bare = None
if ticker:
    ticker.kill(); ticker.wait()
    bare = figures([t for t in stamps_of(ticked) if t0_wall <= t <= t1_wall])
    if bare:
        log(f"bare ticker, same seconds: ticks={bare['ticks']} interval mean={bare['mean']:.2f} ms "
            f"p99={bare['p99']:.2f} ms max={bare['max']:.2f} ms")
starts = [t for t in stamps_of(first) if t0_wall <= t <= t1_wall]
begun = figures(starts)
if begun and n > 1:
    # Each watcher copy with the latest first-row copy before it: how long that fan-out took.
    spans = sorted((t - starts[k - 1]) * 1000 for t in times
                   for k in [bisect.bisect_right(starts, t)] if k > 0 and t - starts[k - 1] < 0.04)
    log(f"fan-out begins: interval mean={begun['mean']:.2f} ms p99={begun['p99']:.2f} ms max={begun['max']:.2f} ms; "
        f"first to last copy: median {spans[len(spans) // 2]:.2f} ms, p99 {spans[int(0.99 * (len(spans) - 1))]:.2f} ms, "
        f"max {spans[-1]:.2f} ms" if spans else "")
log("load average:", open("/proc/loadavg").read().strip())

if not check: finish(0)

# ---- the check: each player's socket holds a second of ticks, every one read back ----
problems = []
for s in socks:
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 18)
    s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
for s in socks:      # what came before the window is dropped unread
    while True:
        try: s.recv(4096)
        except BlockingIOError: break
win_from = time.time()
win_ticks = []
# A second of frames, or of messages a few tenths (a dozen datagrams a tick), fits each buffer.
pump(float(env_("CHECK_WINDOW", "1" if frames else "0.4")), lambda stamp, b: is_tick_end(b) and win_ticks.append(stamp))
win_to = time.time()
# Where each tick's fan-out began: the first row's copies (its batch is the first one taken). The
# server sends a tick to every row before it starts the next, in batches that two threads may take
# in either order: each player's copy of a tick comes within a batch or two of that tick's
# beginning and before the next one's. Tick k is the span from a little before its beginning to
# a little before the next.
begins = [t for t in stamps_of(first) if win_from <= t <= win_to]
bounds = [t - 0.005 for t in begins]
inner = [k for k in range(len(bounds) - 1) if bounds[k] > win_from + 0.06 and bounds[k + 1] < win_to - 0.06]
if len(inner) < 5: problems.append(f"only {len(inner)} ticks inside the check window")
lo, hi = (bounds[inner[0]], bounds[inner[-1] + 1]) if inner else (0, 0)


def per_tick(stamps):
    got = [0] * len(inner)
    for t in stamps:
        if lo <= t < hi: got[bisect.bisect_right(bounds, t) - 1 - inner[0]] += 1
    return got


bad = []
for i in range(1, n):   # every player but the first, whose copies mark the ticks; the watcher last
    got = per_tick(win_ticks if i == n - 1 else stamps_of(socks[i]))
    if any(g != 1 for g in got):
        bad.append((i, got.count(0), sum(1 for g in got if g > 1)))
if bad:
    problems.append(f"{len(bad)} of {n - 1} players did not get each of {len(inner)} ticks exactly once "
                    f"(player, ticks missed, ticks doubled): {bad[:8]}")
log(f"check: {n - 1 - len(bad)} of {n - 1} players got each of {len(inner)} ticks exactly once")

# The cadence against the bare ticker's over the same seconds. The machine's own noise reaches
# both (the server more, as it needs the processor for longer each tick), so the bounds are a tick
# wide: a server that loses ticks moves the mean, one that stalls now and then moves the tail or
# the longest gap by more than a tick beyond what the ticker saw.
if not bare: problems.append("no figures from the ticker beside")
else:
    if fig["ticks"] < 0.95 * bare["ticks"]:
        problems.append(f"{fig['ticks']} ticks seen, ticker {bare['ticks']}")
    if fig["mean"] > bare["mean"] + 0.5:
        problems.append(f"interval mean {fig['mean']:.2f} ms, ticker {bare['mean']:.2f} ms")
    if fig["p99"] > bare["p99"] + 40:
        problems.append(f"p99 {fig['p99']:.2f} ms, ticker {bare['p99']:.2f} ms")
    if fig["max"] > bare["max"] + 120:
        problems.append(f"longest interval {fig['max']:.2f} ms, ticker {bare['max']:.2f} ms")
if seated != min(4, n): problems.append(f"{seated} players in tanks")
for p in problems: log("FAIL:", p)
finish(1 if problems else 0)
