#!/usr/bin/env bash
# The engine's wide control block holds AVX2 code of its own, and no code that every processor
# runs holds any. The block is copied for AVX2 by a function attribute, which the compiler honours
# only where it can build the engine's functions into that copy; where it cannot, the copy is a
# jump to the baseline block and the wider path gives nothing. AVX2 code elsewhere would run on
# processors without it. The true-peak sums' own unit is built for AVX2 as a whole: its functions
# are the only others allowed to hold such instructions.
#
# Usage: check-wide-path.sh DSP-BUILD-DIR MODULE...
#   DSP-BUILD-DIR is the engine library's build folder, where the object of the true-peak sums'
#   AVX2 unit lies; each MODULE is a built module file.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: check-wide-path.sh DSP-BUILD-DIR MODULE..." >&2; exit 2; }
dsp_build=$1
shift

object="$(find "$dsp_build" -name 'TruePeakDetectorAvx2.cpp.o' -print -quit)"
[ -n "$object" ] || { echo "check-wide-path: no object of the AVX2 true-peak unit under $dsp_build" >&2; exit 1; }
allowed="$(nm --defined-only "$object" | awk '$2 ~ /^[TtWw]$/ { print $3 }')"
[ -n "$allowed" ] || { echo "check-wide-path: the AVX2 true-peak unit defines no function" >&2; exit 1; }

# The wide block: LimiterEngine::runControlBlockWide, in every module.
wide='_ZN13LimiterEngine19runControlBlockWide'
# Below this many instructions on the wide registers the copy holds no real work.
least_wide=200

failures=0
for module in "$@"; do
  report="$(objdump -d --no-show-raw-insn "$module" | ALLOWED="$allowed" WIDE="$wide" LEAST="$least_wide" awk '
    BEGIN {
      n = split(ENVIRON["ALLOWED"], names, "\n")
      for (i = 1; i <= n; ++i) ok[names[i]] = 1
    }
    # A function starts with "<address> <symbol>:"; an alias may carry a suffix after a dot.
    /^[0-9a-f]+ <.*>:$/ {
      fn = $2
      sub(/^</, "", fn)
      sub(/>:$/, "", fn)
      base = fn
      sub(/\..*$/, "", base)
      next
    }
    # Every VEX-encoded instruction (AVX, AVX2, FMA) has a mnemonic starting with v; the wide
    # block must use the 256-bit registers, which only AVX introduced.
    /^ +[0-9a-f]+:\t/ {
      split($0, parts, "\t")
      mnemonic = parts[2]
      sub(/ .*$/, "", mnemonic)
      if (index(base, ENVIRON["WIDE"]) == 1) {
        wideSeen = 1
        if (index(parts[2], "%ymm") > 0) ++wideYmm
        next
      }
      if (mnemonic ~ /^v/ && mnemonic != "verr" && mnemonic != "verw" && !(base in ok) && !(base in bad)) {
        bad[base] = parts[2]
      }
    }
    END {
      if (!wideSeen) print "no wide control block (" ENVIRON["WIDE"] ") in the module"
      else if (wideYmm < ENVIRON["LEAST"] + 0)
        print "the wide control block holds " wideYmm + 0 " instructions on 256-bit registers (at least " ENVIRON["LEAST"] " expected): it is not built for AVX2"
      for (f in bad) print "AVX instructions outside the wide path, in " f ": " bad[f]
    }')"
  if [ -n "$report" ]; then
    while IFS= read -r line; do echo "check-wide-path: $module: $line" >&2; done <<<"$report"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "check-wide-path: $# modules: the wide control block is AVX2, nothing else outside the true-peak unit is"
[ "$failures" -eq 0 ]
