#!/usr/bin/env bash
# Builds everything once and runs every test suite. The independent steps run side by side, each
# into its own log under the build folder; a failing step's log is printed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${QUELLOR_BUILD_DIR:-$root/build}"
jobs="$(nproc)"
logs="$build/logs"
mkdir -p "$logs"

linux_step() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUELLOR_BUILD_TESTS=ON -DQUELLOR_BUILD_MODULES=ON -DQUELLOR_TEST_SUITES=
  cmake --build "$build" -j"$jobs"
  ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 900
}
fuzz_step() {
  "$root/scripts/fuzz-presets.sh" "$build/fuzz" "${QUELLOR_FUZZ_SECONDS:-60}"
}
windows_presets_step() {
  "$root/scripts/check-windows-presets.sh" "$build/windows-presets"
}
windows_step() {
  "$root/scripts/test-windows.sh" "$build/windows"
}

steps=(linux fuzz windows_presets windows)
declare -A pids
for step in "${steps[@]}"; do
  ( "${step}_step" ) > "$logs/$step.log" 2>&1 &
  pids[$step]=$!
done

failed=()
for step in "${steps[@]}"; do
  if wait "${pids[$step]}"; then
    echo "step $step: passed"
  else
    failed+=("$step")
    echo "step $step: FAILED (log: $logs/$step.log)"
  fi
done

# The sanitizer configurations come after the rest: their editor tests wait for audio in wall-clock
# time, which a machine busy with the other steps can starve.
if QUELLOR_JOBS="$jobs" "$root/scripts/test-sanitizers.sh" "$build/asan" "$build/tsan" > "$logs/sanitizers.log" 2>&1; then
  echo "step sanitizers: passed"
else
  failed+=(sanitizers)
  echo "step sanitizers: FAILED (log: $logs/sanitizers.log)"
fi
for step in "${failed[@]}"; do
  echo "===== $step ====="
  tail -n 200 "$logs/$step.log"
done
# The release suite's summary, for readers of the log.
grep -E 'tests passed|tests failed' "$logs/linux.log" | tail -n 1 || true
[ ${#failed[@]} -eq 0 ]
