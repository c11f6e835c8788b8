#!/usr/bin/env bash
# srvKV under the sandbox of its packaged systemd unit. No systemd runs here, so the test applies
# the unit's restrictions by hand, in namespaces of its own that end with it:
#   ProtectSystem=strict, ReadWritePaths=   every mount read-only, the game folder writable
#   PrivateTmp=, ProtectHome=, PrivateDevices=   an empty /tmp; /home, /root and /run/user empty
#                                           and read-only; a /dev with the pseudo-devices only
#   ProtectKernelTunables=                  /proc/sys and /sys read-only
#   User=, CapabilityBoundingSet= (empty), NoNewPrivileges=   another user, no capability in any
#                                           set, no gaining one (setpriv)
#   MemoryDenyWriteExecute=                 the kernel's own switch for it (prctl PR_SET_MDWE)
#   RuntimeDirectory=, RuntimeDirectoryMode=   a fresh /run holding that folder, the user's, with
#                                           its mode, writable
#   UMask=, WorkingDirectory=, Environment=, ExecStart=   as the unit says (its --conf file
#                                           made here, with one setting the console then shows)
# and a network namespace with only loopback up. The system-call filter and the address
# families are not applied (that takes seccomp). There the server must start, answer a
# discovery on 127.0.0.1, let a player join, answer "srvKV ctl status" (without --dir, as root)
# on its socket in the runtime folder, and write cadastro.txt when SIGTERM stops it.
#
# usage: unit_sandbox_test.sh UNIT SRVKV
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  shift
  inside=1
else
  inside=0
fi
unit=$(realpath "$1")
srvkv=$(realpath "$2")
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
key() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }

if [ "$inside" = 0 ]; then
  [ -f "$unit" ] || fail "no unit $unit"
  [ -x "$srvkv" ] || fail "no program $srvkv"
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: needs root (mount and network namespaces, another user)"
    exit 77
  fi
  for tool in unshare setpriv ip python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: no $tool here"; exit 77; }
  done
  # What this test applies by hand is what the unit asks for.
  for line in NoNewPrivileges=yes CapabilityBoundingSet= ProtectSystem=strict PrivateTmp=yes \
    ProtectHome=yes PrivateDevices=yes ProtectKernelTunables=yes MemoryDenyWriteExecute=yes \
    UMask=0077 "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK" RuntimeDirectory=srvkv \
    RuntimeDirectoryMode=0750; do
    grep -qx -- "$line" "$unit" || fail "the unit has no line $line"
  done
  work=$(mktemp -d /tmp/kvsandbox.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  cp "$srvkv" "$work/srvKV"
  unshare --mount --net --propagation private -- bash "$0" --inside "$unit" "$work/srvKV"
  echo "srvKV served and saved under the sandbox of $(basename "$unit")"
  exit 0
fi

# ---- inside: a mount and a network namespace of our own ----
exec_start=$(key ExecStart)
program=${exec_start%% *}
read -r -a args <<<"${exec_start#"$program"}"
folder=$(key ReadWritePaths)
workdir=$(key WorkingDirectory)
[ "$folder" = "$workdir" ] || fail "the unit works in $workdir but may write only in $folder"
service_uid=65534 # the unit's user stands for any unprivileged one
ip link set lo up

# The program where ExecStart looks for it, and an empty game folder owned by the service's user.
mkdir -p "$(dirname "$program")"
mount -t tmpfs -o mode=0755 kvprogram "$(dirname "$program")"
cp "$srvkv" "$program"
mkdir -p "$(dirname "$folder")"
mount -t tmpfs -o mode=0755 kvstate "$(dirname "$folder")"
mkdir "$folder"
chown "$service_uid:$service_uid" "$folder"
chmod 0750 "$folder"
# The runtime folder, as systemd makes it at each start, in a /run of our own.
runtime="/run/$(key RuntimeDirectory)"
mount -t tmpfs -o mode=0755 kvrun /run
mkdir "$runtime"
chown "$service_uid:$service_uid" "$runtime"
chmod "$(key RuntimeDirectoryMode)" "$runtime"
# The options' file that ExecStart names (--conf), in an /etc whose changes stay here.
conf=$(sed -n 's/.* --conf \([^ ]*\).*/\1/p' <<<"$exec_start")
if [ -n "$conf" ]; then
  layers="$(dirname "$srvkv")/etc-layers" # in the test's own folder, removed with it
  mkdir "$layers"
  mount -t tmpfs -o mode=0755 kvetc "$layers"
  mkdir "$layers/upper" "$layers/scratch"
  mount -t overlay kvetc -o "lowerdir=/etc,upperdir=$layers/upper,workdir=$layers/scratch" /etc
  mkdir -p "$(dirname "$conf")"
  printf '# as the operator left it\nbot-level = 3\n' >"$conf"
fi

# PrivateTmp, then PrivateDevices: a fresh /dev holding only the pseudo-devices, set up under the
# private /tmp and moved into place.
mount -t tmpfs -o mode=1777 kvtmp /tmp
mkdir /tmp/.kvdev
mount -t tmpfs -o mode=0755 kvdev /tmp/.kvdev
for node in null zero full random urandom tty; do
  touch "/tmp/.kvdev/$node"
  mount --bind "/dev/$node" "/tmp/.kvdev/$node"
done
mkdir -m 1777 /tmp/.kvdev/shm
ln -s /proc/self/fd /tmp/.kvdev/fd
mount --move /tmp/.kvdev /dev
rmdir /tmp/.kvdev
# ProtectHome
for d in /home /root /run/user; do
  [ -d "$d" ] && mount -t tmpfs -o ro,mode=0755 kvhome "$d"
done
# ProtectSystem=strict and ProtectKernelTunables: every mount read-only but /dev, /proc and the
# private /tmp (/proc/sys too); then the game folder writable again.
mount --bind /proc/sys /proc/sys
mount -o remount,bind,ro /proc/sys
while read -r mp; do
  case "$mp" in
    /dev | /dev/* | /proc | /proc/* | /tmp) continue ;;
  esac
  mount -o remount,bind,ro "$mp" 2>/dev/null || true
done < <(awk '{print $5}' /proc/self/mountinfo | sort -u)
mount -o remount,bind,ro /proc/sys
for writable in "$folder" "$runtime"; do
  mount --bind "$writable" "$writable"
  mount -o remount,bind,rw "$writable"
done

# How the unit starts it: its user, no capability, no new privileges, its umask, folder and
# environment, and no memory that is both writable and executable. It replaces the shell that
# calls it: call it in a subshell.
as_service() {
  cd "$workdir"
  umask "$(key UMask)"
  # shellcheck disable=SC2046
  exec env -i PATH=/usr/bin:/bin HOME=/nonexistent ASAN_OPTIONS=detect_leaks=0 \
    $(sed -n 's/^Environment=//p' "$unit") \
    setpriv --reuid="$service_uid" --regid="$service_uid" --clear-groups --inh-caps=-all \
    --ambient-caps=-all --bounding-set=-all --no-new-privs -- \
    python3 -c 'import ctypes, os, sys
if ctypes.CDLL(None, use_errno=True).prctl(65, 1, 0, 0, 0) != 0:  # PR_SET_MDWE, refuse W+X
    sys.exit("PR_SET_MDWE: " + os.strerror(ctypes.get_errno()))
os.execvp(sys.argv[1], sys.argv[1:])' "$@"
}

# The sandbox holds: the service's user writes its folder and nothing else.
(as_service sh -c "touch '$folder/probe' && rm '$folder/probe'") || fail "the game folder is not writable"
for path in "$(dirname "$program")/x" /etc/kvprobe /var/kvprobe /root/kvprobe; do
  if (as_service sh -c "touch '$path'") 2>/dev/null; then fail "the service could write $path"; fi
done
[ -z "$(ls -A /root)" ] || fail "/root is not empty"
grep -q '^CapEff:[[:space:]]*0*$' <(as_service cat /proc/self/status) || fail "capabilities left"

as_service "$program" "${args[@]}" 2>/tmp/console.txt &
server=$!
# A player as the original client plays: it answers every "png:" at once. A discovery first,
# then its log-in; it waits for its tank (or its place in the line).
python3 - <<'EOF' || { cat /tmp/console.txt >&2; fail "srvKV did not serve in the sandbox"; }
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.2", 9769))
s.settimeout(0.2)
server = ("127.0.0.1", 9770)
discovered = joined = False
end = time.monotonic() + 60
while time.monotonic() < end and not joined:
    if not discovered:
        s.sendto(b"#-/ana|pw|srv:", server)
    try:
        got = s.recv(65536)
    except socket.timeout:
        continue
    if got.startswith(b"srv:") and not discovered:
        discovered = True
        print("discovery answered:", got.decode("cp1252"))
        s.sendto(b"#-/ana|pw|png:", server)
    elif got == b"png:":
        s.sendto(b"#-/ana|pw|png:", server)
    elif got.startswith((b"tnk:", b"jog:")) and discovered:
        joined = True
        print("joined:", got[:20].decode("cp1252"))
sys.exit(0 if joined else 1)
EOF
# The operator, as root, without --dir: the socket in the runtime folder, for the group too.
[ "$(stat -c '%a %u' "$runtime/srvKV.ctl")" = "660 $service_uid" ] ||
  fail "the control socket is $(stat -c '%a %u' "$runtime/srvKV.ctl" 2>&1)"
answer=$(env ASAN_OPTIONS=detect_leaks=0 "$program" ctl status) || fail "srvKV ctl status failed"
echo "$answer"
grep -qx 'online: 1' <<<"$answer" || fail "srvKV ctl status does not count the player"
grep -qx 'computer-driven tanks: 0 in play, 0 wanted, level 3' <<<"$answer" ||
  fail "the server did not take the level from $conf"
kill -TERM "$server"
status=0
wait "$server" || status=$?
cat /tmp/console.txt
[ "$status" -eq 0 ] || fail "srvKV ended with status $status on SIGTERM"
file="$folder/cadastro.txt"
[ -f "$file" ] || fail "no cadastro.txt in $folder"
head -c 36 "$file" | cmp -s - <(printf ',Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n') ||
  fail "cadastro.txt does not open with its header"
grep -q '^,ana,' "$file" || fail "the player's row was not saved"
[ "$(stat -c '%a %u' "$file")" = "600 $service_uid" ] || fail "cadastro.txt is $(stat -c '%a %u' "$file")"
! grep -q "Cannot create" /tmp/console.txt || fail "srvKV could not write a file"
