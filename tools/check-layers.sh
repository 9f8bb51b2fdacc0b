#!/usr/bin/env bash
# Checks how the folders of src/ include one another: the engine (reading,
# planning, rendering, writing) includes nothing of the window or of the
# command line, the command line nothing of the window, and no folder reaches
# itself again through the others.  --graph prints the folder graph.
# Usage: tools/check-layers.sh [--graph] [source folder, default src]
set -euo pipefail
graph=false
if [ "${1:-}" = --graph ]; then
  graph=true
  shift
fi
src=${1:-$(cd "$(dirname "$0")/.." && pwd)/src}

engine=" util work io theme colour recipe save "
command_line=" cli "

# "from to" for every include of another folder's header; files at the top
# of src/ (the entry and the main window) are ".".
edges=$(cd "$src" && grep -rE '^#include "[a-z_]+/' --include='*.h' --include='*.cpp' . |
  sed -E 's#^\./(([a-z_]+)/)?[^:]*:\#include "([a-z_]+)/.*#\2 \3#; s#^ #. #' |
  awk '$1 != $2' | sort -u)

if $graph; then
  printf '%s\n' "$edges" | awk '{ to[$1] = to[$1] " " $2 } END { for (f in to) print f " ->" to[f] }' |
    sort
fi

status=0
while read -r from to; do
  [ -n "$from" ] || continue
  if [[ $engine == *" $from "* && $engine != *" $to "* ]]; then
    echo "src/$from is engine and includes src/$to:" >&2
    status=1
  elif [[ $command_line == *" $from "* && $engine != *" $to "* ]]; then
    echo "src/$from is the command line and includes src/$to:" >&2
    status=1
  else
    continue
  fi
  (cd "$src" && grep -rlE "^#include \"$to/" "$from" | sed 's#^#  src/#') >&2
done <<<"$edges"

if ! printf '%s\n' "$edges" | tsort >/dev/null 2>"${TMPDIR:-/tmp}/check-layers.$$"; then
  echo "the folders include one another in a circle:" >&2
  awk '/input contains a loop/ { if (loop) print loop; loop = " " ; next }
       { sub(/^tsort: /, ""); loop = loop " " $0 } END { if (loop) print loop }' \
    "${TMPDIR:-/tmp}/check-layers.$$" >&2
  status=1
fi
rm -f "${TMPDIR:-/tmp}/check-layers.$$"
exit $status
