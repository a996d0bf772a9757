#!/usr/bin/env bash
# Every start through scripts/wine-run.sh, the one that makes the prefix included, must run with
# address randomisation off (ADDR_NO_RANDOMIZE, 0x0040000 in /proc/<pid>/personality): with it on,
# wine's heap can land on its shared user data page and a start fails at random. A stand-in for
# wine records the personality each start gets, so the check takes milliseconds and needs no prefix.
#
# Usage: check-wine-run.sh <scripts/wine-run.sh>
set -euo pipefail
wine_run=$1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

log="$work/starts.log"
cat >"$work/wine" <<STANDIN
#!/bin/sh
mkdir -p "\$WINEPREFIX"
echo "\$1 \$(cat /proc/self/personality)" >>"$log"
STANDIN
chmod +x "$work/wine"

QUELLOR_WINE="$work/wine" QUELLOR_WINESERVER=true "$wine_run" "$work/folder" test.exe --an-argument

expected="wineboot test.exe"
seen="$(cut -d' ' -f1 "$log" | tr '\n' ' ')"
if [ "$seen" != "$expected " ]; then
  echo "wine was started as '$seen', expected '$expected'" >&2
  exit 1
fi
status=0
while read -r program personality; do
  if (( (0x$personality & 0x0040000) == 0 )); then
    echo "$program started with personality $personality: address randomisation is on" >&2
    status=1
  fi
done <"$log"
exit $status
