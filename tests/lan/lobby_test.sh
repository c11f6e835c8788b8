#!/usr/bin/env bash
# Two groups' servers on one private LAN made of network namespaces:
#
#   bridge namespace (br0) --veth-- s1 (server "Sala A")  10.213.79.1  srvKV, a watching player ivo
#                          --veth-- s2 (server of the     10.213.79.2  srvKV, watching players eve,
#                                       second group)                   fay, gil (127.0.0.1 to .3)
#                          --veth-- c1 (client 1)         10.213.79.3  korvane on its own Xvfb
#                          --veth-- c2 (client 2)         10.213.79.4  korvane on its own Xvfb
#
# Client 1 starts while "Sala A" alone answers: the list shows it, selected. The second server
# starts: both rows are shown, their texts as wide as the names make them. Client 1 chooses the
# second row with the Down key, client 2 clicks it; ana (client 1) gets the last tank on s2 and
# bob (client 2) a place in the line there; s1 never seats them. ana's chat line reaches bob's
# screen (her nickname in her slot's colour) and, byte for byte, the raw players on s2, and nobody
# on s1; bob's answer from the line shows on ana's screen, his nickname grey. bob picks the tank
# he watches with a number key and with Right: his view and status line follow it. ana leaves:
# bob takes her tank, and client 1 lists both servers again, the one it played on selected. s1's
# registry and console never hold ana or bob. Screenshots are kept in the artifacts folder.
# Nothing here touches the machine's own network.
#
# usage: lobby_test.sh SRVKV KORVANE ARTIFACTS_DIR
set -euo pipefail

srvkv=$1
korvane=$2
. "$(dirname "$0")/../harness/harness.sh"
harness_begin "$3" "$srvkv" "$korvane"

KV_SUBNET=10.213.79
name1="Sala A"
name2="Servidor Grande do Segundo Grupo"

step "network namespaces"
lan_up s1 s2 c1 c2

# The rows of HOST's server list, in a new screenshot NAME: "selected|plain first last from to".
rows_of() { check serverlist "$(shot "$1" "$2")"; }
# The row at index $2 (0 first) of rows $1, as "kind first last from to".
row() { sed -n "$(($2 + 1))p" <<<"$1"; }
listed() {  # HOST's list shows $2 rows (screenshot $3)
  local rows
  rows=$(rows_of "$1" "$3") || return 1
  [ "$(wc -l <<<"$rows")" = "$2" ]
}
# The width in pixels of a row's text, as the font that stands in for Arial draws it at 13 pixels:
# the check compares two rows, so only what the names and addresses add counts (figures are all
# one width).
command -v fc-match >/dev/null || fail "missing tool: fc-match"
font=$(fc-match -f '%{file}' Arial)
text_width() {
  convert -density 72 -font "$font" -pointsize 13 label:"$1" -trim -format '%w' info:
}
row_text() { printf '%s  \xc2\xb7  %s  \xc2\xb7  0/4, 0 na fila' "$1" "$2"; }
ink_width() {
  local r
  read -ra r <<<"$1"
  echo $((r[4] - r[3] + 1))
}
click_row() {  # HOST, a row as row prints it: a click in its middle
  local r
  read -ra r <<<"$2"
  X "$1" mousemove $((r[3] + 40)) $(((r[1] + r[2]) / 2)) click 1
}

step "srvKV \"$name1\" and a client that lists it alone"
server_start s1 --name "$name1"
observer_start s1 ivo ivo segredo9
client_start c1 XDG_CONFIG_HOME="$work/c1-config"
wait_for 20 listed c1 1 client1-one-server || fail "client 1 does not list the first server"
first=$(row "$(rows_of c1 client1-one-server)" 0)
[ "${first%% *}" = selected ] || fail "the only server is not selected: $first"

step "srvKV \"$name2\" on the same subnet, three players on its loopback"
server_start s2 --name "$name2"
observer_start s2 eve eve segredo3
observer_start s2 fay fay segredo5 127.0.0.2
observer_start s2 gil gil segredo6 127.0.0.3
wait_for 20 listed c1 2 client1-two-servers || fail "client 1 does not list both servers"
rows=$(rows_of c1 client1-two-servers)
echo "client 1's list:"
echo "$rows"
[ "$(row "$rows" 0 | cut -d' ' -f1)" = selected ] || fail "the first answer is no longer selected"
[ "$(row "$rows" 1 | cut -d' ' -f1)" = plain ] || fail "the second row is selected by itself"
# Both rows begin at the same place; the second is wider by what the long name adds.
[ "$(row "$rows" 0 | cut -d' ' -f4)" = "$(row "$rows" 1 | cut -d' ' -f4)" ] ||
  fail "the rows' texts do not begin at one place"
want=$(($(text_width "$(row_text "$name2" "$(addr_of s2)")") - \
  $(text_width "$(row_text "$name1" "$(addr_of s1)")")))
got=$(($(ink_width "$(row "$rows" 1)") - $(ink_width "$(row "$rows" 0)")))
echo "the second row is $got pixels wider than the first ($want expected from the names)"
[ $(((got - want) * (got - want))) -le $((12 * 12)) ] ||
  fail "the rows' widths do not match \"$name1\" and \"$name2\""

in_tank() { has_slot "$1" "$1"; }
for p in eve fay gil; do wait_for 30 in_tank "$p" || fail "$p got no tank on s2"; done
wait_for 30 in_tank ivo || fail "ivo got no tank on s1"

step "client 1 chooses the second server with the Down key and enters"
click_row c1 "$(row "$rows" 0)"  # the list takes the keys; the first row stays chosen
X c1 key Down
second_chosen() {
  local r
  r=$(rows_of c1 client1-second-chosen) || return 1
  [ "$(row "$r" 0 | cut -d' ' -f1) $(row "$r" 1 | cut -d' ' -f1)" = "plain selected" ]
}
wait_for 10 second_chosen || fail "Down did not select the second server"
login c1 ana segredo1
wait_for 30 has_slot eve ana || fail "ana got no tank on the chosen server"
ana=$(slot_of eve ana)
echo "ana holds slot $ana on s2"

step "client 2 clicks the second server's row and enters: the line"
client_start c2 XDG_CONFIG_HOME="$work/c2-config"
wait_for 20 listed c2 2 client2-two-servers || fail "client 2 does not list both servers"
rows=$(rows_of c2 client2-two-servers)
# The answers may have come in either order: the long name's row is the wider one.
if [ "$(ink_width "$(row "$rows" 0)")" -gt "$(ink_width "$(row "$rows" 1)")" ]; then
  wide=0
else
  wide=1
fi
click_row c2 "$(row "$rows" "$wide")"
chosen2() { [ "$(row "$(rows_of c2 client2-chosen)" "$wide" | cut -d' ' -f1)" = selected ]; }
wait_for 10 chosen2 || fail "a click did not select the second server on client 2"
login c2 bob segredo2
in_line() { grep -aqF '"bob" joined the line, place 1, from '"$(addr_of c2)" "$(server_log s2)"; }
wait_for 30 in_line || fail "s2's console does not show bob in the line"
sleep 2  # the moments a stray log-in to s1 would need
[ "$(q eve "'bob' in niks.values()")" = False ] || fail "bob took a tank although four were held"
# The log-ins went to s2 alone: s1 seated neither, and its console never names them.
[ "$(q ivo "'ana' in niks.values() or 'bob' in niks.values()")" = False ] ||
  fail "the other server seated ana or bob"
! grep -aqE '"(ana|bob)"' "$(server_log s1)" || fail "s1's console names ana or bob"

step "ana chats; bob, in the line, sees it"
before=$(shot c2 client2-before-chat)
tank_before=$(q eve "tanks['$ana'][3:7]")  # throttle, hull, turret, ammo
X c1 key Return
X c1 type --delay 40 "ola grupo dois"
shot c1 client1-typing >/dev/null
X c1 key Return
chat_heard() { [ "$(q eve "msgs")" = "['msg:ana|ola grupo dois']" ]; }
wait_for 10 chat_heard || fail "the raw player on s2 got: $(q eve msgs)"
[ "$(q fay "msgs")" = "['msg:ana|ola grupo dois']" ] || fail "fay got: $(q fay msgs)"
chat_shown() { check chatnick "$before" "$(shot c2 client2-chat)" "$ana" >/dev/null; }
wait_for 10 chat_shown || true
check chatnick "$before" "$art/client2-chat.png" "$ana" ||
  fail "bob's screen does not show ana's chat line in her colour"
grep -aqF '"ana" says: ola grupo dois' "$(server_log s2)" ||
  fail "s2's console does not show the chat line"
[ "$(q ivo "msgs")" = "[]" ] || fail "a player of the other server got: $(q ivo msgs)"
# ana's keys went to the chat line: none steered her tank or fired (the text holds spaces).
[ "$(q eve "tanks['$ana'][3:7]")" = "$tank_before" ] || fail "typing steered ana's tank"

step "bob, in the line, answers; ana sees his nickname in grey"
before=$(shot c1 client1-before-answer)
X c2 key Return
X c2 type --delay 40 "oi ana"
X c2 key Return
answer_heard() { [ "$(q eve "msgs")" = "['msg:ana|ola grupo dois', 'msg:bob|oi ana']" ]; }
wait_for 10 answer_heard || fail "the raw player on s2 got: $(q eve msgs)"
answer_shown() { check chatnick "$before" "$(shot c1 client1-answer)" 0 >/dev/null; }
wait_for 10 answer_shown || true
check chatnick "$before" "$art/client1-answer.png" 0 || fail "ana's screen does not show bob's line"

step "bob, in the line, chooses the tank he watches"
status_strip() {  # the status line of HOST in a screenshot, as a hash of its pixels
  local xy
  xy=$(at "$1" status)
  convert "$2" -crop "250x16+${xy% *}+${xy#* }" +repage -depth 8 rgb:- | md5sum
}
watches() {  # client 2's view is centred on slot $1's tank (screenshot $2)
  check view "$(shot c2 "$2")" "$mapa" "$(q eve "tanks['$1'][1]")" "$(q eve "tanks['$1'][2]")" \
    >/dev/null
}
# He follows tank 1 at first; a number key picks another tank, Right the next one after it.
watches 1 client2-watching-1 || fail "bob's view does not follow tank 1 at first"
strip_1=$(status_strip c2 "$art/client2-watching-1.png")
pick=$ana
[ "$pick" != 1 ] || pick=3
X c2 key "$pick"
wait_for 10 watches "$pick" "client2-watching-$pick" ||
  fail "key $pick did not turn bob's view to slot $pick"
strip_pick=$(status_strip c2 "$art/client2-watching-$pick.png")
[ "$strip_pick" != "$strip_1" ] || fail "bob's status line did not change with the tank he watches"
next=$((pick % 4 + 1))
X c2 key Right
wait_for 10 watches "$next" client2-watching-next ||
  fail "Right did not turn bob's view to slot $next"
[ "$(status_strip c2 "$art/client2-watching-next.png")" != "$strip_pick" ] ||
  fail "bob's status line did not change with the tank he watches"
echo "bob watched slot 1, then slot $pick ($(q eve "niks.get('$pick')")),"\
  "then slot $next ($(q eve "niks.get('$next')"))"

step "ana leaves: bob takes her tank, client 1 lists both servers again, s2 still chosen"
leave c1
wait_for 20 has_slot eve bob || fail "bob did not take the freed tank"
# Rows come back in the order of the answers: the selected one must be the wider, s2's.
again() {
  local r selected other
  r=$(rows_of c1 client1-after-leaving) || return 1
  [ "$(wc -l <<<"$r")" = 2 ] || return 1
  selected=$(grep '^selected' <<<"$r") && other=$(grep '^plain' <<<"$r") || return 1
  [ "$(ink_width "$selected")" -gt "$(ink_width "$other")" ]
}
sleep 1  # the rows heard before the game are forgotten at once: only new answers count
wait_for 10 again || fail "client 1's list after leaving: $(rows_of c1 client1-after-leaving)"

step "the registries"
server_stop s1
server_stop s2
nicks_in() {
  tail -n +2 "$(server_dir "$1")/cadastro.txt" | cut -d, -f2 | tr -d '\r' | sort | tr '\n' ' '
}
cp "$(server_dir s1)/cadastro.txt" "$art/cadastro-s1.txt"
cp "$(server_dir s2)/cadastro.txt" "$art/cadastro-s2.txt"
[ "$(nicks_in s2)" = "ana bob eve fay gil " ] || fail "s2's cadastro.txt holds: $(nicks_in s2)"
[ "$(nicks_in s1)" = "ivo " ] || fail "s1's cadastro.txt holds: $(nicks_in s1)"
# Every file of s1's folder, as bytes: no cell holds either nickname (hashes may hold the letters).
for f in "$(server_dir s1)"/*; do
  [ "$f" = "$(server_dir s1)/srvKV" ] && continue
  ! grep -aqE '(^|[,|])(ana|bob)([,|]|$)' "$f" || fail "$f holds ana or bob"
done
# Nor did s1's console ever name them: their log-ins never reached it.
! grep -aqE '"(ana|bob)"' "$(server_log s1)" || fail "s1's console names ana or bob"
# On s2 ana has left and bob holds her tank: their rows' Jg cells.
jg() { grep -a "^,$2," "$(server_dir "$1")/cadastro.txt" | cut -d, -f9; }
[ "$(jg s2 ana) $(jg s2 bob)" = "0 $ana" ] || fail "s2's Jg cells for ana and bob: $(jg s2 ana) $(jg s2 bob)"
exit 0
