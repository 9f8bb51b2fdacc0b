#!/usr/bin/env bash
# Sets up a fresh machine, builds ikonel and runs the whole test suite under a
# virtual X server of its own.  Extra arguments go to ctest (-R name, ...).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${IKONEL_BUILD_DIR:-$here/../build}
"$here/setup.sh" run test
"$here/build.sh" "$build" -DIKONEL_TESTS=ON -DIKONEL_BENCH=ON ${IKONEL_CMAKE_ARGS:-}
cd "$build"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --output-on-failure -j "$(nproc)" "$@" < /dev/null
