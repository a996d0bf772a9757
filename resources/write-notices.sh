#!/usr/bin/env bash
# Writes the third-party notices of one module from the component list (third-party-notices.in,
# as cmake/Notices.cmake configures it), reading every notice from the file that carries it.
#
# Usage: write-notices.sh LIST OUTPUT PLATFORM FORMAT PRODUCT MAKER VERSION OFL-FILE MODULE-FILE
#   PLATFORM is linux or windows, FORMAT vst3 or clap; OFL-FILE is the name of the fonts' licence
#   beside the notices, MODULE-FILE the module's file name.
# Fails, and writes nothing, when a notice can't be found where the list says.
set -euo pipefail

[ $# -eq 9 ] || { echo "usage: write-notices.sh LIST OUTPUT PLATFORM FORMAT PRODUCT MAKER VERSION OFL-FILE MODULE-FILE" >&2; exit 2; }
list=$1 output=$2 platform=$3 format=$4 product=$5 maker=$6 version=$7 ofl=$8 module=$9

die() { printf 'write-notices: %s\n' "$*" >&2; exit 1; }

# The Debian package that installed a file, empty when dpkg doesn't know it.
package_of() {
  local real
  real="$(realpath -e -- "$1" 2>/dev/null)" || return 0
  dpkg-query -S -- "$real" 2>/dev/null | head -n 1 | sed -E 's/^([^ :,]+).*/\1/' || true
}
package_version() { dpkg-query -W -f='${Version}' -- "$1" 2>/dev/null || true; }
# 1:12.2.0-14+deb12u1 -> 12.2.0; 1.6+ds-2 -> 1.6
upstream_version() {
  local v=$1
  [[ $v == *:* ]] && v=${v#*:}
  v=${v%%-*}
  sed -E 's/[+~](ds|dfsg).*$//' <<<"$v"
}

# A FILE argument: a path, or copyright-of:PATH for the copyright file of PATH's package.
resolve() {
  local arg=$1 path package
  if [[ $arg == copyright-of:* ]]; then
    path=${arg#copyright-of:}
    package="$(package_of "$path")"
    [ -n "$package" ] || die "no Debian package owns $path, so its copyright file can't be found"
    arg="/usr/share/doc/$package/copyright"
  fi
  [ -f "$arg" ] || die "$arg not found"
  printf '%s\n' "$arg"
}

# Lines from the first that matches START up to the first line that matches STOP after some
# text past START; with STRIP, comment marks come off. Regular expressions go through the
# environment, where awk leaves their backslashes alone.
extract_lines() {
  local file=$1 strip=$4 text
  text="$(START=$2 STOP=$3 awk -v strip="$strip" '
    !on && $0 ~ ENVIRON["START"] { on = 1; print_line(); next }
    on && seen && $0 ~ ENVIRON["STOP"] { exit }
    on { print_line(); if ($0 ~ /[^ \t]/) seen = 1 }
    function print_line(  line) {
      line = $0
      if (strip) {
        sub(/^[ \t]*(\/\*+|\*\/|\*|\/\/)[ \t]?/, "", line)
        sub(/[ \t]*\*\/[ \t]*$/, "", line)
      }
      print line
    }' "$file")"
  text="$(trim_blank_lines <<<"$text")"
  [ -n "$text" ] || die "no text from /$2/ to /$3/ in $file"
  printf '%s\n' "$text"
}

# The paragraph of a Debian copyright file (machine-readable format) that begins with
# "Files: FILES", and after it the stand-alone licence paragraph when the stanza names its
# licence without its text.
extract_stanza() {
  local file=$1 text
  text="$(FILES=$2 awk '
    BEGIN { RS = ""; FS = "\n" }
    { record[NR] = $0; first[NR] = $1 }
    END {
      want = "Files: " ENVIRON["FILES"]
      for (i = 1; i <= NR; i++) if (first[i] == want) break
      if (i > NR) exit 1
      print record[i]
      n = split(record[i], lines, "\n")
      for (j = 1; j <= n; j++) {
        if (lines[j] !~ /^License: /) continue
        if (j < n && lines[j + 1] ~ /^[ \t]/) exit 0
        for (k = 1; k <= NR; k++) {
          if (first[k] == lines[j] && record[k] !~ /(^|\n)Files: /) { print ""; print record[k]; exit 0 }
        }
        exit 2
      }
    }' "$file")" || die "no stanza 'Files: $2' with its licence text in $file"
  printf '%s\n' "$text"
}

# Also drops carriage returns: some of the texts come with Windows line ends.
trim_blank_lines() {
  awk '{ sub(/\r$/, ""); line[NR] = $0 } END {
    b = 1; while (b <= NR && line[b] !~ /[^ \t]/) b++
    e = NR; while (e >= b && line[e] !~ /[^ \t]/) e--
    for (i = b; i <= e; i++) print line[i]
  }'
}

# One component block: its heading, then its notes and texts.
new_block() { name="" licence="" own_version="" package_line="" copy_of="" notes=() pieces=() keep=1; }
new_block
summary="" sections=""
flush() {
  [ -n "$name" ] || return 0
  if [ "$keep" -eq 1 ]; then
    [ -n "$licence" ] || die "component '$name' has no licence"
    [ ${#pieces[@]} -gt 0 ] || die "component '$name' has no notice text"
    local version_line="" piece
    if [ -n "$package_line" ]; then version_line="Version: $own_version (Debian package $package_line)"
    elif [ -n "$own_version" ] && [ -n "$copy_of" ]; then version_line="Version: $own_version, the copy in Debian package $copy_of"
    elif [ -n "$copy_of" ]; then version_line="Version: the copy in Debian package $copy_of"
    elif [ -n "$own_version" ]; then version_line="Version: $own_version"
    fi
    summary+="  $name: $licence"$'\n'
    sections+=$'\n'"$rule"$'\n'"$name"$'\n'
    [ -n "$version_line" ] && sections+="$version_line"$'\n'
    sections+="Licence: $licence"$'\n'"$rule"$'\n'
    if [ ${#notes[@]} -gt 0 ]; then
      sections+=$'\n'"$(printf '%s\n' "${notes[@]}")"$'\n'
    fi
    for piece in "${pieces[@]}"; do sections+=$'\n'"$piece"$'\n'; done
  fi
  new_block
}
rule="$(printf '=%.0s' {1..80})"

[ -f "$list" ] || die "$list not found"
while IFS= read -r line || [ -n "$line" ]; do
  [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
  read -r keyword rest <<<"$line"
  [ -n "$name" ] || [ "$keyword" = component ] || die "$list: '$keyword' before the first component"
  # A block for another platform or format reads none of its files.
  [ "$keep" -eq 1 ] || [ "$keyword" = component ] || continue
  case $keyword in
    component) flush; name=$rest ;;
    only) [ "$rest" = "$platform" ] || [ "$rest" = "$format" ] || keep=0 ;;
    licence) licence=$rest ;;
    note) notes+=("$rest") ;;
    version-of)
      package="$(package_of "$rest")"
      if [ -n "$package" ]; then
        full="$(package_version "$package")"
        own_version="$(upstream_version "$full")"
        package_line="$package $full"
      fi ;;
    version-in)
      read -r file regex <<<"$rest"
      file="$(resolve "$file")"
      found="$(grep -a -m 1 -oE -- "$regex" "$file" | head -n 1 || true)"
      [ -n "$found" ] || die "no version /$regex/ in $file"
      own_version="$(sed -E 's/^[^0-9]*//' <<<"$found")" ;;
    version-defines)
      read -r file major minor revision <<<"$rest"
      file="$(resolve "$file")"
      parts=()
      for macro in "$major" "$minor" "$revision"; do
        value="$(grep -m 1 -E "^#define[[:space:]]+$macro[[:space:]]" "$file" | sed -E 's/.*[^0-9]([0-9]+)[^0-9]*$/\1/' || true)"
        [[ $value =~ ^[0-9]+$ ]] || die "no numeric $macro in $file"
        parts+=("$value")
      done
      own_version="${parts[0]}.${parts[1]}.${parts[2]}" ;;
    shipped-with)
      package="$(package_of "$rest")"
      [ -n "$package" ] && copy_of="$package $(package_version "$package")" ;;
    text)
      file="$(resolve "$rest")"
      text="$(trim_blank_lines <"$file")"
      [ -n "$text" ] || die "$file is empty"
      pieces+=("$text") ;;
    text-lines|text-comment)
      read -r file start stop <<<"$rest"
      strip=0; [ "$keyword" = text-comment ] && strip=1
      file="$(resolve "$file")"
      text="$(extract_lines "$file" "$start" "$stop" "$strip")"
      pieces+=("$text") ;;
    text-stanza)
      read -r file files <<<"$rest"
      file="$(resolve "$file")"
      text="$(extract_stanza "$file" "$files")"
      pieces+=("$text") ;;
    *) die "$list: unknown line '$line'" ;;
  esac
done <"$list"
flush
[ -n "$summary" ] || die "no component is listed for $platform $format"

case $platform in linux) platform_name="Linux" ;; windows) platform_name="Windows x64" ;; *) die "unknown platform $platform" ;; esac
case $format in vst3) format_name="VST3" ;; clap) format_name="CLAP" ;; *) die "unknown format $format" ;; esac

tmp="$output.tmp"
{
  printf '%s %s by %s\n' "$product" "$version" "$maker"
  printf 'Third-party notices of the %s module for %s (%s)\n\n' "$format_name" "$platform_name" "$module"
  printf '%s is proprietary software. This module holds the third-party code listed below,\n' "$product"
  printf 'whose licences ask that the notices that follow go with every copy of it.\n\n'
  printf 'The editor draws with the Barlow Medium, Barlow Condensed Medium and Barlow Condensed\n'
  printf 'SemiBold typefaces, licensed under the SIL Open Font License 1.1, whose text is in\n'
  printf '%s beside this file.\n\n' "$ofl"
  printf 'Components:\n%s' "$summary"
  printf '%s' "$sections"
} >"$tmp"
mv -f "$tmp" "$output"
