# The start-up of a real srvKV over a registry of N rows, beside a bare read-and-split of the same
# file, in turns. Run it only in a network namespace of its own:
#
#   unshare -n sh -c 'ip link set lo up && python3 bench/startup_load.py 1000000 build/release/bin/srvKV build/bench/bin/registry_bench'
#
# Start-up: from starting the process to its first answer to a discovery on loopback (the
# window is up and the registry loaded). Memory: the resident size then, less that of a srvKV
# over an empty registry. Environment: PLAIN=1 writes plain passwords (shorter lines), TURNS
# (3) the number of turns.
import os, re, shutil, socket, subprocess, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "harness"))
import kvproto as kp  # noqa: E402

n = int(sys.argv[1]); exe = sys.argv[2]; bench = sys.argv[3]
turns = int(os.environ.get("TURNS", "3")); plain = os.environ.get("PLAIN") == "1"
d = f"/tmp/kv_startup_{os.getpid()}"; empty = d + "/empty"
os.makedirs(empty)
for folder in (d, empty):
    shutil.copy(exe, folder + "/srvKV")
    bmp = os.path.join(os.path.dirname(exe), "mapa.bmp")
    if os.path.exists(bmp): shutil.copy(bmp, folder)
with open(d + "/cadastro.txt", "wb") as f:
    f.write(kp.REGISTRY_HEADER)
    for i in range(1, n + 1):
        if plain:
            f.write(kp.registry_line(b"p%06d" % i, b"s%06d" % i)); continue
        s = b"%d" % i
        f.write(kp.registry_line(b"jogador" + s, kp.fake_hash(s), b"192.168.%d.%d" % (i % 250, i % 200 + 1),
                                 points=i % 1000, px=912, py=1040))
size = os.path.getsize(d + "/cadastro.txt")

def start(folder):
    """ms to the first answer, resident KB then"""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.5", 9769)); s.settimeout(0.005)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    t0 = time.monotonic()
    srv = subprocess.Popen([folder + "/srvKV"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while True:
        s.sendto(b"#-/sonda|x|srv:", ("127.0.0.1", 9770))
        try:
            if s.recv(4096).startswith(b"srv"): break
        except socket.timeout:
            pass
    ms = (time.monotonic() - t0) * 1000
    rss = int(re.search(r"VmRSS:\s+(\d+)", open(f"/proc/{srv.pid}/status").read()).group(1))
    srv.kill(); srv.wait(); s.close()
    return ms, rss

def bare():
    env = dict(os.environ, KV_REGISTRY_DIR=d)
    out = subprocess.run([bench, "--benchmark_filter=BareReadSplit", "--benchmark_format=csv"], env=env,
                         capture_output=True, text=True).stdout
    row = [l for l in out.splitlines() if l.startswith('"BM_BareReadSplit')][0].split(",")
    return float(row[2]) / 1e6 if row[4] == "ns" else float(row[2])  # real time, ms

_, own = start(empty)
print(f"file: {n} rows, {size / 1e6:.1f} MB{' (plain passwords)' if plain else ''}; srvKV over an empty registry: {own / 1e3:.1f} MB")
for turn in range(turns):
    b = bare()
    ms, rss = start(d)
    held = (rss - own) * 1024
    print(f"turn {turn + 1}: bare read-and-split {b:.0f} ms, srvKV start {ms:.0f} ms (ratio {ms / b:.2f}); "
          f"memory {held / 1e6:.0f} MB = {held / size:.2f} x the file")
shutil.rmtree(d)
