#!/usr/bin/env bash
# Builds and runs the sanitizer configurations:
#   1. AddressSanitizer with UndefinedBehaviorSanitizer: the whole test suite, editor included.
#   2. ThreadSanitizer: the processor, module-host and robustness tests (the threads that hosts
#      use meet there; the editor's window tests add nothing to it, so they are not built).
# Usage: scripts/test-sanitizers.sh [asan build folder] [tsan build folder]
# Defaults: build-asan and build-tsan in the repository. (Steps run inside `if`, where set -e does
# not apply, hence the explicit returns.) QUELLOR_JOBS sets the parallel jobs
# (default: the processor count); QUELLOR_SANITIZERS=asan or =tsan runs one configuration only.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
asan_build="${1:-$root/build-asan}"
tsan_build="${2:-$root/build-tsan}"
jobs="${QUELLOR_JOBS:-$(nproc)}"
which="${QUELLOR_SANITIZERS:-asan tsan}"
suppressions="$root/tests/sanitizers"

# The editor tests that open a real window under Xvfb run in a second pass with two checks off, both
# for code that is not ours: the framework's CLAP wrapper allocates its queue of editor events with
# malloc and frees it with delete[] (DistrhoPluginCLAP.cpp, ClapEventQueue), and Mesa's software
# renderer is unloaded before the leak check, so its leaks cannot be told apart by library.
window_tests='^(Editor(Window|Scale)|PanelsWindow|PointerWindow[A-Za-z]*|Vst3Editor)\.'
asan_common="halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"

asan_step() {
  cmake -S "$root" -B "$asan_build" -DCMAKE_BUILD_TYPE=Release -DQUELLOR_SANITIZE=address,undefined || return 1
  cmake --build "$asan_build" -j"$jobs" || return 1
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
  ASAN_OPTIONS="$asan_common:detect_leaks=1" \
    ctest --test-dir "$asan_build" -j"$jobs" --output-on-failure --timeout 1800 -E "^bench_|$window_tests" || return 1
  # Two at a time: these tests wait for audio to arrive in wall-clock time, which a sanitized
  # build under full load can miss.
  ASAN_OPTIONS="$asan_common:detect_leaks=0:alloc_dealloc_mismatch=0" \
    ctest --test-dir "$asan_build" -j2 --output-on-failure --timeout 1800 -R "$window_tests"
}

tsan_step() {
  cmake -S "$root" -B "$tsan_build" -DCMAKE_BUILD_TYPE=Release -DQUELLOR_SANITIZE=thread || return 1
  cmake --build "$tsan_build" -j"$jobs" --target test_plugin clap_host_test vst3_host_test test_robust test_robust_clap \
    test_robust_vst3 || return 1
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
