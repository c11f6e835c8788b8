#!/usr/bin/env bash
# The two packages installed for real, as "apt install" would install them, into a throwaway root:
# this machine's own system seen through an overlay whose writes land in a tmpfs, in mount and
# network namespaces of the test's own that end with it (nothing reaches the real /, and the
# network namespace has only loopback). There:
#   - the layout: the group srvkv with the service's user in it, the game folder, the conffile
#     /etc/srvkv/srvKV.conf known to dpkg, and srvKV on root's path and on sudo's secure_path;
#   - the server started as its unit starts it (user, group, folder, umask, runtime folder with
#     its mode, ExecStart), reading the conffile;
#   - "srvKV ctl status" without --dir, as root and as a member of the group (a user made here),
#     and the documented "srvKV --dir /var/lib/srvkv ctl status" as root; a user outside the
#     group is refused;
#   - SIGTERM: the files written, the socket and its link gone; then a purge removes the user,
#     the group, the game folder and the conffile.
#
# usage: installed_test.sh CLIENT_DEB SERVER_DEB   (as root)
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root"; exit 77; }
  for tool in unshare chroot setpriv ip; do
    command -v "$tool" >/dev/null || { echo "SKIP: no $tool here"; exit 77; }
  done
  work=$(mktemp -d /tmp/kvinstalled.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  cp "$1" "$work/korvane.deb"
  cp "$2" "$work/srvkv.deb"
  unshare --mount --net --propagation private -- bash "$0" --inside "$work"
  exit 0
fi

# ---- inside: mount and network namespaces of our own ----
work=$2
ip link set lo up
mkdir "$work/layers"
mount -t tmpfs kvlayers "$work/layers"
mkdir "$work/layers/upper" "$work/layers/scratch" "$work/layers/root"
root="$work/layers/root"
mount -t overlay kvroot -o "lowerdir=/,upperdir=$work/layers/upper,workdir=$work/layers/scratch" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=1777 kvtmp "$root/tmp"
# A /run as a boot leaves it, without systemd running (the maintainer scripts then leave the
# service to the test).
mount -t tmpfs -o mode=0755 kvrun "$root/run"
cp "$work/korvane.deb" "$work/srvkv.deb" "$root/tmp/"
in_root() { chroot "$root" "$@"; }
server=
trap '[ -z "$server" ] || kill -KILL "$server" 2>/dev/null || true' EXIT

in_root env DEBIAN_FRONTEND=noninteractive dpkg -i /tmp/korvane.deb /tmp/srvkv.deb \
  >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }

# The layout the maintainer scripts and the package leave.
in_root getent group srvkv >/dev/null || fail "no group srvkv"
in_root id -Gn srvkv | tr ' ' '\n' | grep -qx srvkv || fail "the user srvkv is not in the group srvkv"
[ "$(in_root stat -c '%U:%G %a' /var/lib/srvkv)" = "srvkv:srvkv 750" ] ||
  fail "/var/lib/srvkv is $(in_root stat -c '%U:%G %a' /var/lib/srvkv)"
in_root dpkg-query -W -f='${Conffiles}\n' srvkv | grep -q '^ /etc/srvkv/srvKV.conf ' ||
  fail "dpkg knows no conffile /etc/srvkv/srvKV.conf: $(in_root dpkg-query -W -f='${Conffiles}' srvkv)"
# Root's login path (/etc/profile) and sudo's secure_path (Debian's default, or the sudoers
# file's when there is one) both lead to the program.
root_path=$(in_root env -i HOME=/root bash -lc 'echo "$PATH"')
secure_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
if [ -f "$root/etc/sudoers" ]; then
  from_sudoers=$(sed -n 's/^Defaults[[:space:]]*secure_path="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$root/etc/sudoers")
  [ -z "$from_sudoers" ] || secure_path=$from_sudoers
fi
for path in "$root_path" "$secure_path"; do
  found=$(in_root env -i PATH="$path" sh -c 'command -v srvKV') || fail "srvKV is not on $path"
  [ "$(in_root readlink -f "$found")" = /usr/lib/srvkv/srvKV ] || fail "$found is not the packaged srvKV"
done

# The operator's settings go in the conffile: one line taken out of its comment.
sed -i 's/^#bot-level = .*/bot-level = 3/' "$root/etc/srvkv/srvKV.conf"

# The server as its unit starts it.
unit="$root/lib/systemd/system/srvkv.service"
key() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }
user=$(key User)
group=$(key Group)
runtime="/run/$(key RuntimeDirectory)"
[ "$runtime" != /run/ ] || fail "the unit has no RuntimeDirectory"
mkdir -p "$root$runtime"
in_root chown "$user:$group" "$runtime"
chmod "$(key RuntimeDirectoryMode)" "$root$runtime"
# (chroot itself in the background, not a function: $! is then the server's own process.)
chroot "$root" setpriv --reuid="$user" --regid="$group" --init-groups --no-new-privs --inh-caps=-all \
  --bounding-set=-all -- env -i PATH=/usr/bin:/bin HOME=/nonexistent \
  sh -c "cd '$(key WorkingDirectory)' && umask $(key UMask) && exec $(key ExecStart)" \
  2>"$work/console.txt" &
server=$!
for _ in $(seq 300); do
  [ -S "$root$runtime/srvKV.ctl" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/console.txt" >&2; fail "the server ended"; }
  sleep 0.1
done
[ -S "$root$runtime/srvKV.ctl" ] || { cat "$work/console.txt" >&2; fail "no socket in $runtime"; }
for path in "$runtime/srvKV.ctl:660" "$runtime:750"; do
  [ "$(in_root stat -c '%U:%G %a' "${path%:*}")" = "srvkv:srvkv ${path##*:}" ] ||
    fail "${path%:*} is $(in_root stat -c '%U:%G %a' "${path%:*}")"
done
[ "$(readlink "$root/var/lib/srvkv/srvKV.ctl")" = "$runtime/srvKV.ctl" ] ||
  fail "/var/lib/srvkv/srvKV.ctl does not lead to the socket"

# The operators: root and a member of the group, each as a login shell gives them their path.
in_root useradd --create-home --shell /bin/bash kvop
in_root adduser --quiet kvop srvkv
in_root useradd --create-home --shell /bin/bash kvout
as() { # USER COMMAND: the command in USER's login shell
  local who=$1
  shift
  in_root setpriv --reuid="$who" --regid="$who" --init-groups -- \
    env -i HOME="/home/$who" bash -lc "$*"
}
want='tank 1: free
tank 2: free
tank 3: free
tank 4: free
line: nobody
online: 0
computer-driven tanks: 0 in play, 0 wanted, level 3
round: none, endless play'
check_status() { # WHO OUTPUT
  [ "$2" = "$want" ] || fail "srvKV ctl status, $1, said: $2"
  echo "srvKV ctl status, $1: answered"
}
check_status "as root" "$(in_root env -i HOME=/root bash -lc 'srvKV ctl status')"
check_status "as root with sudo's path and --dir" \
  "$(in_root env -i PATH="$secure_path" srvKV --dir /var/lib/srvkv ctl status)"
check_status "as a member of srvkv" "$(as kvop srvKV ctl status)"
status=0
out=$(as kvout srvKV ctl status 2>&1) || status=$?
[ "$status" = 1 ] && [ "$out" = "srvKV ctl: $runtime/srvKV.ctl: Permission denied" ] ||
  fail "a user outside the group got status $status: $out"
grep -q 'operator: status' "$work/console.txt" || fail "the console misses the operator's commands"

kill -TERM "$server"
status=0
wait "$server" || status=$?
server=
[ "$status" = 0 ] || { cat "$work/console.txt" >&2; fail "the server ended with status $status"; }
grep -q 'bot-level 3 has no effect' "$work/console.txt" || fail "the conffile was not read"
[ "$(in_root stat -c '%U %a' /var/lib/srvkv/cadastro.txt)" = "srvkv 600" ] ||
  fail "cadastro.txt is $(in_root stat -c '%U %a' /var/lib/srvkv/cadastro.txt)"
[ ! -e "$root$runtime/srvKV.ctl" ] && [ ! -L "$root/var/lib/srvkv/srvKV.ctl" ] ||
  fail "the socket or its link outlived the server"

in_root env DEBIAN_FRONTEND=noninteractive dpkg --purge srvkv korvane >>"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg --purge"; }
! in_root getent passwd srvkv >/dev/null || fail "the user srvkv outlived the purge"
! in_root getent group srvkv >/dev/null || fail "the group srvkv outlived the purge"
for path in /var/lib/srvkv /etc/srvkv /usr/sbin/srvKV /usr/games/srvKV "$runtime"; do
  [ ! -e "$root$path" ] && [ ! -L "$root$path" ] || fail "$path outlived the purge"
done
echo "installed, served, answered root and the group srvkv, purged"
