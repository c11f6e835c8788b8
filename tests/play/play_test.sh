#!/usr/bin/env bash
# ./play as a player runs it, on a copy of the repository's ./play with the build under test
# (KV_PLAY_BUILD), in a network namespace of its own (loopback only) with an Xvfb display:
#
#   1. the game folder: an old registry in build/release/bin moves into game/ once, with one line;
#      installing again keeps cadastro.txt, mapa.tbl and a player's own mapa.bmp byte for byte,
#      and removing the build folder loses nothing;
#   2. quitting the client (its quit button, clicked) ends the server ./play started: status 0,
#      no process left, both files written;
#   3. with a server already running, ./play starts only the client and leaves that server alone;
#   4. Ctrl+C (SIGINT to ./play's process group, as a terminal sends it) stops both, files written;
#   5. the server's options go to srvKV as they are: srvKV judges them, and a good one takes effect.
#
# usage: play_test.sh REPOSITORY BUILD_DIR ARTIFACTS_DIR
set -euo pipefail

repo=$1
build=$2
. "$repo/tests/harness/harness.sh"
harness_begin "$3"
command -v cmake >/dev/null && command -v cmp >/dev/null || fail "missing tool: cmake or cmp"

# ---- a copy of the repository's script, with files where an older ./play left them ----
mkdir -p "$work/repo/build/release/bin"
cp "$repo/play" "$work/repo/play"
game="$work/repo/game"
old="$work/repo/build/release/bin"
printf ',Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n,ana,segredo,10.0.0.5,7,300,300,15,0,\r\n' >"$old/cadastro.txt"
head -c 100 /dev/urandom >"$old/mapa.tbl"
printf 'not really a photo' >"$old/ana.jpg"
cp "$old/mapa.tbl" "$work/mapa.tbl.orig"
play() { env KV_PLAY_BUILD="$build" ASAN_OPTIONS=detect_leaks=0 "$work/repo/play" "$@"; }

step "1. the game folder"
play install 2>"$art/install1.log" || fail "./play install failed"
[ "$(grep -c '^Moved' "$art/install1.log")" = 1 ] || fail "no single line about the move"
grep -qx 'Moved cadastro.txt, mapa.tbl and 1 photo from build/release/bin/ to game/, where the game keeps its files from now on.' \
  "$art/install1.log" || fail "unexpected move line: $(grep '^Moved' "$art/install1.log")"
for f in cadastro.txt mapa.tbl ana.jpg; do
  [ -f "$game/$f" ] || fail "$f was not moved"
  [ ! -e "$old/$f" ] || fail "$f is still in the old place"
done
for f in srvKV korvane mapa.bmp; do [ -f "$game/$f" ] || fail "$f was not installed"; done
cmp -s "$game/mapa.bmp" "$build/bin/mapa.bmp" || fail "the default battlefield differs from the build's"
cp "$game/mapa.bmp" "$work/default.bmp"
# A player's own battlefield, and a later install (what every ./play does after its build).
printf 'BM my own battlefield' >"$game/mapa.bmp"
for f in cadastro.txt mapa.tbl mapa.bmp ana.jpg; do cp "$game/$f" "$work/$f.before"; done
printf ',Nick,Senha,Ip,Pontos,Px,Py,Mc,Jg,\r\n' >"$old/cadastro.txt"  # a newer stray one stays put
play install 2>"$art/install2.log" || fail "second ./play install failed"
! grep -q '^Moved' "$art/install2.log" || fail "moved again: $(cat "$art/install2.log")"
rm -rf "$work/repo/build"
for f in cadastro.txt mapa.tbl mapa.bmp ana.jpg; do
  cmp -s "$game/$f" "$work/$f.before" || fail "$f changed by an install or a clean"
done
cp "$work/default.bmp" "$game/mapa.bmp"

# ---- a machine of its own: loopback only, and a display ----
host_add box
screen_up box 1024x768
ns=$(ns_of box)
display=$(display_of box)
window_gone() { ! window_shown box; }
# Our programs still running in the namespace (Xvfb aside).
leftovers() {
  local p out=""
  for p in $(ip netns pids "$ns"); do
    case "$(readlink "/proc/$p/exe" 2>/dev/null)" in "$game"/*) out+=" $p" ;; esac
  done
  echo "$out"
}
no_leftovers() { [ -z "$(leftovers)" ]; }
# The quit button; a window just mapped may not take clicks yet.
quit() {
  sleep 1
  quit_client box
}
# ./play in a process group of its own, as a terminal starts it: with job control on, a
# background job gets its own group and keeps SIGINT (without it, the job would ignore SIGINT,
# and so would everything it starts). pid is its process id, which names the group too (ip netns
# exec and env each become the next program, no fork).
start_play() {
  set -m
  ip netns exec "$ns" env DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" \
    KV_PLAY_BUILD="$build" ASAN_OPTIONS=detect_leaks=0 "$work/repo/play" >"$art/$1.log" 2>&1 &
  pid=$!
  set +m
  track "$pid"
}
mapa_tbl_size() { stat -c %s "$game/mapa.tbl"; }

step "2. quitting the client stops the server ./play started"
start_play quit
wait_for 60 server_listens box || fail "the server did not start"
wait_for 60 window_up box || fail "korvane shows no window"
[ "$(mapa_tbl_size)" = 100 ] || fail "mapa.tbl written before the end"
quit
status=0
wait_for 30 harness_ended "$pid" || fail "./play did not end after the client quit"
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "./play ended with status $status"
no_leftovers || fail "left running:$(leftovers)"
! server_listens box || fail "port 9770 still taken"
[ "$(mapa_tbl_size)" = 65536 ] || fail "mapa.tbl was not written at the end"
cmp -s -n 100 "$game/mapa.tbl" "$work/mapa.tbl.orig" || fail "mapa.tbl lost its bytes"
grep -q '^,ana,segredo,10.0.0.5,7,300,300,15,0,' "$game/cadastro.txt" || fail "cadastro.txt not as saved: $(cat "$game/cadastro.txt")"
grep -q ' srvKV stopping: writing mapa.tbl and cadastro.txt$' "$art/quit.log" || fail "no stop line"
grep -q ' cadastro.txt saved: 1 players, [0-9]* ms$' "$art/quit.log" || fail "no save line"

step "3. a server already running: only the client starts"
# Started directly (no function, no subshell): its pid is the server's own.
ip netns exec "$ns" env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$game/srvKV" \
  >"$art/other-server.log" 2>&1 &
other=$!
track "$other"
wait_for 60 server_listens box || fail "the other server did not start"
start_play second
wait_for 60 window_up box || fail "korvane shows no window"
grep -qx 'A server already runs on this machine (UDP port 9770 is taken): starting only korvane.' \
  "$art/second.log" || fail "no word about the running server"
quit
wait_for 30 harness_ended "$pid" || fail "./play did not end after the client quit"
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "./play ended with status $status"
kill -0 "$other" || fail "./play stopped a server it did not start"
[ "$(grep -c 'srvKV listening' "$art/second.log" || true)" = 0 ] || fail "./play started a second server"
kill -TERM "$other"
wait "$other" || fail "the other server ended badly"
no_leftovers || fail "left running:$(leftovers)"

step "4. Ctrl+C stops both"
wait_for 10 window_gone || fail "a window is still up"
rm -f "$game/mapa.tbl"
start_play ctrlc
wait_for 60 server_listens box || fail "the server did not start"
wait_for 60 window_up box || fail "korvane shows no window"
kill -INT -- "-$pid"
wait_for 30 harness_ended "$pid" || fail "./play did not end on Ctrl+C"
status=0
wait "$pid" || status=$?
[ "$status" = 130 ] || fail "./play ended with status $status on Ctrl+C"
no_leftovers || fail "left running:$(leftovers)"
[ -f "$game/mapa.tbl" ] && [ "$(mapa_tbl_size)" = 65536 ] || fail "mapa.tbl was not written on Ctrl+C"
grep -q ' cadastro.txt saved: 1 players, [0-9]* ms$' "$art/ctrlc.log" || fail "no save line on Ctrl+C"
step "5. the server's options go to srvKV as they are"
in_box() { ip netns exec "$ns" env QT_QPA_PLATFORM=offscreen KV_PLAY_BUILD="$build" ASAN_OPTIONS=detect_leaks=0 "$@"; }
# What went wrong, told by srvKV itself; status 2 and nothing started.
refused() {
  local want=$1 status=0
  shift
  in_box "$work/repo/play" "$@" >"$art/refused.log" 2>&1 || status=$?
  [ "$status" = 2 ] || fail "./play $* ended with status $status"
  [ "$(tail -n 1 "$art/refused.log")" = "$want" ] ||
    fail "./play $* said: $(cat "$art/refused.log")"
}
refused 'srvKV: --match takes a number of hits from 1 to 100, not "0"' server --match 0
refused 'srvKV: --bots takes a number from 0 to 4, not "9"' --bots 9
refused '       srvKV ctl COMMAND [ARGS]' server --loud  # the usage's last line
refused "usage: ./play [server|client|install|package] [srvKV's options]" client --bots 2
! server_listens box || fail "a refused option left a server running"
# Started directly (no function, no subshell): its pid becomes the server's own.
ip netns exec "$ns" env QT_QPA_PLATFORM=offscreen KV_PLAY_BUILD="$build" ASAN_OPTIONS=detect_leaks=0 \
  "$work/repo/play" server --match 5 >"$art/match.log" 2>&1 &
server=$!
track "$server"
wait_for 60 server_listens box || fail "the server did not start with --match 5"
in_box "$game/srvKV" ctl status >"$art/match-status.txt" || fail "srvKV ctl status failed"
[ "$(tail -n 1 "$art/match-status.txt")" = 'round 1 (to 5 hits): nothing counts while no person holds a tank; match to 3 rounds' ] ||
  fail "status: $(cat "$art/match-status.txt")"
kill -TERM "$server"
wait "$server" || fail "the server with --match ended badly"
grep -q ' cadastro.txt saved: 1 players, [0-9]* ms$' "$art/match.log" || fail "no save line after --match"
no_leftovers || fail "left running:$(leftovers)"
exit 0
