#!/usr/bin/env bash
# Installs the Debian packages that this machine lacks from the lists named
# (run, test: tools/packages-<name>.txt); run when none is named.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
(($#)) || set -- run
missing=()
for list in "$@"; do
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == installed ]] || missing+=("$pkg")
  done < "$here/packages-$list.txt"
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq < /dev/null
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" < /dev/null
fi
