#!/usr/bin/env bash
# Thousands of players on loopback, each on an address of its own, in a network namespace made
# for this run: bench/cadence_load.py seats them all on a real srvKV, keeps them alive, asks for
# whole frames, and then checks that every player receives each tick exactly once and that the
# watcher sees the 40 ms cadence as a bare ticker beside it does over the same seconds (a process
# that only wakes every 40 ms: what this machine gives a timer at those moments).
#
#   cadence_test.sh RELEASE_SRVKV [PLAYERS [SECONDS]]
#
# The server is the release build (./test builds it before the tests run): the sanitizers' build
# would measure the sanitizers. Skips (77) without root or without that build.
set -euo pipefail
srvkv=$1
players=${2:-2048}
seconds=${3:-10}
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/bench/cadence_load.py"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: network namespaces need root"
  exit 77
fi
if [ ! -x "$srvkv" ]; then
  echo "SKIP: the release srvKV is not built (./test builds it): $srvkv"
  exit 77
fi
for tool in unshare ip python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
export FRAMES=1 CHECK=1 PYTHONDONTWRITEBYTECODE=1
exec unshare -n sh -c 'ip link set lo up && exec python3 "$0" "$@"' "$script" "$players" "$srvkv" "$seconds"
