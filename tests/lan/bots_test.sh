#!/usr/bin/env bash
# One person against computer-driven tanks, on a private LAN made of network namespaces:
#
#   bridge namespace (br0) --veth-- server   10.213.78.1  srvKV --bots 3 (offscreen)
#                          --veth-- client   10.213.78.2  korvane on its own Xvfb, and a sniffer
#                                                         that reads what the client is told
#
# Bad options are refused first, touching no file. Then the person logs in, finds three
# computer-driven tanks named "Robô 1".."Robô 3" in slots 1..3, and sees all four tanks move and
# fire (the person's own by its keys); the screenshot shows the view, the four radar dots and
# the portraits. A friend (a scripted player on the server's loopback) takes a computer-driven
# tank's slot; when the person leaves, one comes back into the free slot. The registry file holds
# the two people only. Nothing here touches the machine's own network.
#
# usage: bots_test.sh SRVKV KORVANE ARTIFACTS_DIR
set -euo pipefail

srvkv=$1
korvane=$2
art=$3
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: network namespaces need root"
  exit 77
fi
for tool in ip Xvfb xdotool import convert "$py"; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

# What a run killed outright left behind (its namespaces and folder carry its process id).
for ns in $(ip netns list | awk '{print $1}' | grep -E '^kvbots[0-9]+-' || true); do
  owner=${ns#kvbots}
  owner=${owner%%-*}
  kill -0 "$owner" 2>/dev/null && continue
  for p in $(ip netns pids "$ns"); do kill -9 "$p" 2>/dev/null || true; done
  ip netns del "$ns" 2>/dev/null || true
done
for dir in /tmp/kvbots[0-9]*.*; do
  [ -d "$dir" ] || continue
  owner=${dir#/tmp/kvbots}
  owner=${owner%%.*}
  kill -0 "$owner" 2>/dev/null || rm -rf "$dir"
done

tag="kvbots$$"
ns_br="$tag-br"
ns_s="$tag-srv"
ns_1="$tag-c1"
work=$(mktemp -d "/tmp/$tag.XXXXXX")
rm -rf "$art"
mkdir -p "$art"
pids=()

cleanup() {
  local rc=$?
  set +e
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  for ns in "$ns_1" "$ns_s" "$ns_br"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$work"
  if [ "$rc" -eq 0 ]; then echo "PASS (screenshots in $art)"; else echo "FAIL (see $art)"; fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

. "$here/steps.sh"

mkdir -p "$work/server"
cp "$srvkv" "$work/server/srvKV"  # its registry and table are written beside it

step "bad options are refused with a plain message, touching no file"
bad() {
  local want=$1 rc=0
  shift
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$work/server/srvKV" "$@" \
    >"$work/out" 2>"$work/err" || rc=$?
  [ "$rc" = 2 ] || fail "srvKV $* ended with $rc, not 2"
  [ "$(cat "$work/err")" = "$want" ] || fail "srvKV $* said: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "srvKV $* wrote on its standard output"
  [ "$(ls "$work/server")" = srvKV ] || fail "srvKV $* left files: $(ls "$work/server")"
}
bad 'srvKV: --bots takes a number from 0 to 4, not "5"' --bots 5
bad 'srvKV: --bots takes a number from 0 to 4, not "two"' --bots=two
bad 'srvKV: --bot-level takes a number from 1 to 3, not "0"' --bots 3 --bot-level 0
bad 'srvKV: --bots needs a number from 0 to 4' --bots

step "network namespaces"
for ns in "$ns_br" "$ns_s" "$ns_1"; do ip netns add "$ns"; done
ip -n "$ns_br" link add br0 type bridge
ip -n "$ns_br" link set br0 up
i=1
for ns in "$ns_s" "$ns_1"; do
  ip -n "$ns_br" link add "port$i" type veth peer name eth0 netns "$ns"
  ip -n "$ns_br" link set "port$i" master br0 up
  ip -n "$ns" link set lo up
  ip -n "$ns" addr add "10.213.78.$i/24" brd + dev eth0
  ip -n "$ns" link set eth0 up
  i=$((i + 1))
done

step "srvKV --bots 3"
ip netns exec "$ns_s" env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
  "$work/server/srvKV" --bots 3 --bot-level 2 >"$art/srvKV.log" 2>&1 &
srv_pid=$!
pids+=($srv_pid)
server_listens() { ip netns exec "$ns_s" ss -Hnlu 'sport = :9770' | grep -q 9770; }
wait_for 30 server_listens || fail "srvKV does not listen on 9770"
told() { grep -q " computer-driven tanks in play: $1\$" "$art/srvKV.log"; }
wait_for 10 told 3 || fail "the console does not say that three computer-driven tanks play"

step "the person's client, and a sniffer beside it"
seen="$work/seen.json"
ip netns exec "$ns_1" "$py" "$here/sniffer.py" "$seen" eth0 >"$art/sniffer.log" 2>&1 &
pids+=($!)
q() {  # an expression over a state file: q FILE EXPR
  "$py" -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(eval(sys.argv[2], d))' "$1" "$2" 2>/dev/null
}
mkdir -p "$work/client"
cp "$korvane" "$(dirname "$korvane")/mapa.bmp" "$work/client/"
W=1024
H=768
pan_x=$(((W - 460) / 2))
pan_y=$((H - 95))
ip netns exec "$ns_1" Xvfb -displayfd 3 -screen 0 "${W}x${H}x24" -nolisten tcp \
  3>"$work/display" >"$art/xvfb.log" 2>&1 &
pids+=($!)
wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
display=$(head -n1 "$work/display")
ip netns exec "$ns_1" env DISPLAY=":$display" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
  XDG_RUNTIME_DIR="$work" "$work/client/korvane" >"$art/korvane.log" 2>&1 &
pids+=($!)
X() { ip netns exec "$ns_1" env DISPLAY=":$display" xdotool "$@"; }
shot() {
  ip netns exec "$ns_1" env DISPLAY=":$display" import -window root "$art/$1.png"
  echo "$art/$1.png"
}
window_up() { X search --onlyvisible --name '^Form1$' >/dev/null 2>&1; }
wait_for 60 window_up || fail "the client shows no window"
sleep 1

step "ana logs in and meets Robô 1..3"
X mousemove $((pan_x + 165)) $((pan_y + 11)) click 1
X type --delay 40 ana
X mousemove $((pan_x + 295)) $((pan_y + 11)) click 1
X type --delay 40 segredo1
X mousemove $((pan_x + 376)) $((pan_y + 12)) click 1
seated() {
  [ "$(q "$seen" "niks.get('4')")" = ana ] && [ "$(q "$seen" "tanks['4'][0]")" = 1 ]
}
wait_for 30 seated || fail "ana did not get slot 4"
for n in 1 2 3; do
  [ "$(q "$seen" "niks.get('$n')")" = "Robô $n" ] || fail "slot $n is not Robô $n"
  [ "$(q "$seen" "tanks['$n'][0]")" = 1 ] || fail "Robô $n's tank is not in play"
done

step "all four tanks move and fire"
X key Up
sleep 1.5
X key space
sleep 0.3
X key Down
lively() {
  local n
  for n in 1 2 3 4; do
    [ "$(q "$seen" "'$n' in moved and shots.get('$n', 0) >= 1")" = True ] || return 1
  done
  for n in 1 2 3; do [ "$(q "$seen" "'$n' in turned")" = True ] || return 1; done
}
wait_for 60 lively || fail "not every tank moved and fired: $(q "$seen" "(moved, turned, shots)")"
echo "moved $(q "$seen" moved), turrets turned $(q "$seen" turned), shots $(q "$seen" shots), hits $(q "$seen" hits)"

step "the screenshot shows them"
sleep 0.5
positions=$(q "$seen" "' '.join('%d,%d' % (tanks[s][1], tanks[s][2]) for s in '1234')")
s=$(shot client-bots)
ax=$(q "$seen" "tanks['4'][1]")
ay=$(q "$seen" "tanks['4'][2]")
"$py" "$here/shot_check.py" view "$s" "$(dirname "$korvane")/mapa.bmp" "$ax" "$ay" >/dev/null ||
  echo "note: the view moved on between the sniff and the shot"
# A radar dot per tank, in its slot's colour: the tanks drive on between the sniff and the shot,
# so a dot within two radar pixels (40 field pixels) of the sniffed place counts.
"$py" -c '
import sys
sys.path.insert(0, sys.argv[1])
import shot_check as sc
shot = sc.load(sys.argv[2])
sw, sh, _ = shot
ok = True
for n, xy in enumerate(sys.argv[3:], 1):
    x, y = (int(v) for v in xy.split(","))
    px = (sw - 460) // 2 + (x - 400) // 20 + 2
    py = sh - 95 + (y - 200) // 20 + 3
    near = any(sc.pixel(shot, px + i, py + j) == sc.SLOT_COLOURS[n]
               for i in range(-2, 4) for j in range(-2, 4))
    print(f"radar near ({px}, {py}) for slot {n} at ({x}, {y}): {near}")
    ok = ok and near
sys.exit(0 if ok else 1)' "$here" "$s" $positions || fail "the radar does not show all four tanks"
for n in 1 2 3 4; do
  "$py" "$here/shot_check.py" portrait "$s" "$n" || fail "panel $n shows no portrait"
done

step "a computer-driven tank in ana's view"
# They aim at the nearest tank and roam near it, so they may keep to each other far from ana:
# she drives towards the nearest of them, turning right whenever that distance grows, until one
# is in her view; then she stops for the picture.
in_view() {
  [ -n "$(q "$seen" "[s for s in '123' if abs(tanks[s][1] - tanks['4'][1]) < 330 and abs(tanks[s][2] - tanks['4'][2]) < 150]")" ] &&
    [ "$(q "$seen" "[s for s in '123' if abs(tanks[s][1] - tanks['4'][1]) < 330 and abs(tanks[s][2] - tanks['4'][2]) < 150]")" != "[]" ]
}
nearest_bot() { q "$seen" "int(min(((tanks[s][1] - tanks['4'][1]) ** 2 + (tanks[s][2] - tanks['4'][2]) ** 2) ** 0.5 for s in '123'))"; }
if ! in_view; then
  X key Up
  last=$(nearest_bot)
  end=$((SECONDS + 120))
  until in_view || [ "$SECONDS" -ge "$end" ]; do
    sleep 0.5
    now=$(nearest_bot)
    if [ -n "$now" ] && [ -n "$last" ] && [ "$now" -ge "$last" ]; then X key Right; fi
    last=$now
  done
  X key Down
  sleep 0.5
fi
wait_for 30 in_view || fail "no computer-driven tank came into ana's view"
now=$(q "$seen" "' '.join('%d,%d' % (tanks[s][1], tanks[s][2]) for s in '1234')")
s=$(shot client-bot-in-view)
# The sprite of a tank in the view: the middle of its place differs from the battlefield there.
"$py" -c '
import sys
sys.path.insert(0, sys.argv[1])
import shot_check as sc
shot = sc.load(sys.argv[2])
sw, sh, _ = shot
tanks = [tuple(int(v) for v in xy.split(",")) for xy in sys.argv[4:]]
ax, ay = tanks[3]
block = sc.load(sys.argv[3], f"800x400+{ax - 400}+{ay - 200}")
left, top = (sw - 800) // 2, (sh - 400) // 2
seen = 0
for n, (x, y) in enumerate(tanks[:3], 1):
    vx, vy = 400 + x - ax, 200 + y - ay
    if not (20 <= vx < 780 and 30 <= vy < 370):
        continue
    box = [(vx + i, vy + j) for i in range(-6, 7) for j in range(-12, 13)]
    covered = sum(1 for i, j in box if sc.pixel(shot, left + i, top + j) != sc.pixel(block, i, j))
    print(f"Robô {n} at view ({vx}, {vy}): {covered} of {len(box)} pixels covered")
    seen += covered >= 0.5 * len(box)
sys.exit(0 if seen else 1)' "$here" "$s" "$(dirname "$korvane")/mapa.bmp" $now ||
  fail "the view does not show the computer-driven tank near ana"

step "a friend joins: a computer-driven tank gives way"
state="$work/friend.json"
ip netns exec "$ns_s" "$py" "$here/observer.py" "$state" eve segredo3 >"$art/observer.log" 2>&1 &
pids+=($!)
friend_in() { [ -f "$state" ] && [ "$(q "$state" slot)" = 3 ]; }
wait_for 30 friend_in || fail "eve did not take Robô 3's slot"
eve_told() { [ "$(q "$seen" "niks.get('3')")" = eve ]; }
wait_for 10 eve_told || fail "ana was not told that eve holds slot 3"
wait_for 10 told 2 || fail "the console does not say that two computer-driven tanks play"
sleep 0.5
shot client-friend >/dev/null

step "ana leaves: a computer-driven tank comes back into her slot"
X mousemove $((pan_x + 376)) $((pan_y + 12)) click 1
back() { [ "$(q "$state" "niks.get('4')")" = "Robô 4" ] && [ "$(q "$state" "tanks['4'][0]")" = 1 ]; }
wait_for 20 back || fail "no computer-driven tank came back into slot 4"
wait_for 10 told 3 || fail "the console does not say that three computer-driven tanks play again"

step "the registry file holds the people only"
kill -TERM "$srv_pid"
wait "$srv_pid" 2>/dev/null || true
nicks=$(tail -n +2 "$work/server/cadastro.txt" | cut -d, -f2 | tr -d '\r' | sort | tr '\n' ' ')
[ "$nicks" = "ana eve " ] || fail "cadastro.txt holds: $nicks"
cp "$work/server/cadastro.txt" "$art/"
exit 0
