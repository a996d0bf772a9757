#!/usr/bin/env bash
# Builds the Windows x64 modules and the Windows test programs with Debian's mingw-w64 (posix
# threads variant), checks the modules' imports and exports, and runs the preset and module tests
# under wine through CTest. The CLAP module's render of a fixed signal is compared with the Linux
# build's render of the same signal, which this script builds first.
#
# Usage: scripts/test-windows.sh [build-folder]     (default: build-win in the repository)
# Exits non-zero on any failure. Everything, wine's prefix included, stays inside the build folder.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-win}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
jobs="${QUELLOR_JOBS:-8}"
objdump="${MINGW_OBJDUMP:-x86_64-w64-mingw32-objdump}"
wine_run="$root/scripts/wine-run.sh"
wine_dir="$build/wine"
reference_build="$build/linux-reference"
reference="$reference_build/clap-render.bin"

step() { printf '== %s\n' "$*" >&2; }
fail() { printf 'test-windows: %s\n' "$*" >&2; exit 1; }

for tool in x86_64-w64-mingw32-g++-posix "$objdump" wine wineserver flock cmake ctest; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool not found (see scripts/packages.txt)"
done

# wineserver stays up a few seconds after its last program; stop it with the same environment.
stop_wineserver() { [ -d "$wine_dir/prefix" ] && "$wine_run" "$wine_dir" wineserver -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT

# The Linux reference render and the Windows build are independent: run them side by side, each
# with half of the jobs, while wine makes its prefix.
half=$(( jobs > 1 ? jobs / 2 : 1 ))
logs="$build/logs"
mkdir -p "$logs"

linux_reference() {
  cmake -S "$root" -B "$reference_build" -DCMAKE_BUILD_TYPE=Release \
    -DQUELLOR_BUILD_MODULES=ON -DQUELLOR_BUILD_TESTS=ON -DQUELLOR_TEST_SUITES=modules
  cmake --build "$reference_build" -j"$half" --target clap_host_test
  rm -f "$reference"
  QUELLOR_CLAP_RENDER_OUT="$reference" "$reference_build/tests/modules/clap_host_test" \
    --gtest_filter='ClapModule.RenderMatchesTheReferenceBuild'
  [ -s "$reference" ]
}
windows_build() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine_run;$wine_dir" \
    -DQUELLOR_BUILD_MODULES=ON -DQUELLOR_BUILD_TESTS=ON \
    -DQUELLOR_CLAP_REFERENCE="$reference"
  cmake --build "$build" -j"$half"
}
wine_prefix() { "$wine_run" "$wine_dir" --init; }

step "Linux reference render, Windows build and wine prefix (logs in $logs)"
declare -A pids
for job in linux_reference windows_build wine_prefix; do
  ( "$job" ) >"$logs/$job.log" 2>&1 &
  pids[$job]=$!
done
failed=0
for job in linux_reference windows_build wine_prefix; do
  if ! wait "${pids[$job]}"; then
    printf '===== %s failed =====\n' "$job" >&2
    tail -n 60 "$logs/$job.log" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || fail "a build step failed"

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
step "Imports and exports of the modules"
check_module "$build/bin/QuellorVX.clap" "clap_entry"
check_module "$build/bin/QuellorVX.vst3/Contents/x86_64-win/QuellorVX.vst3" "ExitDll GetPluginFactory InitDll"

step "Preset and module tests under wine"
ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 300
step "Windows modules built, checked and tested"
