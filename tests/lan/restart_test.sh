#!/usr/bin/env bash
# A server killed mid-game and started again keeps everybody's tank and place, on a private LAN
# made of network namespaces:
#
#   bridge namespace (br0) --veth-- s1 (server)   10.213.81.1  srvKV (offscreen), two scripted
#                                                               players on its loopback (eve, gil)
#                          --veth-- c1 (client 1) 10.213.81.2  korvane (ana), a sniffer beside it
#                          --veth-- c2 (client 2) 10.213.81.3  korvane (bob), a sniffer beside it
#                          --veth-- c3 (client 3) 10.213.81.4  korvane (cid), a sniffer beside it
#
# ana and bob hold tanks beside eve's and gil's; cid waits in the line. Once "lugares.txt" holds
# them, the server is killed (SIGKILL, as a crash) and started again: every client finds it by
# itself, ana and bob get their own tanks back at the places they had, and cid her place at the
# head of the line. Nothing here touches the machine's own network.
#
# usage: restart_test.sh SRVKV KORVANE ARTIFACTS_DIR
set -euo pipefail

srvkv=$1
korvane=$2
. "$(dirname "$0")/../harness/harness.sh"
harness_begin "$3" "$srvkv" "$korvane"

step "network namespaces"
KV_SUBNET=10.213.81
lan_up s1 c1 c2 c3

step "srvKV, two scripted players and two clients in tanks"
server_start s1
observer_start s1 w1 eve segredo3
observer_start s1 w2 gil segredo4 127.0.0.2
for c in c1 c2 c3; do sniffer_start "$c" "seen-$c"; done
client_start c1
client_start c2
client_start c3
login c1 ana segredo1
login c2 bob segredo2
all_seated() {
  local nick
  for nick in ana bob eve gil; do has_slot w1 "$nick" || return 1; done
}
wait_for 60 all_seated || fail "not all four hold a tank: $(q w1 niks)"

step "a third client waits in the line"
login c3 cid segredo5
queued() { has_state seen-c3 && [ "$(q seen-c3 "places[-1:] == [1]")" = True ]; }
wait_for 30 queued || fail "cid was not put at the head of the line: $(q seen-c3 places)"

# Each tank's slot and place, as the watching player sees them.
seats() {
  local nick s
  for nick in ana bob eve gil; do
    s=$(slot_of w1 "$nick")
    printf '%s:%s:%s ' "$nick" "$s" "$(q w1 "'%d,%d' % (tanks['$s'][1], tanks['$s'][2])")"
  done
}
before=$(seats)
echo "before: $before"
file="$(server_dir s1)/lugares.txt"
in_file() {
  [ -f "$file" ] && grep -q $'^fila,cid\r$' "$file" && [ "$(grep -c '^tanque,' "$file")" = 4 ]
}
wait_for 20 in_file || fail "lugares.txt does not hold the four tanks and the line"
cp "$file" "$art/lugares-before.txt"
for nick in ana bob eve gil; do
  grep -q "^tanque,$(slot_of w1 "$nick"),.*,$nick"$'\r$' "$file" ||
    fail "lugares.txt has no line for $nick's tank: $(cat "$file")"
done

step "the server is killed and started again"
places_before=$(q seen-c3 "len(places)")
server_kill s1
sleep 1
server_start s1
took_back() { [ "$(grep -c ' took back ' "$(server_log s1)")" = 5 ]; }
wait_for 40 took_back || fail "not everybody took back her seat: $(grep ' took back \|lugares' "$(server_log s1)")"
grep -q 'lugares.txt: 4 tanks and 1 place in the line kept for their holders for 30 s$' "$(server_log s1)" ||
  fail "the console does not say what it kept"

step "everybody holds what she held"
back() { all_seated && [ "$(seats)" = "$before" ]; }
wait_for 30 back || fail "the seats differ after the restart: before $before, after $(seats)"
echo "after: $(seats)"
# The clients were told their own tanks, at their places, anew.
for c in c1 c2; do
  nick=$([ "$c" = c1 ] && echo ana || echo bob)
  s=$(slot_of w1 "$nick")
  [ "$(q "seen-$c" "jogs[-1]")" = "$s" ] || fail "$nick's client was last told slot $(q "seen-$c" jogs), not $s"
  [ "$(q "seen-$c" "len(jogs)")" -ge 2 ] || fail "$nick's client was not told its tank again"
done
requeued() { [ "$(q seen-c3 "len(places) > $places_before and places[-1] == 1")" = True ]; }
wait_for 20 requeued || fail "cid was not given her place again: $(q seen-c3 places)"
shot c1 client1-after-restart >/dev/null

server_stop s1
cp "$(server_dir s1)/lugares.txt" "$art/lugares-after.txt"
for c in c1 c2 c3; do [ "$(q "seen-$c" malformed)" = 0 ] || fail "$c was sent malformed messages"; done
exit 0
