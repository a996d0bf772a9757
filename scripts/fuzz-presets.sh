#!/bin/sh
# Builds the libFuzzer target for the preset text and name rules with clang (fuzzer, address and
# undefined-behaviour sanitizers) and runs it for a bounded time on the seed corpus of real
# preset texts. Exits non-zero on a build failure or a finding.
#
# Usage: scripts/fuzz-presets.sh [build-folder [seconds]]
#   build-folder  where the fuzzer, its working corpus and any crash files go; a temporary
#                 folder when omitted or empty
#   seconds       run time, default 60
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-}
seconds=${2:-60}
case $seconds in
  ''|*[!0-9]*) echo "fuzz-presets: seconds must be a whole number, got '$seconds'" >&2; exit 2 ;;
esac
made_temp=
if [ -z "$out" ]; then
  out=$(mktemp -d -t quellor-fuzz.XXXXXX)
  made_temp=yes
fi
mkdir -p "$out/corpus" "$out/artifacts"
cxx=${CLANGXX:-clang++}

"$cxx" -std=c++17 -g -O1 -Wall -Wextra -Werror \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$repo" \
  "$repo/tests/presets/fuzz/PresetTextFuzzer.cpp" \
  "$repo/presets/PresetName.cpp" \
  "$repo/presets/PresetText.cpp" \
  -o "$out/fuzz_presets"

# libFuzzer adds what it finds to the first folder: keep the tracked seeds untouched.
cp "$repo"/tests/presets/fuzz/corpus/* "$out/corpus/"

echo "fuzz-presets: running $seconds s in $out" >&2
"$out/fuzz_presets" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -print_final_stats=1 -artifact_prefix="$out/artifacts/" "$out/corpus"
# Reached only without a finding (set -e); a temporary folder holds nothing worth keeping then.
if [ -n "$made_temp" ]; then rm -rf "$out"; fi
