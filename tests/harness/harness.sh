# One harness for the tests that run the whole programs: hosts in network namespaces of their
# own on one bridged LAN, servers, clients on Xvfb screens, log-in by clicks, screenshots, and
# the state that watching helpers keep. A test script sources this file and then says what it
# needs, e.g. a server and two clients on one subnet:
#
#   . "$KV_HARNESS/harness.sh"
#   harness_begin "$artifacts" "$srvkv" "$korvane"
#   lan_game 1 2                       # hosts s1 c1 c2; srvKV on s1; korvane on c1 and c2
#   login c1 ana segredo1
#   observer_start s1 watch eve segredo3
#   wait_for 30 has_slot watch ana || fail "ana got no tank"
#   shot c1 client1-joined
#
# Everything the harness starts lives in namespaces and a folder named after the test's process
# id (kvh<pid>-<host>, /tmp/kvh<pid>.*), and goes when the test ends, however it ends. A run that
# was killed outright cannot clean up: the next run removes what such a run left, and only that
# (namespaces and folders whose owner process no longer exists).
#
# Nothing here touches the machine's own network: every program runs inside a namespace made
# here, and the LAN's bridge lives in a namespace of its own too.

KV_HARNESS=${KV_HARNESS:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)}
py=/usr/bin/python3
# The helpers import each other from the source tree, which stays as checked out.
export PYTHONDONTWRITEBYTECODE=1
KV_SUBNET=${KV_SUBNET:-10.213.77}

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

# ---- a run of its own ---------------------------------------------------------------------

harness_sweep_stale() {
  local ns owner p dir
  # Earlier scripts named theirs kvlan<pid>-*, kvbots<pid>-* and kvplay<pid>.
  for ns in $(ip netns list | awk '{print $1}' | grep -E '^kv(h|lan|bots|play)[0-9]+(-|$)' || true); do
    owner=${ns#kv}
    owner=${owner#h}
    owner=${owner#lan}
    owner=${owner#bots}
    owner=${owner#play}
    owner=${owner%%-*}
    kill -0 "$owner" 2>/dev/null && continue
    echo "removing namespace $ns of a run that no longer exists (process $owner)"
    for p in $(ip netns pids "$ns"); do kill -9 "$p" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  done
  for dir in /tmp/kvh[0-9]*.* /tmp/kvlan[0-9]*.* /tmp/kvbots[0-9]*.* /tmp/kvplay[0-9]*.*; do
    [ -d "$dir" ] || continue
    owner=${dir#/tmp/kv}
    owner=${owner#h}
    owner=${owner#lan}
    owner=${owner#bots}
    owner=${owner#play}
    owner=${owner%%.*}
    kill -0 "$owner" 2>/dev/null || rm -rf "$dir"
  done
}

# harness_begin ARTIFACTS [SRVKV [KORVANE]]
# Skips (status 77) without root; fails without the tools. ARTIFACTS is emptied: logs and
# screenshots go there. Sets: art, work (a private folder), and with the programs given, mapa
# (the battlefield beside korvane) and client_dir (korvane's folder: photos go there).
harness_begin() {
  art=$1
  kv_srvkv=${2:-}
  kv_korvane=${3:-}
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: network namespaces need root"
    exit 77
  fi
  local tool
  for tool in ip ss Xvfb xdotool import convert "$py"; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
  done
  harness_sweep_stale
  tag="kvh$$"
  work=$(mktemp -d "/tmp/$tag.XXXXXX")
  rm -rf "$art"
  mkdir -p "$art" "$work/state"
  kv_pids=()
  kv_hosts=()
  kv_lan_hosts=0
  declare -gA kv_display=() kv_screen=() kv_addr=() kv_srv_pid=() kv_cli_pid=() kv_cli_runs=() \
    kv_state=()
  if [ -n "$kv_korvane" ]; then
    client_dir="$work/client"
    mapa="$(dirname "$kv_korvane")/mapa.bmp"
    mkdir -p "$client_dir"
    # Photos are read beside the program, so the clients run from a folder of their own.
    cp "$kv_korvane" "$mapa" "$client_dir/"
  fi
  trap harness_end EXIT
  trap 'exit 130' INT TERM HUP
}

# Everything started goes, then the namespaces and the private folder. A stopped process is
# woken so that it can end; whatever does not end within a few seconds is killed.
harness_end() {
  local rc=$?
  set +e
  local p h f
  if [ "$rc" -ne 0 ]; then
    for h in "${kv_hosts[@]}"; do
      for p in $(ip netns pids "$(ns_of "$h")" 2>/dev/null); do
        echo "still running on $h: $(ps -o pid=,stat=,args= -p "$p")"
      done
    done
    for f in "$art"/*.log; do [ -s "$f" ] && { echo "=== $f"; tail -n 20 "$f"; }; done
  fi
  for p in "${kv_pids[@]}"; do kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null; done
  local end=$((SECONDS + 5))
  for p in "${kv_pids[@]}"; do
    while kill -0 "$p" 2>/dev/null && ! harness_ended "$p" && [ "$SECONDS" -lt "$end" ]; do
      sleep 0.1
    done
  done
  for h in "${kv_hosts[@]}"; do
    for p in $(ip netns pids "$(ns_of "$h")" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
  done
  for p in "${kv_pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  for p in "${kv_pids[@]}"; do wait "$p" 2>/dev/null; done
  for h in "${kv_hosts[@]}"; do ip netns del "$(ns_of "$h")" 2>/dev/null; done
  [ "$kv_lan_hosts" -gt 0 ] && ip netns del "$tag-br" 2>/dev/null
  rm -rf "$work"
  if [ "$rc" -eq 0 ]; then echo "PASS (artifacts in $art)"; else echo "FAIL (see $art)"; fi
  exit "$rc"
}

# Whether process $1 has ended (an ended child stays a zombie until it is waited for).
harness_ended() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ $state == Z* ]]
}

# Keeps a background process of the test's own, to end with the run: track $!
track() { kv_pids+=("$1"); }

# ---- hosts and the LAN ----------------------------------------------------------------------

ns_of() { echo "$tag-$1"; }
# Runs a command on a host: on HOST cmd... (in the background, use ip netns exec "$(ns_of HOST)"
# itself, so that $! is the program's own process id: ip netns exec and env become the program.)
on() {
  local h=$1
  shift
  ip netns exec "$(ns_of "$h")" "$@"
}

# host_add HOST...: hosts with loopback only.
host_add() {
  local h
  for h in "$@"; do
    ip netns add "$(ns_of "$h")"
    kv_hosts+=("$h")
    ip -n "$(ns_of "$h")" link set lo up
  done
}

# lan_up HOST...: hosts on one subnet, through a bridge of their own; each gets the next address
# ($KV_SUBNET.1, .2, ... in the order given, over every call), with its broadcast address.
lan_up() {
  local h i br
  br="$tag-br"
  if [ "$kv_lan_hosts" -eq 0 ]; then
    ip netns add "$br"
    ip -n "$br" link add br0 type bridge
    ip -n "$br" link set br0 up
  fi
  for h in "$@"; do
    host_add "$h"
    kv_lan_hosts=$((kv_lan_hosts + 1))
    i=$kv_lan_hosts
    ip -n "$br" link add "port$i" type veth peer name eth0 netns "$(ns_of "$h")"
    ip -n "$br" link set "port$i" master br0 up
    kv_addr[$h]="$KV_SUBNET.$i"
    ip -n "$(ns_of "$h")" addr add "${kv_addr[$h]}/24" brd + dev eth0
    ip -n "$(ns_of "$h")" link set eth0 up
  done
}
addr_of() { echo "${kv_addr[$1]}"; }

# ---- servers --------------------------------------------------------------------------------

server_listens() { on "$1" ss -Hnlu 'sport = :9770' | grep -q 9770; }
server_dir() { echo "$work/srv-$1"; }
server_log() { echo "$art/srvKV-$1.log"; }

# server_start HOST [OPTION...]: srvKV (offscreen) on HOST, listening before this returns. Its
# registry and table are written beside it, in a folder of the host's that a restart keeps;
# its console goes to server_log HOST. Sets kv_srv_pid[HOST].
server_start() {
  local h=$1
  shift
  local dir
  dir=$(server_dir "$h")
  [ -x "$dir/srvKV" ] || { mkdir -p "$dir" && cp "$kv_srvkv" "$dir/srvKV"; }
  ip netns exec "$(ns_of "$h")" env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$dir/srvKV" "$@" \
    >>"$(server_log "$h")" 2>&1 &
  kv_srv_pid[$h]=$!
  track $!
  wait_for 30 server_listens "$h" || fail "srvKV on $h does not listen on 9770"
}

# server_kill HOST: SIGKILL, as a crash or a pulled plug ends it.
server_kill() {
  local p=${kv_srv_pid[$1]}
  kill -9 "$p" 2>/dev/null || fail "srvKV on $1 is not running"
  wait "$p" 2>/dev/null || true  # our own child: reaped here, without a word from the shell
}

# server_stop HOST: SIGTERM and its end (the server writes its files first).
server_stop() {
  local p=${kv_srv_pid[$1]}
  kill -TERM "$p" || fail "srvKV on $1 is not running"
  wait "$p" 2>/dev/null || true
}

# ---- screens and clients --------------------------------------------------------------------

# screen_up HOST [WxH]: an Xvfb screen on HOST (1024x768 unless told).
screen_up() {
  local h=$1 size=${2:-1024x768}
  ip netns exec "$(ns_of "$h")" Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset \
    3>"$work/display-$h" >"$art/xvfb-$h.log" 2>&1 &
  track $!
  wait_for 20 test -s "$work/display-$h" || fail "Xvfb on $h did not start"
  kv_display[$h]=":$(head -n1 "$work/display-$h")"
  kv_screen[$h]=$size
}
display_of() { echo "${kv_display[$1]}"; }

# X HOST xdotool-arguments...
X() {
  local h=$1
  shift
  on "$h" env DISPLAY="${kv_display[$h]}" xdotool "$@"
}
window_shown() { X "$1" search --onlyvisible --name '^korvane$' >/dev/null 2>&1; }
# The game's window is shown and covers the screen: a click before it does may land beside it.
# (The window is titled "korvane"; a server on the same display shows one of its own, "srvKV".)
window_up() {
  local id geometry
  for id in $(X "$1" search --onlyvisible --name '^korvane$' 2>/dev/null); do
    geometry=$(X "$1" getwindowgeometry --shell "$id" 2>/dev/null) || continue
    grep -qx "WIDTH=${kv_screen[$1]%x*}" <<<"$geometry" &&
      grep -qx "HEIGHT=${kv_screen[$1]#*x}" <<<"$geometry" && return 0
  done
  return 1
}

# client_log HOST: the console of the client's latest start (korvane-HOST.log, then
# korvane-HOST-2.log for its second start, ...).
client_log() {
  local runs=${kv_cli_runs[$1]:-1}
  if [ "$runs" -le 1 ]; then echo "$art/korvane-$1.log"; else echo "$art/korvane-$1-$runs.log"; fi
}

# client_start HOST [WxH] [VAR=value...]: korvane on HOST's screen (made at WxH when it has none
# yet), with the environment given (SDL_AUDIODRIVER=disk, say); returns once its window shows.
# Sets kv_cli_pid[HOST].
client_start() {
  local h=$1
  shift
  local size=1024x768
  if [[ ${1:-} =~ ^[0-9]+x[0-9]+$ ]]; then
    size=$1
    shift
  fi
  [ -n "${kv_display[$h]:-}" ] || screen_up "$h" "$size"
  kv_cli_runs[$h]=$((${kv_cli_runs[$h]:-0} + 1))
  # Each host's settings (last server, mode, volume) are its own and start in every run with the
  # language alone: Portuguese, the one the checks of the screenshots read, whatever the runner's
  # locale; an assignment among the arguments wins over the rest.
  local conf="$work/config-$h/korvane/korvane.conf"
  if [ ! -e "$conf" ]; then
    mkdir -p "$(dirname "$conf")"
    printf '[ui]\nlanguage=pt\n' >"$conf"
  fi
  ip netns exec "$(ns_of "$h")" env DISPLAY="${kv_display[$h]}" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config-$h" "$@" "$client_dir/korvane" >"$(client_log "$h")" 2>&1 &
  kv_cli_pid[$h]=$!
  track $!
  wait_for 60 window_up "$h" || fail "korvane on $h shows no window"
  sleep 1  # a window just mapped may not take clicks yet
}

# client_stop HOST: the client ends (SIGTERM).
client_stop() {
  local p=${kv_cli_pid[$1]}
  kill "$p" 2>/dev/null || fail "korvane on $1 is not running"
  wait_for 10 harness_ended "$p" || fail "korvane on $1 did not end"
  wait "$p" 2>/dev/null || true
}

# lan_game SERVERS CLIENTS [WxH]: hosts s1.. and c1.. on one subnet, srvKV on each s<n>,
# korvane on each c<n> (its window up).
lan_game() {
  local servers=$1 clients=$2 size=${3:-1024x768} hosts=() n
  for ((n = 1; n <= servers; n++)); do hosts+=("s$n"); done
  for ((n = 1; n <= clients; n++)); do hosts+=("c$n"); done
  lan_up "${hosts[@]}"
  for ((n = 1; n <= servers; n++)); do server_start "s$n"; done
  for ((n = 1; n <= clients; n++)); do client_start "c$n" "$size"; done
}

# at HOST CONTROL: "x y", the screen pixel of a control of the window (see layout.py).
at() {
  local size=${kv_screen[$1]}
  "$py" "$KV_HARNESS/layout.py" "${size%x*}" "${size#*x}" "$2"
}
click() {
  local xy
  xy=$(at "$1" "$2")
  X "$1" mousemove ${xy% *} ${xy#* } click 1
}
# type_into HOST CONTROL TEXT: what the field held is replaced.
type_into() {
  click "$1" "$2"
  X "$1" key ctrl+a
  X "$1" type --delay 40 "$3"
}
# login HOST NICK PASSWORD: typed into the fields, and the enter button clicked.
login() {
  type_into "$1" nick "$2"
  type_into "$1" password "$3"
  click "$1" enter
}
leave() { click "$1" enter; }  # the same button, now beside "sair"
# The quit button ends the program on a second press within 3 s.
quit_client() {
  local xy
  xy=$(at "$1" quit)
  X "$1" mousemove ${xy% *} ${xy#* } click --repeat 2 --delay 300 1
}

# shot HOST NAME: a screenshot of HOST's screen into ARTIFACTS/NAME.png; prints its path.
shot() {
  on "$1" env DISPLAY="${kv_display[$1]}" import -window root "$art/$2.png"
  echo "$art/$2.png"
}
# pixel_at SHOT X Y: "r,g,b"
pixel_at() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 \
    -format '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]' info:
}
# check SUBCOMMAND ARGS...: a screenshot check (shot_check.py).
check() { "$py" "$KV_HARNESS/shot_check.py" "$@"; }

# ---- watching helpers and their state --------------------------------------------------------

state_file() { echo "$work/state/$1.json"; }

# observer_start HOST NAME NICK PASSWORD [ADDRESS]: a scripted player on HOST's loopback (a
# server's host; from 127.0.0.1 unless another loopback ADDRESS is given), keeping what the
# server tells it in state NAME.
observer_start() {
  ip netns exec "$(ns_of "$1")" "$py" "$KV_HARNESS/observer.py" "$(state_file "$2")" "$3" "$4" ${5:+"$5"} \
    >"$art/observer-$2.log" 2>&1 &
  track $!
}
# sniffer_start HOST NAME: what HOST's client is told, read off its interface, in state NAME.
sniffer_start() {
  ip netns exec "$(ns_of "$1")" "$py" "$KV_HARNESS/sniffer.py" "$(state_file "$2")" eth0 >"$art/sniffer-$2.log" 2>&1 &
  track $!
}
has_state() { [ -f "$(state_file "$1")" ]; }

# q NAME EXPRESSION: a Python expression over state NAME, its fields as names; an expression
# that fails says why on standard error and fails.
q() { "$py" "$KV_HARNESS/query.py" "$(state_file "$1")" "$2"; }

# slot_of NAME NICK: the slot that state NAME names for NICK, or nothing.
slot_of() { q "$1" "next((s for s, v in niks.items() if v == '$2'), '')"; }
# has_slot NAME NICK: NICK holds a tank in play, as state NAME has it.
has_slot() {
  has_state "$1" && [ "$(q "$1" "tanks.get(next((s for s, v in niks.items() if v == '$2'), ''), [0])[0]")" = 1 ]
}
