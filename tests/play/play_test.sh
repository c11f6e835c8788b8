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
#   4. Ctrl+C (SIGINT to ./play's process group, as a terminal sends it) stops both, files written.
#
# usage: play_test.sh REPOSITORY BUILD_DIR
set -euo pipefail

repo=$1
build=$2

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: network namespaces need root"
  exit 77
fi
for tool in ip ss Xvfb xdotool cmake cmp; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

# A run killed outright (a timeout's SIGKILL) could not clean up: its namespace and folder carry
# its process id, so what is left of a run that no longer exists goes now.
for stale in $(ip netns list | awk '{print $1}' | grep -E '^kvplay[0-9]+$' || true); do
  kill -0 "${stale#kvplay}" 2>/dev/null && continue
  for p in $(ip netns pids "$stale"); do kill -9 "$p" 2>/dev/null || true; done
  ip netns del "$stale" 2>/dev/null || true
done
for dir in /tmp/kvplay[0-9]*.*; do
  [ -d "$dir" ] || continue
  owner=${dir#/tmp/kvplay}
  kill -0 "${owner%%.*}" 2>/dev/null || rm -rf "$dir"
done

tag="kvplay$$"
ns="$tag"
work=$(mktemp -d "/tmp/$tag.XXXXXX")
pids=()

cleanup() {
  local rc=$?
  set +e
  if [ "$rc" -ne 0 ]; then
    for f in "$work"/*.log; do [ -f "$f" ] && { echo "=== $f"; tail -n 40 "$f"; }; done
    echo "=== running in $ns:"
    for p in $(ip netns pids "$ns" 2>/dev/null); do ps -o pid=,stat=,args= -p "$p"; done
  fi
  # Whatever a failed step left inside the namespace is ours: it runs there and nowhere else.
  for p in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  ip netns del "$ns" 2>/dev/null
  rm -rf "$work"
  if [ "$rc" -eq 0 ]; then echo "PASS"; else echo "FAIL"; fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

. "$repo/tests/lan/steps.sh"
in_ns() { ip netns exec "$ns" "$@"; }
# Whether a child of ours has ended (an ended child stays a zombie until it is waited for).
ended() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ $state == Z* ]]
}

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
play install 2>"$work/install1.log" || fail "./play install failed"
[ "$(grep -c '^Moved' "$work/install1.log")" = 1 ] || fail "no single line about the move"
grep -qx 'Moved cadastro.txt, mapa.tbl and 1 photo from build/release/bin/ to game/, where the game keeps its files from now on.' \
  "$work/install1.log" || fail "unexpected move line: $(grep '^Moved' "$work/install1.log")"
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
play install 2>"$work/install2.log" || fail "second ./play install failed"
! grep -q '^Moved' "$work/install2.log" || fail "moved again: $(cat "$work/install2.log")"
rm -rf "$work/repo/build"
for f in cadastro.txt mapa.tbl mapa.bmp ana.jpg; do
  cmp -s "$game/$f" "$work/$f.before" || fail "$f changed by an install or a clean"
done
cp "$work/default.bmp" "$game/mapa.bmp"

# ---- a machine of its own: loopback only, and a display ----
ip netns add "$ns"
ip -n "$ns" link set lo up
ip netns exec "$ns" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
display=":$(head -n1 "$work/display")"
X() { in_ns env DISPLAY="$display" xdotool "$@"; }
window_up() { X search --onlyvisible --name '^Form1$' >/dev/null 2>&1; }
window_gone() { ! window_up; }
server_listens() { in_ns ss -Hnlu 'sport = :9770' | grep -q 9770; }
# Our programs still running in the namespace (Xvfb aside).
leftovers() {
  local p out=""
  for p in $(ip netns pids "$ns"); do
    case "$(readlink "/proc/$p/exe" 2>/dev/null)" in "$game"/*) out+=" $p" ;; esac
  done
  echo "$out"
}
no_leftovers() { [ -z "$(leftovers)" ]; }
# The quit button, in the middle of the panel at the bottom of the 1024 x 768 screen.
quit_client() {
  sleep 1  # a window just mapped may not take clicks yet
  X mousemove $(((1024 - 460) / 2 + 204 + 25)) $((768 - 95 + 65 + 7)) click 1
}
# ./play in a process group of its own, as a terminal starts it: with job control on, a
# background job gets its own group and keeps SIGINT (without it, the job would ignore SIGINT,
# and so would everything it starts). pid is its process id, which names the group too (ip netns
# exec and env each become the next program, no fork).
start_play() {
  set -m
  ip netns exec "$ns" env DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" \
    KV_PLAY_BUILD="$build" ASAN_OPTIONS=detect_leaks=0 "$work/repo/play" >"$work/$1.log" 2>&1 &
  pid=$!
  set +m
  pids+=("$pid")
}
mapa_tbl_size() { stat -c %s "$game/mapa.tbl"; }

step "2. quitting the client stops the server ./play started"
start_play quit
wait_for 60 server_listens || fail "the server did not start"
wait_for 60 window_up || fail "korvane shows no window"
[ "$(mapa_tbl_size)" = 100 ] || fail "mapa.tbl written before the end"
quit_client
status=0
wait_for 30 ended "$pid" || fail "./play did not end after the client quit"
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "./play ended with status $status"
no_leftovers || fail "left running:$(leftovers)"
! server_listens || fail "port 9770 still taken"
[ "$(mapa_tbl_size)" = 65536 ] || fail "mapa.tbl was not written at the end"
cmp -s -n 100 "$game/mapa.tbl" "$work/mapa.tbl.orig" || fail "mapa.tbl lost its bytes"
grep -q '^,ana,segredo,10.0.0.5,7,300,300,15,0,' "$game/cadastro.txt" || fail "cadastro.txt not as saved: $(cat "$game/cadastro.txt")"
grep -q ' srvKV stopping: writing mapa.tbl and cadastro.txt$' "$work/quit.log" || fail "no stop line"
grep -q ' cadastro.txt saved: 1 players, [0-9]* ms$' "$work/quit.log" || fail "no save line"

step "3. a server already running: only the client starts"
# Started directly (no function, no subshell): its pid is the server's own.
ip netns exec "$ns" env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$game/srvKV" \
  >"$work/other-server.log" 2>&1 &
other=$!
pids+=("$other")
wait_for 60 server_listens || fail "the other server did not start"
start_play second
wait_for 60 window_up || fail "korvane shows no window"
grep -qx 'A server already runs on this machine (UDP port 9770 is taken): starting only korvane.' \
  "$work/second.log" || fail "no word about the running server"
quit_client
wait_for 30 ended "$pid" || fail "./play did not end after the client quit"
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "./play ended with status $status"
kill -0 "$other" || fail "./play stopped a server it did not start"
[ "$(grep -c 'srvKV listening' "$work/second.log" || true)" = 0 ] || fail "./play started a second server"
kill -TERM "$other"
wait "$other" || fail "the other server ended badly"
no_leftovers || fail "left running:$(leftovers)"

step "4. Ctrl+C stops both"
wait_for 10 window_gone || fail "a window is still up"
rm -f "$game/mapa.tbl"
start_play ctrlc
wait_for 60 server_listens || fail "the server did not start"
wait_for 60 window_up || fail "korvane shows no window"
kill -INT -- "-$pid"
wait_for 30 ended "$pid" || fail "./play did not end on Ctrl+C"
status=0
wait "$pid" || status=$?
[ "$status" = 130 ] || fail "./play ended with status $status on Ctrl+C"
no_leftovers || fail "left running:$(leftovers)"
[ -f "$game/mapa.tbl" ] && [ "$(mapa_tbl_size)" = 65536 ] || fail "mapa.tbl was not written on Ctrl+C"
grep -q ' cadastro.txt saved: 1 players, [0-9]* ms$' "$work/ctrlc.log" || fail "no save line on Ctrl+C"
exit 0
