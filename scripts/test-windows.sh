#!/usr/bin/env bash
# Builds the Windows x64 modules and the Windows test programs with Debian's mingw-w64 (posix
# threads variant), checks the modules' imports and exports, and runs the preset and module tests
# under wine through CTest, with the check of the third-party notices beside each module. The CLAP
# module's render of a fixed signal is compared with the render of the Linux build's CLAP test
# host.
#
# Usage: scripts/test-windows.sh [build|test] [build-folder [linux-build-folder]]
#   build   only builds the Windows tree (and makes wine's prefix), so that scripts/test.sh can run
#           it beside the Linux build; test then renders the reference and runs the tests.
#   Without a phase, both. build-folder defaults to build-win, linux-build-folder to build, both in
#   the repository; the Linux build must hold the CLAP test host (clap_host_test), which is built
#   there when it is missing.
# Exits non-zero on any failure. Everything, wine's prefix included, stays inside the build folder.
# QUELLOR_JOBS sets the parallel jobs (default: the processor count).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
phase=all
case "${1:-}" in build|test) phase=$1; shift ;; esac
build="${1:-$root/build-win}"
linux_build="${2:-$root/build}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
jobs="${QUELLOR_JOBS:-$(nproc)}"
objdump="${MINGW_OBJDUMP:-x86_64-w64-mingw32-objdump}"
wine_run="$root/scripts/wine-run.sh"
wine_dir="$build/wine"
reference="$build/clap-render.bin"

step() { printf '== %s\n' "$*" >&2; }
fail() { printf 'test-windows: %s\n' "$*" >&2; exit 1; }

for tool in x86_64-w64-mingw32-g++-posix "$objdump" wine wineserver flock cmake ctest; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool not found (see scripts/packages.txt)"
done

# wineserver stays up a few seconds after its last program; stop it with the same environment.
stop_wineserver() { [ -d "$wine_dir/prefix" ] && "$wine_run" "$wine_dir" wineserver -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT

build_phase() {
  step "Windows build, and wine's prefix beside it"
  "$wine_run" "$wine_dir" --init &
  local prefix=$!
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine_run;$wine_dir" \
    -DQUELLOR_BUILD_MODULES=ON -DQUELLOR_BUILD_TESTS=ON \
    -DQUELLOR_CLAP_REFERENCE="$reference"
  cmake --build "$build" -j"$jobs"
  wait "$prefix" || fail "wine's prefix could not be made"
}

# A module must be a stripped PE32+ file that exports exactly its entry points and imports only
# system DLLs: a MinGW runtime DLL (libstdc++, libgcc_s, libwinpthread) is not on users' machines.
allowed_dlls="kernel32.dll user32.dll gdi32.dll opengl32.dll comdlg32.dll shell32.dll msvcrt.dll
advapi32.dll ole32.dll oleaut32.dll shlwapi.dll dwmapi.dll winmm.dll version.dll uxtheme.dll
imm32.dll comctl32.dll shcore.dll"
check_module() {
  local file=$1 expected=$2 dump exports imports dll
  [ -f "$file" ] || fail "$file was not built"
  dump="$("$objdump" -p "$file")"
  grep -q 'file format pei-x86-64' <<<"$dump" || fail "$file is not a 64-bit Windows module"
  grep -q 'symbols stripped' <<<"$dump" || fail "$file is not stripped"
  if "$objdump" -h "$file" | grep -q '\.debug'; then fail "$file carries debug sections"; fi
  exports="$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^\t\[/ {print $NF; next} on {on = 0}' <<<"$dump" | LC_ALL=C sort | tr '\n' ' ')"
  [ "$exports" = "$expected " ] || fail "$file exports '$exports', expected '$expected'"
  imports="$(sed -n 's/^\tDLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u)"
  [ -n "$imports" ] || fail "$file imports nothing: the import table was not found"
  for dll in $imports; do
    grep -qwF -- "$dll" <<<"$allowed_dlls" || fail "$file imports $dll, which is not a system DLL"
  done
  printf '%s: exports %s; imports %s\n' "${file#"$build"/}" "$expected" "$(tr '\n' ' ' <<<"$imports")" >&2
}

test_phase() {
  local host="$linux_build/tests/modules/clap_host_test"
  if [ ! -x "$host" ]; then
    step "CLAP test host of the Linux build"
    cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE=Release -DQUELLOR_BUILD_MODULES=ON -DQUELLOR_BUILD_TESTS=ON
    cmake --build "$linux_build" -j"$jobs" --target clap_host_test
  fi
  step "Reference render of the Linux build"
  rm -f "$reference"
  QUELLOR_CLAP_RENDER_OUT="$reference" "$host" --gtest_filter='ClapModule.RenderMatchesTheReferenceBuild' >&2
  [ -s "$reference" ] || fail "the Linux build wrote no reference render"

  step "Imports and exports of the modules"
  check_module "$build/bin/QuellorVX.clap" "clap_entry"
  check_module "$build/bin/QuellorVX.vst3/Contents/x86_64-win/QuellorVX.vst3" "ExitDll GetPluginFactory InitDll"

  step "Preset and module tests under wine"
  # One wineserver, with wine's own services, for the whole run. Started and stopped around each
  # program, a program that started just as the server of the one before shut down failed before
  # its first line. The services are started here, by a first program whose output goes nowhere:
  # started by a test, they would hold that test's output open until the server stops.
  "$wine_run" "$wine_dir" --init
  "$wine_run" "$wine_dir" wineserver -p >/dev/null 2>&1
  "$wine_run" "$wine_dir" cmd /c exit >/dev/null 2>&1
  ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 300
  step "Windows modules built, checked and tested"
}

case $phase in
  build) build_phase ;;
  test) test_phase ;;
  all) build_phase; test_phase ;;
esac
