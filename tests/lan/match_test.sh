#!/usr/bin/env bash
# A whole short match on a private LAN made of network namespaces:
#
#   bridge namespace (br0) --veth-- s1 (server) 10.213.79.1  srvKV --match 1 --rounds 2 --bots 3
#                          --veth-- c1 (client) 10.213.79.2  korvane on its own Xvfb, and a sniffer
#                                                            that reads what the client is told
#
# Before any person holds a tank the computer-driven tanks play for nobody: no round is won and
# srvKV ctl status says why. Then ana logs in and stands still; every hit counts now, and the
# rounds of one hit go on until a tank has won two: everybody is told "mch:", ana's screen shows
# the match's board (the screenshot is checked, and one taken before it must fail the same check),
# the console and srvKV ctl status name the winner; ten seconds later a new match begins from
# round 1 with every tank's rounds won at 0, and the board is gone. Nothing here touches the
# machine's own network.
#
# usage: match_test.sh SRVKV KORVANE ARTIFACTS_DIR
set -euo pipefail

srvkv=$1
korvane=$2
. "$(dirname "$0")/../harness/harness.sh"
harness_begin "$3" "$srvkv" "$korvane"

step "network namespaces"
KV_SUBNET=10.213.79
lan_up s1 c1

step "srvKV --match 1 --rounds 2 --bots 3"
server_start s1 --match 1 --rounds 2 --bots 3 --bot-level 3
ctl() { on s1 "$(server_dir s1)/srvKV" ctl "$@"; }
log=$(server_log s1)
told() { grep -q " computer-driven tanks in play: 3\$" "$log"; }
wait_for 10 told || fail "the console does not say that three computer-driven tanks play"

step "computer-driven tanks alone play for nobody"
sleep 8
! grep -q " round [0-9]* won by " "$log" || fail "a round was won with no person in a tank: $(grep ' won by ' "$log")"
status=$(ctl status)
echo "$status"
grep -q "^round 1 (to 1 hit): nothing counts while no person holds a tank; match to 2 rounds: " <<<"$status" ||
  fail "ctl status does not say that nothing counts"

step "ana logs in and stands still"
sniffer_start c1 seen
client_start c1
login c1 ana segredo1
seated() { has_state seen && [ "$(q seen "tanks.get('4', [0])[0]")" = 1 ] && [ "$(q seen "match")" = "[1, 1, 2]" ]; }
wait_for 30 seated || fail "ana did not get slot 4 and the match's state"
sleep 1
before=$(shot c1 match-before)
check matchboard "$before" 4 && fail "the board check passes on a screen that shows no board"

step "the rounds are played until a tank has won two"
won() { [ "$(q seen "len(matches)")" -ge 1 ]; }
wait_for 240 won || fail "no match was won: rounds $(q seen rounds), console: $(grep ' won by ' "$log" | tail -n 3)"
board=$(shot c1 match-board)
winner=$(q seen "matches[0][0]")
echo "rounds won by slot, in order: $(q seen rounds); the match: $(q seen matches)"
check matchboard "$board" "$winner" || fail "the screen does not show the match's board"
[ "$(q seen "rounds.count(matches[0][0])")" = 2 ] || fail "the winner did not win two rounds: $(q seen rounds)"
[ "$(q seen "rounds[-1] == matches[0][0]")" = True ] || fail "the match was not won by the last round's winner"
[ "$(q seen "mscores[str(matches[0][0])][0]")" = 2 ] || fail "the winner's figures: $(q seen mscores)"
[ "$(q seen "sum(v[1] for v in mscores.values()) == sum(v[2] for v in mscores.values())")" = True ] ||
  fail "the match's hits given and taken differ: $(q seen mscores)"
grep -q " match 1 won by \"$(q seen "matches[0][1]")\" in tank $winner with 2 rounds" "$log" ||
  fail "the console does not name the match's winner"
ctl status | tee "$art/status-won.txt" | grep -q "match to 2 rounds: .*, won by " ||
  fail "ctl status does not name the match's winner"

step "ten seconds later a new match, and the board is gone"
fresh() { [ "$(q seen "match[0] == 1 and all(v[0] == 0 for v in mscores.values())")" = True ]; }
wait_for 20 fresh || fail "no new match began: $(q seen match) $(q seen mscores)"
grep -q " a new match: rounds to 1 hit, 2 rounds to win it" "$log" || fail "the console does not tell the new match"
sleep 1
after=$(shot c1 match-after)
check matchboard "$after" "$winner" && fail "the board is still shown after the new match began"
[ "$(q seen malformed)" = 0 ] || fail "the client was sent malformed messages"
exit 0
