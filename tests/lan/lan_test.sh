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

. "$here/steps.sh"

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
# Tanks are seated at random places: another tank's radar dot may touch the dot for (X, Y) of
# SLOT, and a check of that dot then proves nothing either way.
crowded() {
  [ "$(q "any(v[0] and s != '$3' and abs(v[1] - $1) < 40 and abs(v[2] - $2) < 40 for s, v in tanks.items())")" = True ] &&
    echo "radar at ($1, $2): another tank's dot is there too, not checked"
}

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
  crowded "$ax" "$ay" "$ana" || "$py" "$here/shot_check.py" radar "$s" "$ax" "$ay" ||
    fail "no radar dot for ana in $s"
  crowded "$bx" "$by" "$bob" || "$py" "$here/shot_check.py" radar "$s" "$bx" "$by" ||
    fail "no radar dot for bob in $s"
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
    crowded "$(x_of "$n")" "$(y_of "$n")" "$n" ||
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
crowded "$nx" "$ny" "$ana" || "$py" "$here/shot_check.py" radar "$s2" "$nx" "$ny" ||
  fail "client 2's radar misses ana's new place"
crowded "$ax" "$ay" "$ana" || "$py" "$here/shot_check.py" noradar "$s2" "$ax" "$ay" ||
  fail "client 2's radar still shows ana's old place"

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
# Each client paints the splash when its own "sng:" comes in; a busy machine may take a while.
splashed() {
  local n=$1 before=$2
  "$py" "$here/shot_check.py" splash "$before" "$(shot "$n" "client$n-hit")" "$ana" >/dev/null
}
wait_for 10 splashed 2 "$before2" || true
wait_for 10 splashed 1 "$before1" || true
"$py" "$here/shot_check.py" splash "$before2" "$art/client2-hit.png" "$ana" || fail "no blood on ana's panel for bob"
"$py" "$here/shot_check.py" splash "$before1" "$art/client1-hit.png" "$ana" || fail "no blood on ana's own panel"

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

# =============================================================================================
# Leaving for good, a new nickname, a server that dies and comes back, a client that starts
# before the server. Kept apart from the steps above; each part is one function.
#   - after leaving, client 1's keys send nothing: the server does not seat ana again;
#   - client 1 types a new nickname, cid (a 200 x 200 photo, shown cut to the field), and plays;
#   - srvKV is killed with client 2 frozen: client 1 turns its dot red, then, once srvKV runs
#     again, plays in a tank with the panels as the new server has them (bob, who has not come
#     back yet, is no longer shown); client 2, thawed, comes back by itself;
#   - bob's photo is broken from then on: each client tells it once, in a notice, in no box;
#   - srvKV is killed again, a fresh korvane searches before it starts, and finds it.
# =============================================================================================

pid_in() {  # pid of the program named $2 in namespace $1
  local p
  for p in $(ip netns pids "$1"); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = "$2" ] && { echo "$p"; return 0; }
  done
  return 1
}
pixel_at() {  # "r,g,b" of a screenshot at (x, y)
  convert "$1" -crop "1x1+$2+$3" -depth 8 -format '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]' info:
}
led_of() { pixel_at "$1" $((pan_x + 230)) $((pan_y + 30)); }
stk_strip() {  # the status line of a screenshot, as a hash of its pixels
  convert "$1" -crop "250x16+$((pan_x + 105))+$((pan_y + 38))" +repage -depth 8 rgb:- | md5sum
}
led_is() {  # client n's dot shows colour c ("255,0,0" red, "0,255,255" aqua)
  local s
  s=$(shot "$1" "$3")
  [ "$(led_of "$s")" = "$2" ]
}
start_srvkv() {
  ip netns exec "$ns_s" env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
    "$work/server/srvKV" >>"$art/srvKV.log" 2>&1 &
  pids+=($!)
  wait_for 30 server_listens || fail "srvKV does not listen on 9770 again"
}
kill_srvkv() {
  local p
  p=$(pid_in "$ns_s" srvKV) || fail "srvKV is not running"
  kill -9 "$p"
  wait "$p" 2>/dev/null || true  # our own child: reaped here, without a word from the shell
  wait_for 10 bash -c "! kill -0 $p 2>/dev/null" || fail "srvKV did not die"
}
no_box() {  # client n shows one window, the game's
  local count
  count=$(X "$1" search --onlyvisible --name '.' 2>/dev/null | wc -l)
  [ "$count" -le 1 ] || fail "client $1 shows $count windows"
}
photo_panels() {  # the panels of a screenshot that show photo file $2
  local n out=""
  for n in 1 2 3 4; do
    "$py" "$here/shot_check.py" photo "$1" "$n" "$2" >/dev/null && out="$out$n"
  done
  echo "$out"
}
observer_out() { [ "$(q 'slot')" = 0 ]; }

left_player_keys_send_nothing() {
  step "after leaving, client 1's keys send nothing"
  X 1 key Up Up space Right
  sleep 1.5
  [ "$(q "tanks['$ana'][0]")" = 0 ] || fail "a key after leaving seated ana again"
  [ "$(q "[v for v in niks.values()].count('ana')")" -le 1 ] || fail "ana announced twice"
}

new_nickname() {
  step "client 1 types a new nickname, cid, and enters under it"
  # cid's photo is twice the field's size each way; bob's is broken from here on.
  convert -size 200x200 gradient:'#FF4000'-'#2000C0' -fill white -draw 'circle 100,100 100,60' \
    -quality 95 "$work/client/cid.jpg"
  convert "$work/client/cid.jpg" -resize '71x80^' -gravity center -extent 71x80 "$work/cid-field.png"
  X 1 mousemove $((pan_x + 165)) $((pan_y + 11)) click 1 key ctrl+a
  X 1 type --delay 40 cid
  X 1 mousemove $((pan_x + 295)) $((pan_y + 11)) click 1 key ctrl+a
  X 1 type --delay 40 segredo4
  X 1 mousemove $((pan_x + 376)) $((pan_y + 12)) click 1
  wait_for 30 has_slot cid || fail "cid got no tank"
  cid=$(slot_of cid)
  echo "cid holds slot $cid"
  sleep 1
  local s
  s=$(shot 1 client1-cid)
  [ "$(photo_panels "$s" "$work/cid-field.png")" = "$cid" ] ||
    fail "cid's 200 x 200 photo does not cover panel $cid alone"
  [ "$(led_of "$s")" = "0,255,255" ] || fail "client 1's dot is not aqua"
  no_box 1
  no_box 2
}

server_dies_and_comes_back() {
  step "srvKV is killed; client 2 is frozen meanwhile"
  local k2 s before
  k2=$(pid_in "$ns_2" korvane) || fail "client 2 is not running"
  before=$(stk_strip "$(shot 1 client1-before-restart)")
  kill -STOP "$k2"
  kill_srvkv
  wait_for 10 observer_out || fail "the watching player did not notice the silence"
  wait_for 10 led_is 1 "255,0,0" client1-server-gone || fail "client 1's dot did not turn red"
  s="$art/client1-server-gone.png"
  [ "$(stk_strip "$s")" != "$before" ] || fail "client 1's status line did not change"
  sleep 3  # a few more of client 1's 2-second askings go nowhere

  step "srvKV runs again: client 1 comes back by itself"
  start_srvkv
  wait_for 20 has_slot cid || fail "cid did not come back into a tank"
  wait_for 20 observer_in || fail "the watching player did not come back"
  cid=$(slot_of cid)
  echo "cid holds slot $cid after the restart"
  wait_for 10 led_is 1 "0,255,255" client1-server-back || fail "client 1's dot did not turn aqua"
  sleep 1
  s=$(shot 1 client1-server-back)
  [ "$(photo_panels "$s" "$work/cid-field.png")" = "$cid" ] ||
    fail "after the restart cid's photo is not on panel $cid alone"
  local n occupied
  occupied=$(q "' '.join(s for s, v in tanks.items() if v[0] == 1)")
  for n in 1 2 3 4; do
    case " $occupied " in *" $n "*) continue ;; esac
    "$py" "$here/shot_check.py" empty "$s" "$n" || fail "client 1 still shows somebody on panel $n"
  done
  local hull
  hull=$(q "tanks['$cid'][4]")
  X 1 key Right
  hull_of_is() { [ "$(q "tanks['$1'][4]")" = "$2" ]; }
  wait_for 10 hull_of_is "$cid" $(((hull + 16) % 256)) ||
    fail "client 1 does not steer its tank after the restart"

  step "client 2 thaws and comes back by itself; bob's photo is broken from now on"
  printf 'no picture at all' >"$work/client/bob.jpg"
  kill -CONT "$k2"
  wait_for 30 has_slot bob || fail "bob did not come back into a tank"
  wait_for 10 led_is 2 "0,255,255" client2-server-back || fail "client 2's dot did not turn aqua"
  sleep 1
  s=$(shot 2 client2-server-back)
  [ "$(photo_panels "$s" "$work/cid-field.png")" = "$(slot_of cid)" ] ||
    fail "client 2 does not show cid's photo on his panel alone"
  [ "$(q "len(niks) == len(set(niks.values()))")" = True ] || fail "a nickname holds two slots"
  no_box 1
  no_box 2
}

client_before_server() {
  step "srvKV is killed; a fresh korvane searches before it starts"
  kill_srvkv
  local k2
  k2=$(pid_in "$ns_2" korvane) || fail "client 2 is not running"
  kill "$k2"
  wait_for 10 bash -c "! kill -0 $k2 2>/dev/null" || fail "client 2 did not end"
  ip netns exec "$ns_2" env DISPLAY=":${display[2]}" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    XDG_RUNTIME_DIR="$work" "$work/client/korvane" >"$art/korvane2-early.log" 2>&1 &
  pids+=($!)
  wait_for 60 window_up 2 || fail "the fresh client 2 shows no window"
  sleep 1
  login 2 bob segredo2
  sleep 5  # two repeats of the search go unanswered
  shot 2 client2-searching >/dev/null
  wait_for 10 observer_out || fail "the watching player did not notice the silence"
  start_srvkv
  wait_for 20 has_slot bob || fail "a client started before the server did not find it"
  wait_for 10 led_is 2 "0,255,255" client2-found-late || fail "client 2's dot did not turn aqua"
  echo "bob holds slot $(slot_of bob)"
  # Client 1 was told of bob's photo at his return and again now; it says so once, in no box.
  wait_for 20 has_slot cid || fail "cid did not come back into a tank"
  sleep 1
  local log
  for log in korvane1 korvane2-early; do
    [ "$(grep -c 'bob\.jpg' "$art/$log.log")" = 1 ] ||
      fail "$log did not tell bob's broken photo exactly once"
  done
  no_box 1
  no_box 2
}

left_player_keys_send_nothing
new_nickname
server_dies_and_comes_back
client_before_server
exit 0
