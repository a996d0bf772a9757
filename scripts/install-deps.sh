#!/usr/bin/env bash
# Installs what the build and the tests need and is not on the machine yet.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"

mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed '/^\s*$/d')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm: the machine's own Node.js ships it; Debian's packages only where there is none.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The editor's fonts come from the npm registry, pinned by the lockfile.
if [ -f "$root/resources/package-lock.json" ]; then
  if [ ! -d "$root/resources/node_modules" ] || [ "$root/resources/package-lock.json" -nt "$root/resources/node_modules" ]; then
    npm ci --prefix "$root/resources" --no-audit --no-fund --loglevel=error
    touch "$root/resources/node_modules"
  fi
fi
