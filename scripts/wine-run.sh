#!/usr/bin/env bash
# Runs a Windows program under wine with everything wine writes kept inside one folder of the
# build tree: its prefix, its XDG folders and its temporary files. The same environment is used
# for every wine and wineserver call, so no call falls back to the home folder.
#
# Usage: scripts/wine-run.sh <wine-folder> <program.exe> [arguments...]
#        scripts/wine-run.sh <wine-folder> wineserver [wineserver arguments...]
#        scripts/wine-run.sh <wine-folder> --init      (only make the prefix)
#
# The first call creates the prefix (about 8 s); calls that start together wait for it. wine stays
# quiet; QUELLOR_WINEDEBUG=-all,err+module shows why a program or module fails to load.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <wine-folder> <program.exe> [arguments...]" >&2
  exit 2
fi
dir=$1
shift
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

export WINEPREFIX="$dir/prefix"
export WINEARCH=win64
# No desktop menu entries, and no Mono or Gecko installers for a prefix that runs console tests.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export WINEDEBUG="${QUELLOR_WINEDEBUG:--all}"
export XDG_CONFIG_HOME="$dir/xdg/config"
export XDG_DATA_HOME="$dir/xdg/data"
export XDG_CACHE_HOME="$dir/xdg/cache"
export XDG_STATE_HOME="$dir/xdg/state"
export XDG_RUNTIME_DIR="$dir/xdg/runtime"
export TMPDIR="$dir/tmp"
# Console programs only: no window may open on a display the caller happens to have.
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$TMPDIR"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"

wine_program=${QUELLOR_WINE:-wine}
server_program=${QUELLOR_WINESERVER:-wineserver}
if ! command -v "$wine_program" >/dev/null 2>&1; then
  echo "$0: $wine_program not found (Debian: apt-get install wine wine64)" >&2
  exit 2
fi

# Every wine start runs with this process's address randomisation off. Debian's wine has no
# preloader: its loader is linked at a fixed address, and the kernel puts the brk heap at a random
# offset after it, a range that holds the fixed address of wine's shared user data page. When the
# heap lands there, the program fails before its first line (about one start in 3000).
wine=(setarch "$(uname -m)" --addr-no-randomize "$wine_program")

if [ "$1" = wineserver ]; then
  shift
  exec "$server_program" "$@"
fi

# The prefix is made once, under a lock, before any test program starts in it.
if [ ! -f "$WINEPREFIX/.quellor-ready" ]; then
  exec 9>"$dir/.prefix.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.quellor-ready" ]; then
    "${wine[@]}" wineboot --init >"$dir/wineboot.log" 2>&1 || {
      echo "$0: wineboot failed, see $dir/wineboot.log" >&2
      exit 2
    }
    "$server_program" -w
    touch "$WINEPREFIX/.quellor-ready"
  fi
  flock -u 9
  exec 9>&-
fi
[ "$1" = --init ] && exit 0

exec "${wine[@]}" "$@"
