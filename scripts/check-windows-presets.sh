#!/bin/sh
# Compiles the presets code with its Windows platform layer using Debian's mingw-w64 cross
# compiler, warnings as errors, and links it into a small program against the Windows libraries
# it needs. Exits non-zero on any failure.
#
# Usage: scripts/check-windows-presets.sh [build-folder]   (a temporary folder when omitted)
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-}
if [ -z "$out" ]; then
  out=$(mktemp -d -t quellor-win-presets.XXXXXX)
  trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out"
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
flags="-std=c++17 -O2 -Wall -Wextra -Werror -I$repo"

objects=""
for source in PresetName PresetText UserPresetFiles UserPresetFile PresetPlatformWindows; do
  $cxx $flags -c "$repo/presets/$source.cpp" -o "$out/$source.o"
  objects="$objects $out/$source.o"
done
$cxx $flags -c "$repo/tests/presets/WindowsLinkCheck.cpp" -o "$out/WindowsLinkCheck.o"
# shellcheck disable=SC2086
$cxx -static -o "$out/windows-link-check.exe" "$out/WindowsLinkCheck.o" $objects -lshell32
echo "check-windows-presets: Windows presets layer compiles and links" >&2
