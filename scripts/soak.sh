#!/usr/bin/env bash
# The full soak: 30 minutes of audio at 48000 Hz (run faster than real time) with random automation
# inside and beyond the declared ranges at random block sizes. CI runs a shorter variant of the
# same test as part of the suite.
# Usage: scripts/soak.sh [build folder] [seconds of audio]   (defaults: build-rob, 1800)
# QUELLOR_SOAK_SEED chooses another random sequence.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-rob}"
seconds="${2:-1800}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"${QUELLOR_JOBS:-$(nproc)}" --target test_robust
QUELLOR_SOAK_SECONDS="$seconds" "$build/tests/robust/test_robust" --gtest_filter='RobustSoak.*'
