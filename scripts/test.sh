#!/usr/bin/env bash
# Builds each tree once and runs every test suite. The independent steps run side by side, each
# into its own log under the build folder; a failing step's log is printed at the end.
# QUELLOR_JOBS sets the parallel jobs of every step (default: the processor count).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${QUELLOR_BUILD_DIR:-$root/build}"
export QUELLOR_JOBS="${QUELLOR_JOBS:-$(nproc)}"
jobs=$QUELLOR_JOBS
logs="$build/logs"
mkdir -p "$logs"

linux_build_step() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUELLOR_BUILD_TESTS=ON -DQUELLOR_BUILD_MODULES=ON
  cmake --build "$build" -j"$jobs"
}
linux_tests_step() {
  ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 900
}
fuzz_step() {
  "$root/scripts/fuzz-presets.sh" "$build/fuzz" "${QUELLOR_FUZZ_SECONDS:-60}"
}
windows_build_step() {
  "$root/scripts/test-windows.sh" build "$build/windows"
}
# The reference render for the Windows comparison comes from the Linux build's CLAP test host.
windows_tests_step() {
  "$root/scripts/test-windows.sh" test "$build/windows" "$build"
}
# The sanitizer configurations come after the rest: their editor tests wait for audio in wall-clock
# time, which a machine busy with the other steps can starve.
sanitizers_step() {
  "$root/scripts/test-sanitizers.sh" "$build/asan" "$build/tsan"
}

declare -A pids
failed=()
start() {
  local step
  for step; do
    ( "${step}_step" ) > "$logs/$step.log" 2>&1 &
    pids[$step]=$!
  done
}
finish() {
  local step
  for step; do
    if wait "${pids[$step]}"; then
      echo "step $step: passed"
    else
      failed+=("$step")
      echo "step $step: FAILED (log: $logs/$step.log)"
    fi
  done
}

start fuzz linux_build windows_build
finish linux_build windows_build
start linux_tests windows_tests
finish linux_tests windows_tests fuzz
start sanitizers
finish sanitizers

for step in "${failed[@]}"; do
  echo "===== $step ====="
  tail -n 200 "$logs/$step.log"
done
# The release suite's summary, for readers of the log.
grep -E 'tests passed|tests failed' "$logs/linux_tests.log" | tail -n 1 || true
[ ${#failed[@]} -eq 0 ]
