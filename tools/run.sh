#!/usr/bin/env bash
# Sets up a fresh machine, builds ikonel and starts it on the user's display.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/setup.sh"
"$here/build.sh"
exec "$here/../build/ikonel" "$@"
