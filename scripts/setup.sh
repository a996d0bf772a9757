#!/usr/bin/env bash
# Installs what is missing, builds both modules and installs them in the user's plug-in folders
# (~/.vst3 and ~/.clap; override with QUELLOR_VST3_DIR and QUELLOR_CLAP_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${QUELLOR_BUILD_DIR:-$root/build}"
args=()
[ -n "${QUELLOR_VST3_DIR:-}" ] && args+=("-DQUELLOR_VST3_DIR=$QUELLOR_VST3_DIR")
[ -n "${QUELLOR_CLAP_DIR:-}" ] && args+=("-DQUELLOR_CLAP_DIR=$QUELLOR_CLAP_DIR")
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUELLOR_BUILD_TESTS=OFF "${args[@]}"
cmake --build "$build" -j"${QUELLOR_JOBS:-$(nproc)}"
cmake --install "$build"
