#!/usr/bin/env bash
# The game played for real on a private LAN made of network namespaces:
#
#   bridge namespace (br0) --veth-- server   10.213.77.1  srvKV (offscreen) and a watching player
#                          --veth-- client 1 10.213.77.2  korvane on its own Xvfb
#                          --veth-- client 2 10.213.77.3  korvane on its own Xvfb
#
# Both clients find the server by broadcast, log in by typing and clicking, get tanks; the arrow
# keys of client 1 steer its tank on the server (seen by the watching player, a raw UDP socket on
# the server's loopback) and in client 2's mirror (its radar); leaving frees the slot.
# ana has a photo beside the clients, bob has none: every client shows her photo and his portrait;
# the watching player then shoots ana's tank and both clients splash blood on her panel; leaving
# empties the leaver's panels.
# A third client on a 1920 x 1080 screen (10.213.77.4) takes the fourth tank: its window is drawn
# 1.25 times as big, and its screenshot shows the scaled view and the four slot colours.
# Screenshots are kept in the artifacts folder. Nothing here touches the machine's own network.
#
# usage: lan_test.sh SRVKV KORVANE ARTIFACTS_DIR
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

# A run that was killed outright (a timeout's SIGKILL) could not clean up: its namespaces carry
# its process id, so whatever is left of a run that no longer exists goes now.
for ns in $(ip netns list | awk '{print $1}' | grep -E '^kvlan[0-9]+-' || true); do
  owner=${ns#kvlan}
  owner=${owner%%-*}
  kill -0 "$owner" 2>/dev/null && continue
  for p in $(ip netns pids "$ns"); do kill -9 "$p" 2>/dev/null || true; done
  ip netns del "$ns" 2>/dev/null || true
done
for dir in /tmp/kvlan[0-9]*.*; do
  [ -d "$dir" ] || continue
  owner=${dir#/tmp/kvlan}
  owner=${owner%%.*}
  kill -0 "$owner" 2>/dev/null || rm -rf "$dir"
done

tag="kvlan$$"
ns_br="$tag-br"
ns_s="$tag-srv"
ns_1="$tag-c1"
ns_2="$tag-c2"
ns_3="$tag-c3"
work=$(mktemp -d "/tmp/$tag.XXXXXX")
rm -rf "$art"
mkdir -p "$art"
pids=()

cleanup() {
  local rc=$?
  set +e
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  for ns in "$ns_1" "$ns_2" "$ns_3" "$ns_s" "$ns_br"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$work"
  if [ "$rc" -eq 0 ]; then echo "PASS (screenshots in $art)"; else echo "FAIL (see $art)"; fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "--- $*"; }

# Polls a command until it succeeds, for at most $1 seconds.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

# ---- the LAN ----
step "network namespaces"
for ns in "$ns_br" "$ns_s" "$ns_1" "$ns_2" "$ns_3"; do ip netns add "$ns"; done
ip -n "$ns_br" link add br0 type bridge
ip -n "$ns_br" link set br0 up
i=1
for ns in "$ns_s" "$ns_1" "$ns_2" "$ns_3"; do
  ip -n "$ns_br" link add "port$i" type veth peer name eth0 netns "$ns"
  ip -n "$ns_br" link set "port$i" master br0 up
  ip -n "$ns" link set lo up
  ip -n "$ns" addr add "10.213.77.$i/24" brd + dev eth0
  ip -n "$ns" link set eth0 up
  i=$((i + 1))
done

# ---- the server and the watching player ----
step "srvKV"
mkdir -p "$work/server"
cp "$srvkv" "$work/server/srvKV"  # its registry and table are written beside it
ip netns exec "$ns_s" env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
  "$work/server/srvKV" >"$art/srvKV.log" 2>&1 &
pids+=($!)
server_listens() { ip netns exec "$ns_s" ss -Hnlu 'sport = :9770' | grep -q 9770; }
wait_for 30 server_listens || fail "srvKV does not listen on 9770"

state="$work/observer.json"
ip netns exec "$ns_s" "$py" "$here/observer.py" "$state" eve segredo3 >"$art/observer.log" 2>&1 &
pids+=($!)
# Reads an expression over the observer's state, e.g. q 'tanks["1"][1]'.
q() {
  "$py" -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(eval(sys.argv[2], {}, d))' "$state" "$1" 2>/dev/null
}
observer_in() { [ -f "$state" ] && [ "$(q 'slot')" != "0" ] && [ "$(q 'ticks')" -gt 5 ]; }
wait_for 30 observer_in || fail "the watching player got no slot and no tick stream"
echo "watching player holds slot $(q slot)"

# ---- the two clients ----
# Photos are read beside the program, so the clients run from a folder of their own.
mkdir -p "$work/client"
cp "$korvane" "$(dirname "$korvane")/mapa.bmp" "$work/client/"
photo="$work/client/ana.jpg"
convert -size 71x80 gradient:'#FFD000'-'#0030FF' -fill white -draw 'circle 24,30 24,18' \
  -fill '#104010' -draw 'rectangle 45,0 52,79' -quality 95 "$photo"
W=1024
H=768
pan_x=$(((W - 460) / 2))
pan_y=$((H - 95))
declare -A display
start_client() {
  local n=$1 ns=$2
  ip netns exec "$ns" Xvfb -displayfd 3 -screen 0 "${W}x${H}x24" -nolisten tcp \
    3>"$work/display$n" >"$art/xvfb$n.log" 2>&1 &
  pids+=($!)
  wait_for 20 test -s "$work/display$n" || fail "Xvfb $n did not start"
  display[$n]=$(head -n1 "$work/display$n")
  ip netns exec "$ns" env DISPLAY=":${display[$n]}" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    XDG_RUNTIME_DIR="$work" "$work/client/korvane" >"$art/korvane$n.log" 2>&1 &
  pids+=($!)
}
ns_of() { case "$1" in 1) echo "$ns_1" ;; 2) echo "$ns_2" ;; *) echo "$ns_3" ;; esac; }
X() {
  local n=$1
  shift
  ip netns exec "$(ns_of "$n")" env DISPLAY=":${display[$n]}" xdotool "$@"
}
shot() {
  ip netns exec "$(ns_of "$1")" env DISPLAY=":${display[$1]}" import -window root "$art/$2.png"
  echo "$art/$2.png"
}
window_up() { X "$1" search --onlyvisible --name '^Form1$' >/dev/null 2>&1; }
login() {
  local n=$1 nick=$2 password=$3
  X "$n" mousemove $((pan_x + 165)) $((pan_y + 11)) click 1
  X "$n" type --delay 40 "$nick"
  X "$n" mousemove $((pan_x + 295)) $((pan_y + 11)) click 1
  X "$n" type --delay 40 "$password"
  X "$n" mousemove $((pan_x + 376)) $((pan_y + 12)) click 1
}
slot_of() { q "[s for s, v in niks.items() if v == '$1'][0]"; }
has_slot() { [ -n "$(slot_of "$1")" ] && [ "$(q "tanks['$(slot_of "$1")'][0]")" = 1 ]; }
x_of() { q "tanks['$1'][1]"; }
y_of() { q "tanks['$1'][2]"; }

step "korvane in both client namespaces"
start_client 1 "$ns_1"
start_client 2 "$ns_2"
wait_for 60 window_up 1 || fail "client 1 shows no window"
wait_for 60 window_up 2 || fail "client 2 shows no window"
sleep 1
shot 1 client1-idle >/dev/null
shot 2 client2-idle >/dev/null

step "log in: typed nickname and password, enter button clicked"
login 1 ana segredo1
wait_for 30 has_slot ana || fail "ana got no tank"
login 2 bob segredo2
wait_for 30 has_slot bob || fail "bob got no tank"
ana=$(slot_of ana)
bob=$(slot_of bob)
echo "ana holds slot $ana, bob slot $bob"
sleep 1  # a few frames

ax=$(x_of "$ana"); ay=$(y_of "$ana"); bx=$(x_of "$bob"); by=$(y_of "$bob")
s1=$(shot 1 client1-joined)
s2=$(shot 2 client2-joined)
"$py" "$here/shot_check.py" view "$s1" "$(dirname "$korvane")/mapa.bmp" "$ax" "$ay" ||
  fail "client 1 does not show the battlefield around its tank"
"$py" "$here/shot_check.py" view "$s2" "$(dirname "$korvane")/mapa.bmp" "$bx" "$by" ||
  fail "client 2 does not show the battlefield around its tank"
for s in "$s1" "$s2"; do
  "$py" "$here/shot_check.py" radar "$s" "$ax" "$ay" || fail "no radar dot for ana in $s"
  "$py" "$here/shot_check.py" radar "$s" "$bx" "$by" || fail "no radar dot for bob in $s"
  "$py" "$here/shot_check.py" photo "$s" "$ana" "$photo" || fail "ana's photo missing in $s"
  "$py" "$here/shot_check.py" portrait "$s" "$bob" "$photo" || fail "bob's portrait missing in $s"
done

# ---- a client on a large screen: the window scaled by 1.25, the fourth tank ----
large_screen_client() {
  local W3=1920 H3=1080 q=5
  # Designed places (x, y) on the window scaled to the screen, rounded as the window does.
  sc() { echo $((($1 * q + 2) / 4)); }
  local x3 y3
  x3=$(sc $(((W3 * 4 / q - 460) / 2)))
  y3=$((H3 - $(sc 95)))
  ip netns exec "$ns_3" Xvfb -displayfd 3 -screen 0 "${W3}x${H3}x24" -nolisten tcp \
    3>"$work/display3" >"$art/xvfb3.log" 2>&1 &
  pids+=($!)
  wait_for 20 test -s "$work/display3" || fail "Xvfb 3 did not start"
  display[3]=$(head -n1 "$work/display3")
  ip netns exec "$ns_3" env DISPLAY=":${display[3]}" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    XDG_RUNTIME_DIR="$work" "$work/client/korvane" >"$art/korvane3.log" 2>&1 &
  pids+=($!)
  wait_for 60 window_up 3 || fail "client 3 shows no window"
  sleep 1
  # Typed and clicked at the scaled controls.
  X 3 mousemove $((x3 + $(sc 165))) $((y3 + $(sc 11))) click 1
  X 3 type --delay 40 dan
  X 3 mousemove $((x3 + $(sc 295))) $((y3 + $(sc 11))) click 1
  X 3 type --delay 40 segredo4
  X 3 mousemove $((x3 + $(sc 376))) $((y3 + $(sc 12))) click 1
  wait_for 30 has_slot dan || fail "dan got no tank on the large screen"
  local dan
  dan=$(slot_of dan)
  echo "dan holds slot $dan on a ${W3}x${H3} screen"
  sleep 1
  local s3
  s3=$(shot 3 client3-1920x1080)
  shot 1 client1-four-tanks >/dev/null
  "$py" "$here/shot_check.py" scaledview "$s3" "$(dirname "$korvane")/mapa.bmp" \
    "$(x_of "$dan")" "$(y_of "$dan")" "$q" || fail "client 3 does not show the scaled view"
  local n
  for n in 1 2 3 4; do
    [ "$(q "tanks['$n'][0]")" = 1 ] || fail "slot $n holds no tank"
    "$py" "$here/shot_check.py" scaledradar "$s3" "$q" "$n" "$(x_of "$n")" "$(y_of "$n")" ||
      fail "client 3's radar misses slot $n in its colour"
  done
  "$py" "$here/shot_check.py" slotcolours "$s3" "$q" || fail "client 3 misses a slot colour"
}
step "a third client on a 1920 x 1080 screen"
large_screen_client

step "client 1 turns its tank"
hull_is() { [ "$(q "tanks['$ana'][4]")" = "$1" ]; }
X 1 key Right
wait_for 10 hull_is 16 || fail "Right did not turn ana's hull to 16"
X 1 key Left
wait_for 10 hull_is 0 || fail "Left did not turn ana's hull back to 0"

step "client 1 drives its tank"
# Towards the middle of the field, so that the edge does not stop it early.
if [ "$ay" -gt 1024 ]; then go=Up; back=Down; else go=Down; back=Up; fi
X 1 key "$go"
sleep 2
X 1 key "$back"
still() {
  local a b
  a=$(y_of "$ana")
  sleep 0.3
  b=$(y_of "$ana")
  [ "$a" = "$b" ] && [ "$(q "tanks['$ana'][3]")" = 0 ]
}
wait_for 10 still || fail "ana's tank did not stop after $back"
nx=$(x_of "$ana"); ny=$(y_of "$ana")
echo "ana moved from ($ax, $ay) to ($nx, $ny)"
[ "$nx" = "$ax" ] || fail "heading 0 should keep x"
[ $(((ny - ay) * (ny - ay))) -ge $((60 * 60)) ] || fail "ana's tank moved less than 60 pixels"
sleep 0.5
s1=$(shot 1 client1-moved)
s2=$(shot 2 client2-moved)
"$py" "$here/shot_check.py" view "$s1" "$(dirname "$korvane")/mapa.bmp" "$nx" "$ny" ||
  fail "client 1's view did not follow its tank"
"$py" "$here/shot_check.py" radar "$s2" "$nx" "$ny" || fail "client 2's radar misses ana's new place"
"$py" "$here/shot_check.py" noradar "$s2" "$ax" "$ay" || fail "client 2's radar still shows ana's old place"

step "client 1 fires"
ammo_is() { [ "$(q "tanks['$ana'][6]")" = "$1" ]; }
ammo=$(q "tanks['$ana'][6]")
X 1 key space
wait_for 10 ammo_is $((ammo - 1)) || fail "space did not fire"
sleep 0.15
shot 1 client1-firing >/dev/null
shot 2 client2-firing >/dev/null

step "the watching player shoots ana's tank"
before1=$(shot 1 client1-before-hit)
before2=$(shot 2 client2-before-hit)
echo "$ana" >"$state.hunt"
hit() { [ "$(q "hits.get('$ana', 0)")" -ge 1 ]; }
wait_for 150 hit || fail "the watching player did not hit ana's tank"
rm -f "$state.hunt"
sleep 0.5
after1=$(shot 1 client1-hit)
after2=$(shot 2 client2-hit)
"$py" "$here/shot_check.py" splash "$before2" "$after2" "$ana" || fail "no blood on ana's panel for bob"
"$py" "$here/shot_check.py" splash "$before1" "$after1" "$ana" || fail "no blood on ana's own panel"

step "client 1 leaves"
X 1 mousemove $((pan_x + 376)) $((pan_y + 12)) click 1
freed() { [ "$(q "tanks['$ana'][0]")" = 0 ]; }
wait_for 20 freed || fail "leaving did not free slot $ana"
sleep 0.5
s1=$(shot 1 client1-left)
shot 2 client2-left >/dev/null
for n in 1 2 3 4; do
  "$py" "$here/shot_check.py" empty "$s1" "$n" || fail "panel $n of client 1 not emptied on leaving"
done
[ "$(q "tanks['$bob'][0]")" = 1 ] || fail "bob lost his tank"
exit 0
