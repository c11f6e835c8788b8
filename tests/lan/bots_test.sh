#!/usr/bin/env bash
# One person against computer-driven tanks, on a private LAN made of network namespaces:
#
#   bridge namespace (br0) --veth-- s1 (server) 10.213.78.1  srvKV --bots 3 (offscreen)
#                          --veth-- c1 (client) 10.213.78.2  korvane on its own Xvfb, and a sniffer
#                                                            that reads what the client is told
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
. "$(dirname "$0")/../harness/harness.sh"
harness_begin "$3" "$srvkv" "$korvane"

step "bad options are refused with a plain message, touching no file"
mkdir -p "$work/alone"
cp "$srvkv" "$work/alone/srvKV"
bad() {
  local want=$1 rc=0
  shift
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$work/alone/srvKV" "$@" \
    >"$work/out" 2>"$work/err" || rc=$?
  [ "$rc" = 2 ] || fail "srvKV $* ended with $rc, not 2"
  [ "$(cat "$work/err")" = "$want" ] || fail "srvKV $* said: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "srvKV $* wrote on its standard output"
  [ "$(ls "$work/alone")" = srvKV ] || fail "srvKV $* left files: $(ls "$work/alone")"
}
bad 'srvKV: --bots takes a number from 0 to 4, not "5"' --bots 5
bad 'srvKV: --bots takes a number from 0 to 4, not "two"' --bots=two
bad 'srvKV: --bot-level takes a number from 1 to 3, not "0"' --bots 3 --bot-level 0
bad 'srvKV: --bots needs a number from 0 to 4' --bots

step "network namespaces"
KV_SUBNET=10.213.78
lan_up s1 c1

step "srvKV --bots 3"
server_start s1 --bots 3 --bot-level 2
told() { grep -q " computer-driven tanks in play: $1\$" "$(server_log s1)"; }
wait_for 10 told 3 || fail "the console does not say that three computer-driven tanks play"

step "the person's client, and a sniffer beside it"
sniffer_start c1 seen
client_start c1

step "ana logs in and meets Robô 1..3"
login c1 ana segredo1
seated() {
  has_state seen && [ "$(q seen "niks.get('4')")" = ana ] && [ "$(q seen "tanks.get('4', [0])[0]")" = 1 ]
}
wait_for 30 seated || fail "ana did not get slot 4"
for n in 1 2 3; do
  [ "$(q seen "niks.get('$n')")" = "Robô $n" ] || fail "slot $n is not Robô $n"
  [ "$(q seen "tanks['$n'][0]")" = 1 ] || fail "Robô $n's tank is not in play"
done

step "all four tanks move and fire"
X c1 key Up
sleep 1.5
X c1 key space
sleep 0.3
X c1 key Down
lively() {
  local n
  for n in 1 2 3 4; do
    [ "$(q seen "'$n' in moved and shots.get('$n', 0) >= 1")" = True ] || return 1
  done
  for n in 1 2 3; do [ "$(q seen "'$n' in turned")" = True ] || return 1; done
}
wait_for 60 lively || fail "not every tank moved and fired: $(q seen "(moved, turned, shots)")"
echo "moved $(q seen moved), turrets turned $(q seen turned), shots $(q seen shots), hits $(q seen hits)"

places() { q seen "' '.join('%d,%d' % (tanks[s][1], tanks[s][2]) for s in '1234')"; }

step "the screenshot shows them"
# A radar dot per tank, in its slot's colour: the tanks drive on between the sniff and the shot,
# so a dot within two radar pixels (40 field pixels) of the sniffed place counts. On a busy
# machine the client draws what it was told some moments late: sniffed and shot again until
# the two agree, for a while.
radar_shows_all() {
  local positions
  positions=$(places)
  s=$(shot c1 client-bots)
  check radarnear "$s" $positions
}
sleep 0.5
wait_for 20 radar_shows_all || fail "the radar does not show all four tanks"
for n in 1 2 3 4; do
  check portrait "$s" "$n" || fail "panel $n shows no portrait"
done

step "a computer-driven tank in ana's view"
# They aim at the nearest tank and roam near it, so they may keep to each other far from ana:
# she drives towards the nearest of them, turning right whenever that distance grows, until one
# is in her view; then she stops for the picture.
in_view() {
  [ "$(q seen "[s for s in '123' if abs(tanks[s][1] - tanks['4'][1]) < 330 and abs(tanks[s][2] - tanks['4'][2]) < 150] != []")" = True ]
}
nearest_bot() { q seen "int(min(((tanks[s][1] - tanks['4'][1]) ** 2 + (tanks[s][2] - tanks['4'][2]) ** 2) ** 0.5 for s in '123'))"; }
if ! in_view; then
  X c1 key Up
  last=$(nearest_bot)
  end=$((SECONDS + 120))
  until in_view || [ "$SECONDS" -ge "$end" ]; do
    sleep 0.5
    now=$(nearest_bot)
    if [ "$now" -ge "$last" ]; then X c1 key Right; fi
    last=$now
  done
  X c1 key Down
  sleep 0.5
fi
wait_for 30 in_view || fail "no computer-driven tank came into ana's view"
# The sprite of a tank in the view: the middle of its place differs from the battlefield there.
bot_shown() {
  local now
  now=$(places)
  check tanksinview "$(shot c1 client-bot-in-view)" "$mapa" $now
}
wait_for 20 bot_shown || fail "the view does not show the computer-driven tank near ana"

step "a friend joins: a computer-driven tank gives way"
observer_start s1 friend eve segredo3
friend_in() { has_state friend && [ "$(q friend slot)" = 3 ]; }
wait_for 30 friend_in || fail "eve did not take Robô 3's slot"
eve_told() { [ "$(q seen "niks.get('3')")" = eve ]; }
wait_for 10 eve_told || fail "ana was not told that eve holds slot 3"
wait_for 10 told 2 || fail "the console does not say that two computer-driven tanks play"
sleep 0.5
shot c1 client-friend >/dev/null

step "ana leaves: a computer-driven tank comes back into her slot"
leave c1
back() { [ "$(q friend "niks.get('4')")" = "Robô 4" ] && [ "$(q friend "tanks.get('4', [0])[0]")" = 1 ]; }
wait_for 20 back || fail "no computer-driven tank came back into slot 4"
wait_for 10 told 3 || fail "the console does not say that three computer-driven tanks play again"

step "the registry file holds the people only"
server_stop s1
nicks=$(tail -n +2 "$(server_dir s1)/cadastro.txt" | cut -d, -f2 | tr -d '\r' | sort | tr '\n' ' ')
[ "$nicks" = "ana eve " ] || fail "cadastro.txt holds: $nicks"
cp "$(server_dir s1)/cadastro.txt" "$art/"
[ "$(q seen malformed)" = 0 ] || fail "the client was sent malformed messages"
exit 0
