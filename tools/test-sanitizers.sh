#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
# Leaks are left to the Valgrind run (tools/test-valgrind.sh): the toolkit's own
# one-time allocations would drown the leak report here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export IKONEL_BUILD_DIR=${IKONEL_BUILD_DIR:-$here/../build-sanitize}
export IKONEL_CMAKE_ARGS="-DIKONEL_SANITIZE=ON -DIKONEL_BENCH=OFF"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
exec "$here/test.sh" "$@"
