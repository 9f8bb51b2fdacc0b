#!/usr/bin/env bash
# Sets up a fresh machine with what running needs, builds ikonel (the program
# alone) and starts it on the user's display.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/setup.sh" run
"$here/build.sh" "$here/../build" -DIKONEL_TESTS=OFF -DIKONEL_BENCH=OFF
exec "$here/../build/ikonel" "$@"
