#!/usr/bin/env bash
# Builds and runs the sanitizer configurations:
#   1. AddressSanitizer with UndefinedBehaviorSanitizer: the whole test suite, editor included.
#   2. ThreadSanitizer: the processor, module-host and robustness tests (the threads that hosts
#      use meet there; the editor's window tests add nothing to it, so they are not built).
# Usage: scripts/test-sanitizers.sh [asan build folder] [tsan build folder]
# Defaults: build-asan and build-tsan in the repository. QUELLOR_JOBS sets the parallel jobs
# (default 8); QUELLOR_SANITIZERS=asan or =tsan runs one configuration only.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
asan_build="${1:-$root/build-asan}"
tsan_build="${2:-$root/build-tsan}"
jobs="${QUELLOR_JOBS:-8}"
which="${QUELLOR_SANITIZERS:-asan tsan}"
suppressions="$root/tests/sanitizers"

asan_step() {
  cmake -S "$root" -B "$asan_build" -DCMAKE_BUILD_TYPE=Release -DQUELLOR_SANITIZE=address,undefined
  cmake --build "$asan_build" -j"$jobs"
  # detect_leaks stays on; only the system's GL and X11 libraries are excused (see the file).
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1" \
  LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$asan_build" -j"$jobs" --output-on-failure --timeout 1800 -E '^bench_'
}

tsan_step() {
  cmake -S "$root" -B "$tsan_build" -DCMAKE_BUILD_TYPE=Release -DQUELLOR_SANITIZE=thread
  cmake --build "$tsan_build" -j"$jobs" --target test_plugin clap_host_test vst3_host_test test_robust \
    test_robust_modules
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp" \
    ctest --test-dir "$tsan_build" -j"$jobs" --output-on-failure --timeout 1800 \
    -R '^(Processor|Clap|Vst3|Robust)' -E 'Soak'
}

status=0
for step in $which; do
  echo "=== sanitizer configuration: $step ==="
  if "${step}_step"; then
    echo "=== $step: passed ==="
  else
    echo "=== $step: FAILED ==="
    status=1
  fi
done
exit $status
