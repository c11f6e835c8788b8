#!/usr/bin/env bash
# The game played for real on a private LAN made of network namespaces:
#
#   bridge namespace (br0) --veth-- s1 (server)   10.213.77.1  srvKV (offscreen), a watching player
#                          --veth-- c1 (client 1) 10.213.77.2  korvane on its own Xvfb
#                          --veth-- c2 (client 2) 10.213.77.3  korvane on its own Xvfb
#                          --veth-- c3 (client 3) 10.213.77.4  korvane on a 1920 x 1080 Xvfb
#
# Both clients find the server by broadcast, log in by typing and clicking, get tanks; the arrow
# keys of client 1 steer its tank on the server (seen by the watching player, a raw UDP socket on
# the server's loopback) and in client 2's mirror (its radar); leaving frees the slot.
# ana has a photo beside the clients, bob has none: every client shows her photo and his portrait;
# the watching player then shoots ana's tank: both clients splash blood on her panel and show the
# watching player's figures (points, hits given) changed on his; leaving empties the leaver's
# panels. Client 1 plays its sound into a file (SDL's disk driver): its own shot is heard there.
# The third client, on its large screen, takes the fourth tank: its window is drawn
# 1.25 times as big and its view twice as big, filling the room between the panels; its
# screenshot shows the scaled view and the four slot colours.
# Screenshots are kept in the artifacts folder. Nothing here touches the machine's own network.
#
# usage: lan_test.sh SRVKV KORVANE ARTIFACTS_DIR
set -euo pipefail

srvkv=$1
korvane=$2
. "$(dirname "$0")/../harness/harness.sh"
harness_begin "$3" "$srvkv" "$korvane"

# ---- the LAN ----
step "network namespaces"
lan_up s1 c1 c2 c3

# ---- the server and the watching player ----
step "srvKV"
server_start s1
observer_start s1 watch eve segredo3
# Reads an expression over the watching player's state, e.g. w 'tanks["1"][1]'.
w() { q watch "$1"; }
observer_in() { has_state watch && [ "$(w slot)" != 0 ] && [ "$(w ticks)" -gt 5 ]; }
wait_for 30 observer_in || fail "the watching player got no slot and no tick stream"
echo "watching player holds slot $(w slot)"

# ---- the two clients ----
photo="$client_dir/ana.jpg"
convert -size 71x80 gradient:'#FFD000'-'#0030FF' -fill white -draw 'circle 24,30 24,18' \
  -fill '#104010' -draw 'rectangle 45,0 52,79' -quality 95 "$photo"
seated() { has_slot watch "$1"; }
x_of() { w "tanks['$1'][1]"; }
y_of() { w "tanks['$1'][2]"; }
# Tanks are seated at random places: another tank's radar dot may touch the dot for (X, Y) of
# SLOT, and a check of that dot then proves nothing either way.
crowded() {
  [ "$(w "any(v[0] and s != '$3' and abs(v[1] - $1) < 40 and abs(v[2] - $2) < 40 for s, v in tanks.items())")" = True ] &&
    echo "radar at ($1, $2): another tank's dot is there too, not checked"
}

# The connection dot and the status line, read off a screenshot.
led_of() { pixel_at "$2" $(at "$1" led); }
stk_strip() {  # the status line of HOST in a screenshot, as a hash of its pixels
  local xy
  xy=$(at "$1" status)
  convert "$2" -crop "250x16+${xy% *}+${xy#* }" +repage -depth 8 rgb:- | md5sum
}
led_is() {  # HOST's dot shows colour c ("255,0,0" red, "0,255,255" aqua)
  local s
  s=$(shot "$1" "$3")
  [ "$(led_of "$1" "$s")" = "$2" ]
}

step "korvane in both client namespaces"
# Client 1's sound goes into a file, at a real device's pace; its settings (volume, mute) are its
# own.
sound="$work/client1-sound.raw"
client_start c1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$sound" XDG_CONFIG_HOME="$work/c1-config"
client_start c2
shot c1 client1-idle >/dev/null
shot c2 client2-idle >/dev/null

step "log in: typed nickname and password, enter button clicked"
login c1 ana segredo1
wait_for 30 seated ana || fail "ana got no tank"
login c2 bob segredo2
wait_for 30 seated bob || fail "bob got no tank"
ana=$(slot_of watch ana)
bob=$(slot_of watch bob)
echo "ana holds slot $ana, bob slot $bob"
sleep 1  # a few frames

ax=$(x_of "$ana"); ay=$(y_of "$ana"); bx=$(x_of "$bob"); by=$(y_of "$bob")
# A busy machine's clients draw what they were told some moments late: each is shot again until
# it shows both players' pictures, for a while; the checks below then hold that last shot.
pictures_shown() {
  local s
  s=$(shot "$1" "$2")
  check photo "$s" "$ana" "$photo" >/dev/null && check portrait "$s" "$bob" "$photo" >/dev/null
}
wait_for 20 pictures_shown c1 client1-joined || true
wait_for 20 pictures_shown c2 client2-joined || true
s1="$art/client1-joined.png"
s2="$art/client2-joined.png"
check view "$s1" "$mapa" "$ax" "$ay" || fail "client 1 does not show the battlefield around its tank"
check view "$s2" "$mapa" "$bx" "$by" || fail "client 2 does not show the battlefield around its tank"
for s in "$s1" "$s2"; do
  crowded "$ax" "$ay" "$ana" || check radar "$s" "$ax" "$ay" || fail "no radar dot for ana in $s"
  crowded "$bx" "$by" "$bob" || check radar "$s" "$bx" "$by" || fail "no radar dot for bob in $s"
  check photo "$s" "$ana" "$photo" || fail "ana's photo missing in $s"
  check portrait "$s" "$bob" "$photo" || fail "bob's portrait missing in $s"
done

# ---- a client on a large screen: the window scaled by 1.25, the view by 2, the fourth tank ----
large_screen_client() {
  local q=5
  client_start c3 1920x1080
  # Typed and clicked at the scaled controls.
  login c3 dan segredo4
  wait_for 30 seated dan || fail "dan got no tank on the large screen"
  local dan
  dan=$(slot_of watch dan)
  echo "dan holds slot $dan on a 1920x1080 screen"
  sleep 1
  # A client that has just joined on a busy machine may draw its first frames some moments late
  # (its dot even red for a while): shot again until the view is there, for a while.
  scaled_view_shown() {
    check scaledview "$(shot c3 client3-1920x1080)" "$mapa" "$(x_of "$dan")" "$(y_of "$dan")"
  }
  wait_for 30 scaled_view_shown || fail "client 3 does not show the scaled view"
  local s3="$art/client3-1920x1080.png"
  shot c1 client1-four-tanks >/dev/null
  local n
  for n in 1 2 3 4; do
    [ "$(w "tanks['$n'][0]")" = 1 ] || fail "slot $n holds no tank"
    crowded "$(x_of "$n")" "$(y_of "$n")" "$n" ||
      check scaledradar "$s3" "$q" "$n" "$(x_of "$n")" "$(y_of "$n")" ||
      fail "client 3's radar misses slot $n in its colour"
  done
  check slotcolours "$s3" "$q" || fail "client 3 misses a slot colour"
}
step "a third client on a 1920 x 1080 screen"
large_screen_client

step "client 1 turns its tank"
hull_is() { [ "$(w "tanks['$ana'][4]")" = "$1" ]; }
X c1 key Right
wait_for 10 hull_is 16 || fail "Right did not turn ana's hull to 16"
X c1 key Left
wait_for 10 hull_is 0 || fail "Left did not turn ana's hull back to 0"

step "client 1 drives its tank"
# Towards the middle of the field, so that the edge does not stop it early.
if [ "$ay" -gt 1024 ]; then go=Up; back=Down; else go=Down; back=Up; fi
X c1 key "$go"
sleep 2
X c1 key "$back"
still() {
  local a b
  a=$(y_of "$ana")
  sleep 0.3
  b=$(y_of "$ana")
  [ "$a" = "$b" ] && [ "$(w "tanks['$ana'][3]")" = 0 ]
}
wait_for 10 still || fail "ana's tank did not stop after $back"
nx=$(x_of "$ana"); ny=$(y_of "$ana")
echo "ana moved from ($ax, $ay) to ($nx, $ny)"
[ "$nx" = "$ax" ] || fail "heading 0 should keep x"
[ $(((ny - ay) * (ny - ay))) -ge $((60 * 60)) ] || fail "ana's tank moved less than 60 pixels"
sleep 0.5
s1=$(shot c1 client1-moved)
s2=$(shot c2 client2-moved)
check view "$s1" "$mapa" "$nx" "$ny" || fail "client 1's view did not follow its tank"
crowded "$nx" "$ny" "$ana" || check radar "$s2" "$nx" "$ny" ||
  fail "client 2's radar misses ana's new place"
crowded "$ax" "$ay" "$ana" || check noradar "$s2" "$ax" "$ay" ||
  fail "client 2's radar still shows ana's old place"

step "client 1 fires"
ammo_is() { [ "$(w "tanks['$ana'][6]")" = "$1" ]; }
ammo=$(w "tanks['$ana'][6]")
fired_at=$(stat -c %s "$sound")
X c1 key space
wait_for 10 ammo_is $((ammo - 1)) || fail "space did not fire"
sleep 0.15
shot c1 client1-firing >/dev/null
shot c2 client2-firing >/dev/null
# The recording reaches 3 s past the shot; the excerpt around it is kept to be listened to.
heard() { [ $(($(stat -c %s "$sound") - fired_at)) -ge $((48000 * 4 * 3)) ]; }
wait_for 20 heard || fail "client 1 records no sound"
# The shot is told by its own waveform, as the build rendered it for the client.
"$py" "$KV_HARNESS/sound_check.py" shot "$sound" "$fired_at" \
  "$(dirname "$korvane")/../assets/sounds/shot.wav" "$art/client1-shot.wav" ||
  fail "client 1's shot is not heard in its recording"

step "the watching player shoots ana's tank"
before1=$(shot c1 client1-before-hit)
before2=$(shot c2 client2-before-hit)
echo "$ana" >"$(state_file watch).hunt"
hit() { [ "$(w "hits.get('$ana', 0)")" -ge 1 ]; }
wait_for 150 hit || fail "the watching player did not hit ana's tank"
rm -f "$(state_file watch).hunt"
# Each client paints the splash when its own "sng:" comes in; a busy machine may take a while.
splashed() {
  local n=$1 before=$2
  check splash "$before" "$(shot "c$n" "client$n-hit")" "$ana" >/dev/null
}
wait_for 10 splashed 2 "$before2" || true
wait_for 10 splashed 1 "$before1" || true
check splash "$before2" "$art/client2-hit.png" "$ana" || fail "no blood on ana's panel for bob"
check splash "$before1" "$art/client1-hit.png" "$ana" || fail "no blood on ana's own panel"
# The hit counts: the watching player's figures change on both screens.
eve=$(w slot)
echo "the watching player (slot $eve) has points, given, taken $(w "pts['$eve']")"
[ "$(w "pts['$eve'][1]")" -ge 1 ] || fail "the server did not count the watching player's hit"
counted() {
  local n=$1 before=$2
  check figures "$before" "$(shot "c$n" "client$n-counted")" "$eve" >/dev/null
}
wait_for 10 counted 1 "$before1" || true
wait_for 10 counted 2 "$before2" || true
check figures "$before1" "$art/client1-counted.png" "$eve" || fail "client 1 did not count the hit"
check figures "$before2" "$art/client2-counted.png" "$eve" || fail "client 2 did not count the hit"

step "client 1 leaves"
leave c1
freed() { [ "$(w "tanks['$ana'][0]")" = 0 ]; }
wait_for 20 freed || fail "leaving did not free slot $ana"
sleep 0.5
s1=$(shot c1 client1-left)
shot c2 client2-left >/dev/null
for n in 1 2 3 4; do
  check empty "$s1" "$n" || fail "panel $n of client 1 not emptied on leaving"
done
[ "$(w "tanks['$bob'][0]")" = 1 ] || fail "bob lost his tank"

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

no_box() {  # HOST shows one window, the game's
  local count
  count=$(X "$1" search --onlyvisible --name '.' 2>/dev/null | wc -l)
  [ "$count" -le 1 ] || fail "$1 shows $count windows"
}
photo_panels() {  # the panels of a screenshot that show photo file $2
  local n out=""
  for n in 1 2 3 4; do
    check photo "$1" "$n" "$2" >/dev/null && out="$out$n"
  done
  echo "$out"
}
observer_out() { [ "$(w slot)" = 0 ]; }

left_player_keys_send_nothing() {
  step "after leaving, client 1's keys send nothing"
  X c1 key Up Up space Right
  sleep 1.5
  [ "$(w "tanks['$ana'][0]")" = 0 ] || fail "a key after leaving seated ana again"
  [ "$(w "[v for v in niks.values()].count('ana')")" -le 1 ] || fail "ana announced twice"
}

new_nickname() {
  step "client 1 types a new nickname, cid, and enters under it"
  # cid's photo is twice the field's size each way; bob's is broken from here on.
  convert -size 200x200 gradient:'#FF4000'-'#2000C0' -fill white -draw 'circle 100,100 100,60' \
    -quality 95 "$client_dir/cid.jpg"
  convert "$client_dir/cid.jpg" -resize '71x80^' -gravity center -extent 71x80 "$work/cid-field.png"
  login c1 cid segredo4
  wait_for 30 seated cid || fail "cid got no tank"
  cid=$(slot_of watch cid)
  echo "cid holds slot $cid"
  sleep 1
  local s
  s=$(shot c1 client1-cid)
  [ "$(photo_panels "$s" "$work/cid-field.png")" = "$cid" ] ||
    fail "cid's 200 x 200 photo does not cover panel $cid alone"
  [ "$(led_of c1 "$s")" = "0,255,255" ] || fail "client 1's dot is not aqua"
  no_box c1
  no_box c2
}

server_dies_and_comes_back() {
  step "srvKV is killed; client 2 is frozen meanwhile"
  local k2=${kv_cli_pid[c2]} s before
  before=$(stk_strip c1 "$(shot c1 client1-before-restart)")
  kill -STOP "$k2"
  server_kill s1
  wait_for 10 observer_out || fail "the watching player did not notice the silence"
  wait_for 10 led_is c1 "255,0,0" client1-server-gone || fail "client 1's dot did not turn red"
  s="$art/client1-server-gone.png"
  [ "$(stk_strip c1 "$s")" != "$before" ] || fail "client 1's status line did not change"
  sleep 3  # a few more of client 1's 2-second askings go nowhere

  step "srvKV runs again: client 1 comes back by itself"
  server_start s1
  wait_for 20 seated cid || fail "cid did not come back into a tank"
  wait_for 20 observer_in || fail "the watching player did not come back"
  cid=$(slot_of watch cid)
  echo "cid holds slot $cid after the restart"
  wait_for 10 led_is c1 "0,255,255" client1-server-back || fail "client 1's dot did not turn aqua"
  sleep 1
  s=$(shot c1 client1-server-back)
  [ "$(photo_panels "$s" "$work/cid-field.png")" = "$cid" ] ||
    fail "after the restart cid's photo is not on panel $cid alone"
  local n occupied
  occupied=$(w "' '.join(s for s, v in tanks.items() if v[0] == 1)")
  for n in 1 2 3 4; do
    case " $occupied " in *" $n "*) continue ;; esac
    check empty "$s" "$n" || fail "client 1 still shows somebody on panel $n"
  done
  local hull
  hull=$(w "tanks['$cid'][4]")
  X c1 key Right
  hull_of_is() { [ "$(w "tanks['$1'][4]")" = "$2" ]; }
  wait_for 10 hull_of_is "$cid" $(((hull + 16) % 256)) ||
    fail "client 1 does not steer its tank after the restart"

  step "client 2 thaws and comes back by itself; bob's photo is broken from now on"
  printf 'no picture at all' >"$client_dir/bob.jpg"
  kill -CONT "$k2"
  wait_for 30 seated bob || fail "bob did not come back into a tank"
  wait_for 10 led_is c2 "0,255,255" client2-server-back || fail "client 2's dot did not turn aqua"
  sleep 1
  s=$(shot c2 client2-server-back)
  [ "$(photo_panels "$s" "$work/cid-field.png")" = "$(slot_of watch cid)" ] ||
    fail "client 2 does not show cid's photo on his panel alone"
  [ "$(w "len(niks) == len(set(niks.values()))")" = True ] || fail "a nickname holds two slots"
  no_box c1
  no_box c2
}

client_before_server() {
  step "srvKV is killed; a fresh korvane searches before it starts"
  server_kill s1
  client_stop c2
  client_start c2
  login c2 bob segredo2
  sleep 5  # two repeats of the search go unanswered
  shot c2 client2-searching >/dev/null
  wait_for 10 observer_out || fail "the watching player did not notice the silence"
  server_start s1
  wait_for 20 seated bob || fail "a client started before the server did not find it"
  wait_for 10 led_is c2 "0,255,255" client2-found-late || fail "client 2's dot did not turn aqua"
  echo "bob holds slot $(slot_of watch bob)"
  # Client 1 was told of bob's photo at his return and again now; it says so once, in no box.
  wait_for 20 seated cid || fail "cid did not come back into a tank"
  sleep 1
  local log
  for log in "$(client_log c1)" "$(client_log c2)"; do
    [ "$(grep -c 'bob\.jpg' "$log")" = 1 ] || fail "$log did not tell bob's broken photo exactly once"
  done
  no_box c1
  no_box c2
}

left_player_keys_send_nothing
new_nickname
server_dies_and_comes_back
client_before_server
[ "$(w malformed)" = 0 ] || fail "the watching player was sent malformed messages"
exit 0
