#!/usr/bin/env bash
# Every golden replay computes again identically with this srvKV, and a damaged copy does not pass.
#   check_golden.sh SRVKV FOLDER
set -uo pipefail
srvkv=$1
dir=$2
shopt -s nullglob
files=("$dir"/*.kvr)
[ ${#files[@]} -ge 2 ] || { echo "no golden replays in $dir"; exit 1; }
failed=0
for f in "${files[@]}"; do
  out=$("$srvkv" --check-replay "$f" 2>&1)
  status=$?
  echo "$out"
  if [ $status -ne 0 ] || [[ $out != *"computed again, identical"* ]]; then
    echo "FAILED: $f (exit status $status)"
    failed=1
  fi
done
# One byte changed in the middle of a copy: found different (1) or unreadable (2), never 0.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy=$scratch/damaged.kvr
cp "${files[0]}" "$copy"
size=$(stat -c %s "$copy")
at=$((size / 2))
byte=$(od -An -tu1 -j "$at" -N1 "$copy" | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$copy" bs=1 seek="$at" conv=notrunc status=none
"$srvkv" --check-replay "$copy"
status=$?
if [ $status -ne 1 ] && [ $status -ne 2 ]; then
  echo "FAILED: a damaged copy gave exit status $status"
  failed=1
fi
exit $failed
