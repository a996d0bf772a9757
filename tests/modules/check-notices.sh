#!/usr/bin/env bash
# The third-party notices beside every module, in the build's layout and after an install into a
# temporary folder. Which components a module holds is found here from the build itself, not from
# the list the notices are written from: the linker's map of each module names every object it
# took in, and the compiler's dependency file of each object of ours or of the framework names
# every source that went into it. Each source is then put down to a component; one that no rule
# below knows fails the test, so that new third-party code can't slip in without its notice.
#
# Usage: check-notices.sh BUILD SOURCE DPF-ROOT PRODUCT VERSION VST3-MODULE CLAP-MODULE VST3-DIR CLAP-DIR
#   VST3-MODULE and CLAP-MODULE are the built module files, VST3-DIR and CLAP-DIR the folders the
#   install puts them in.
set -euo pipefail

[ $# -eq 9 ] || { echo "usage: check-notices.sh BUILD SOURCE DPF-ROOT PRODUCT VERSION VST3-MODULE CLAP-MODULE VST3-DIR CLAP-DIR" >&2; exit 2; }
build="$(realpath -m -s -- "$1")" source="$(realpath -m -s -- "$2")" dpf="$(realpath -m -s -- "$3")"
product=$4 version=$5 vst3_module=$6 clap_module=$7 vst3_dir=$8 clap_dir=$9
notices_name=ThirdPartyNotices.txt

failures=0
fail() { printf 'check-notices: %s\n' "$*" >&2; failures=$((failures + 1)); }

# What a source file or a linked object belongs to: a component's name, "-" for what needs no
# notice, "=Barlow" for the fonts (their licence is a file of its own) or "?" for unknown.
classify() {
  BUILD=$build SOURCE=$source DPF=$dpf awk '
    function under(dir) { return index(p, dir "/") == 1 }
    function framework(r) {
      if (r ~ /^distrho\/src\/clap\//) return "CLAP"
      if (r ~ /^dgl\/src\/pugl-upstream\//) return "pugl"
      if (r == "dgl/src/nanovg/fontstash.h") return "fontstash"
      if (r == "dgl/src/nanovg/stb_truetype.h") return "stb_truetype"
      if (r == "dgl/src/nanovg/stb_image.h") return "stb_image"
      if (r ~ /^dgl\/src\/nanovg\//) return "NanoVG"
      if (r == "dgl/src/Resources.cpp") return "DejaVu Sans"
      if (r ~ /^distrho\/extra\/sofd\//) return "libSOFD"
      if (r == "distrho/extra/ScopedPointer.hpp") return "ScopedPointer from JUCE"
      # JUCE-derived too, but its classes exist only when DEBUG is defined, which no build of
      # ours defines.
      if (r == "distrho/extra/LeakDetector.hpp") return "-"
      # René Nyffenegger'\''s base64 code: no notice is carried for it, so it must stay out.
      if (r == "distrho/extra/Base64.hpp") return "?"
      # The framework'\''s own files (String.hpp holds base64 functions of the same origin that
      # nothing of the framework or ours calls).
      if (r ~ /^distrho\/(src\/travesty\/|src\/|extra\/)?[^\/]+$/ || r ~ /^dgl\/(src\/)?[^\/]+$/) return "DPF (DISTRHO Plugin Framework)"
      return "?"
    }
    {
      p = $0
      if (p == ENVIRON["BUILD"] "/generated/ui/FontData.cpp" || under(ENVIRON["SOURCE"] "/resources/node_modules")) { print "=Barlow"; next }
      if (under(ENVIRON["BUILD"]) || under(ENVIRON["SOURCE"])) { print "-"; next }
      if (under(ENVIRON["DPF"])) { print framework(substr(p, length(ENVIRON["DPF"]) + 2)); next }
      # The compiler and its runtime: libgcc, libgcc_eh, libstdc++ and their headers.
      if (under("/usr/lib/gcc") || under("/usr/include/c++")) { print "GCC runtime libraries"; next }
      # mingw-w64: its headers (in /usr/share/mingw-w64/include, some reached through
      # /usr/x86_64-w64-mingw32/include), the C runtime and winpthreads.
      if (p ~ /^\/usr\/(x86_64-w64-mingw32|share\/mingw-w64)\/include\/(pthread[a-z_]*|sched|semaphore)\.h$/ ||
          p ~ /^\/usr\/x86_64-w64-mingw32\/lib\/libpthread\.a\(/) { print "winpthreads"; next }
      # The OpenGL headers (under the Khronos licence) only declare what opengl32.dll holds.
      if (p ~ /^\/usr\/(x86_64-w64-mingw32|share\/mingw-w64)\/include\/(GL|KHR)\//) { print "-"; next }
      # Import libraries of Windows DLLs: their members only name functions of the system.
      if (p ~ /^\/usr\/x86_64-w64-mingw32\/lib\/[^\/]+\.a\(lib[a-z0-9_]+(h|t|s[0-9]+)\.o\)$/) { print "-"; next }
      if (under("/usr/x86_64-w64-mingw32/lib") || under("/usr/x86_64-w64-mingw32/include") ||
          under("/usr/share/mingw-w64/include")) { print "mingw-w64 runtime"; next }
      # glibc'\''s start-up stubs, which its licence lets any program link without condition.
      if (p ~ /^\/usr\/lib\/x86_64-linux-gnu\/crt[in]\.o$/) { print "-"; next }
      # Declarations of the shared system libraries the Linux modules load: C library, X11, GL.
      if (under("/usr/include")) { print "-"; next }
      print "?"
    }'
}

# Every source and object that went into a module, one normalised path a line; "?" lines tell
# what could not be followed.
linked_files() {
  local map=$1 input archive member dir target found all
  [ -s "$map" ] || { fail "no linker map $map"; return 0; }
  all="$({
    # Objects named on the command line, then the archive members the linker took.
    sed -n -E 's/^LOAD (.+\.(o|obj))$/\1/p' "$map"
    grep -oE '^[^ ]+\.a\([^ )]+\)' "$map" || true
  } | while IFS= read -r input; do
    [[ $input == /* ]] || input="$build/$input"
    if [[ $input != "$build"/* ]]; then
      echo "$input"
      continue
    fi
    # Our objects and the framework's, compiled here: their sources, from the dependency file.
    if [[ $input =~ ^(.*)\(([^\)]+)\)$ ]]; then
      archive=${BASH_REMATCH[1]} member=${BASH_REMATCH[2]}
      dir="$(dirname "$archive")"
      target="$(basename "$archive" .a)"
      [ "$target" = objects ] || dir="$dir/CMakeFiles/${target#lib}.dir"
      found="$(find "$dir" -name "$member.d" -type f 2>/dev/null)"
    else
      found=""
      [ -f "$input.d" ] && found="$input.d"
    fi
    if [ -n "$found" ]; then
      # make's syntax: the target, a colon, then the sources; backslash-newline continues.
      while IFS= read -r depfile; do
        sed -e ':a' -e '/\\$/N; s/\\\n/ /; ta' "$depfile" | sed -E 's/^[^:]*: //; s/\\ /\x01/g'
      done <<<"$found"
    else
      echo "?no dependency file for $input"
    fi
  done | awk -v build="$build" '
    /^\?/ { print; next }
    { for (i = 1; i <= NF; i++) { p = $i; gsub(/\x01/, " ", p); print (p ~ /^\// ? p : build "/" p) } }' |
    sort -u)"
  grep '^?' <<<"$all" || true
  grep -v '^?' <<<"$all" | tr '\n' '\0' | xargs -0 -r realpath -m -s -- | sort -u
}

# The components a module holds, one a line.
components_of() {
  local format=$1 files classes unknown
  files="$(linked_files "$build/obj/$format/QuellorVX-$format.map")"
  unknown="$(grep '^?' <<<"$files" || true)"
  files="$(grep -v '^?' <<<"$files" || true)"
  [ -n "$files" ] || { fail "$format: nothing found in the link map"; return 0; }
  classes="$(paste -d '\t' <(classify <<<"$files") <(cat <<<"$files"))"
  unknown+="$(awk -F '\t' '$1 == "?" { print "\n" $2 }' <<<"$classes")"
  unknown="$(sed '/^$/d' <<<"$unknown")"
  if [ -n "$unknown" ]; then
    fail "$format: the module holds code that no notice covers ($(wc -l <<<"$unknown") files): $(head -n 12 <<<"$unknown" | paste -sd ' ' -)"
  fi
  # The fonts' licence is checked beside every notices file, whether or not this finds them.
  awk -F '\t' '$1 != "?" && $1 != "-" && $1 != "=Barlow" { print $1 }' <<<"$classes" | sort -u
}

# The words each component's notice must hold.
phrases_of() {
  case $1 in
    "DPF (DISTRHO Plugin Framework)") printf '%s\n' "Filipe Coelho" "provided that the above copyright notice and this" ;;
    "ScopedPointer from JUCE") printf '%s\n' "Raw Material Software Ltd." "copyright notice and this permission notice appear in all copies." ;;
    "CLAP") printf '%s\n' "Alexandre Bique" "The above copyright notice and this permission notice shall be included in all" ;;
    "pugl") printf '%s\n' "David Robillard" "copyright notice and this permission notice appear in all copies." ;;
    "NanoVG"|"fontstash") printf '%s\n' "Mikko Mononen" "This notice may not be removed or altered from any source distribution." ;;
    "stb_truetype") printf '%s\n' "Sean Barrett" "ALTERNATIVE A - MIT License" "ALTERNATIVE B - Public Domain" ;;
    "stb_image") printf '%s\n' "This software is in the public domain." ;;
    "DejaVu Sans") printf '%s\n' "Copyright (c) 2003 by Bitstream, Inc." "Copyright (c) 2006 by Tavmjong Bah." ;;
    "libSOFD") printf '%s\n' "Robin Gareus" "The above copyright notice and this permission notice shall be included in" ;;
    "GCC runtime libraries") printf '%s\n' "Free Software Foundation, Inc." "GCC RUNTIME LIBRARY EXCEPTION" "1. Grant of Additional Permission." ;;
    "mingw-w64 runtime") printf '%s\n' "the mingw-w64 project" "Redistributions in binary form must reproduce the accompanying" "Lucent Technologies" "Keith Marshall" ;;
    "winpthreads") printf '%s\n' "Copyright: 2011-2016 mingw-w64 project" "Permission is hereby granted, free of charge" "Lockless Inc." "Redistributions in binary form must reproduce the above copyright" ;;
    *) return 1 ;;
  esac
}

# One notices file against the components its module holds.
check_notices() {
  local label=$1 file=$2 ofl=$3 expected=$4 headings component section phrase first
  [ -s "$file" ] || { fail "$label: $file is missing"; return 0; }
  [ -s "$(dirname "$file")/$ofl" ] || fail "$label: the fonts' licence $ofl is not beside $file"
  first="$(head -n 1 "$file")"
  [[ $first == "$product $version "* ]] || fail "$label: $file opens with '$first', not with '$product $version'"
  grep -qF -- "$ofl" "$file" || fail "$label: $file does not name $ofl"
  # A heading is the line after a rule of = that is neither blank nor a rule itself.
  headings="$(awk '/^=+$/ { rule = 1; next } rule && /[^ \t]/ { print } { rule = 0 }' "$file")"
  [ -z "$(sort <<<"$headings" | uniq -d)" ] || fail "$label: components named twice: $(sort <<<"$headings" | uniq -d | tr '\n' ' ')"
  if [ "$(sort -u <<<"$headings")" != "$expected" ]; then
    fail "$label: $file names [$(sort -u <<<"$headings" | paste -sd ',' -)] but the module holds [$(paste -sd ',' - <<<"$expected")]"
  fi
  while IFS= read -r component; do
    section="$(HEADING=$component awk '
      /^=+$/ { rule = 1; next }
      rule && /[^ \t]/ { on = ($0 == ENVIRON["HEADING"]) }
      { rule = 0 }
      on' "$file")"
    [ -n "$section" ] || continue
    phrases_of "$component" >/dev/null || { fail "$label: no notice words are known for '$component'"; continue; }
    while IFS= read -r phrase; do
      grep -qF -- "$phrase" <<<"$section" || fail "$label: the notice of $component lacks \"$phrase\""
    done < <(phrases_of "$component")
  done <<<"$expected"
}

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
DESTDIR="$tmp/root" cmake --install "$build" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log" >&2; fail "the install failed"; }

vst3_bundle="$(dirname "$(dirname "$(dirname "$vst3_module")")")"
vst3_inside="${vst3_module#"$vst3_bundle"/}"
for format in vst3 clap; do
  expected="$(components_of "$format")"
  if [ "$format" = vst3 ]; then
    built="$vst3_bundle/Contents/Resources/$notices_name" ofl=OFL-Barlow.txt
    installed_module="$tmp/root$vst3_dir/$(basename "$vst3_bundle")/$vst3_inside"
    installed="$tmp/root$vst3_dir/$(basename "$vst3_bundle")/Contents/Resources/$notices_name"
  else
    built="$(dirname "$clap_module")/QuellorVX-$notices_name" ofl=QuellorVX-OFL-Barlow.txt
    installed_module="$tmp/root$clap_dir/$(basename "$clap_module")"
    installed="$tmp/root$clap_dir/QuellorVX-$notices_name"
  fi
  printf '%s holds: %s\n' "$format" "$(paste -sd ',' - <<<"$expected" | sed 's/,/, /g')"
  check_notices "$format, built" "$built" "$ofl" "$expected"
  [ -s "$installed_module" ] || fail "$format: the install has no module at $installed_module"
  check_notices "$format, installed" "$installed" "$ofl" "$expected"
  if [ -s "$built" ] && [ -s "$installed" ]; then
    cmp -s "$built" "$installed" || fail "$format: the installed notices differ from the built ones"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "check-notices: $failures failures" >&2
  exit 1
fi
echo "check-notices: the notices of both modules are complete, built and installed"
