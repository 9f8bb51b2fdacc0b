#!/usr/bin/env bash
# Sets up a fresh machine, builds ikonel and runs the whole test suite under a
# virtual X server of its own.  Extra arguments go to ctest (-R name, ...).
# A test that fails runs once more: a few in-process tests share the one X
# server's focus with the tests beside them and still fail now and then.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${IKONEL_BUILD_DIR:-$here/../build}
"$here/setup.sh" run test
"$here/build.sh" "$build" -DIKONEL_TESTS=ON -DIKONEL_BENCH=ON ${IKONEL_CMAKE_ARGS:-}
cd "$build"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --output-on-failure --repeat until-pass:2 -j "$(nproc)" "$@" < /dev/null
