#!/usr/bin/env bash
# The commands of the README and the guides, run as they are written there, on a private LAN of
# network namespaces:
#
#   - the README's LAN party: "./play server" on one machine, "./play client" on another (each a
#     copy of the repository's ./play with the build under test), the nickname and password typed,
#     the dot turning aqua, a tank, leaving, quitting;
#   - the host's guide: "srvKV --help", and "game/srvKV ctl status" against the server started so;
#   - the player's guide: "korvane --help".
#
# A command is marked in the Markdown by a fenced block followed by an HTML comment
# "<!-- run: LABEL -->". The test takes each block by its file and label, runs its text as it is
# and checks what it does: a command changed in a guide is run as changed, and a marker removed
# or moved fails here. Needs root (network namespaces); skips otherwise.
#
# usage: guides_test.sh REPOSITORY BUILD_DIR ARTIFACTS_DIR
set -euo pipefail

repo=$1
build=$2
. "$repo/tests/harness/harness.sh"
harness_begin "$3" "$build/bin/srvKV" "$build/bin/korvane"
command -v cmake >/dev/null || fail "missing tool: cmake"

# doc_command FILE LABEL: the text of the fenced block just before "<!-- run: LABEL -->" in FILE
# (relative to the repository), its indentation taken off; fails when there is none.
doc_command() {
  local text
  text=$(awk -v want="<!-- run: $2 -->" '
    /^ *```/ { if (inside) { inside = 0; closed = 1 } else { inside = 1; block = ""; closed = 0 }; next }
    inside { sub(/^ +/, ""); block = block (block == "" ? "" : "\n") $0; next }
    { line = $0; sub(/^ +/, "", line) }
    line == want && closed { print block; found = 1; exit }
    line != "" { closed = 0 }
    END { exit !found }' "$repo/$1") || fail "$1 has no command marked \"<!-- run: $2 -->\""
  [ -n "$text" ] || fail "$1: the block marked \"$2\" is empty"
  printf '%s\n' "$text"
}

# Each machine has its own copy of the repository's ./play, installing the build under test into
# its own game folder.
machine_repo() {
  local dir="$work/repo-$1"
  mkdir -p "$dir"
  cp "$repo/play" "$dir/play"
  echo "$dir"
}

# run_doc HOST FOLDER LOG FILE LABEL [VAR=value...]: the marked command of FILE, run by bash in
# FOLDER on HOST in the background, as a player types it into a terminal there (the programs of
# that folder's game/ on the PATH, as the installed ones would be). Sets pid.
run_doc() {
  local h=$1 dir=$2 log=$3 file=$4 label=$5
  shift 5
  local cmd
  cmd=$(doc_command "$file" "$label")
  echo "$file: $cmd" >"$art/$log.log"
  # Nothing of the test runner's own set-up (CTest asks Qt for its offscreen platform): the
  # programs choose as they do in a player's terminal.
  ip netns exec "$(ns_of "$h")" env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY -C "$dir" \
    PATH="$dir/game:$PATH" KV_PLAY_BUILD="$build" \
    ASAN_OPTIONS=detect_leaks=0 XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config-$h" "$@" \
    bash -c "$cmd" >>"$art/$log.log" 2>&1 &
  pid=$!
  track "$pid"
}

# run_doc_now ...: the same, in the foreground; prints what it wrote, fails on a failed command.
run_doc_now() {
  run_doc "$@"
  local log=$3
  wait "$pid" || fail "$4: \"$(doc_command "$4" "$5")\" failed: $(tail -n 5 "$art/$log.log")"
  tail -n +2 "$art/$log.log"
}

step "network namespaces"
lan_up s1 c1

step "README step 1: the server"
srv_repo=$(machine_repo s1)
run_doc s1 "$srv_repo" server README.md "the server on the LAN"
server_pid=$pid
wait_for 120 server_listens s1 || fail "the README's server does not listen on UDP 9770"
grep -q 'srvKV listening on UDP port 9770' "$art/server.log" || fail "no listening line"
observer_start s1 watch eve segredo3
wait_for 30 has_slot watch eve || fail "the watching player got no tank"

step "README step 2: the client"
cli_repo=$(machine_repo c1)
screen_up c1
run_doc c1 "$cli_repo" client README.md "a client on the LAN" DISPLAY="$(display_of c1)"
client_pid=$pid
wait_for 120 window_up c1 || fail "the README's client shows no window"
sleep 1

step "README steps 3 to 5: the list, the log-in, a tank, leaving"
led_is() { [ "$(pixel_at "$(shot c1 "$2")" $(at c1 led))" = "$1" ]; }
led_is 255,0,0 client-idle || fail "the dot is not red before the log-in"
login c1 ana segredo1
wait_for 30 has_slot watch ana || fail "ana got no tank"
wait_for 20 led_is 0,255,255 client-in-a-tank || fail "the dot did not turn aqua"
grep -q '"ana" joined tank [1-4] from ' "$art/server.log" || fail "the server's console misses ana's join"

step "host's guide: srvKV ctl status"
status=$(run_doc_now s1 "$srv_repo" ctl-status docs/host-guide.md "the status of the server")
echo "$status"
grep -q 'ana' <<<"$status" || fail "ctl status does not list ana"
grep -q 'eve' <<<"$status" || fail "ctl status does not list eve"

step "host's guide: srvKV --help"
help=$(run_doc_now s1 "$srv_repo" srvkv-help docs/host-guide.md "the server's options")
grep -Eq '^(usage|uso): srvKV ' <<<"$help" || fail "srvKV --help prints no usage"

step "player's guide: korvane --help"
help=$(run_doc_now c1 "$cli_repo" korvane-help docs/player-guide.md "the client's options")
grep -Eq '^(usage|uso): korvane ' <<<"$help" || fail "korvane --help prints no usage"
grep -q -- '--server HOST' <<<"$help" || fail "korvane --help does not tell --server"

step "README step 5: leaving and quitting"
ana=$(slot_of watch ana)
gone() { [ "$(q watch "tanks['$ana'][0]")" = 0 ]; }
leave c1
wait_for 20 gone || fail "ana still holds a tank after leaving"
wait_for 20 led_is 255,0,0 client-left || fail "the dot did not turn red after leaving"
quit_client c1
wait_for 30 harness_ended "$client_pid" || fail "the client did not quit on two presses"
status=0
wait "$client_pid" || status=$?
[ "$status" = 0 ] || fail "./play client ended with status $status"

step "the server stops on Ctrl+C, its files written"
kill -INT "$server_pid"
wait_for 30 harness_ended "$server_pid" || fail "the server did not stop on SIGINT"
wait "$server_pid" || true
grep -q '^,ana,' "$srv_repo/game/cadastro.txt" || fail "cadastro.txt does not hold ana"
grep -q ' srvKV stopping: writing mapa.tbl and cadastro.txt$' "$art/server.log" || fail "no stop line"
