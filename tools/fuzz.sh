#!/usr/bin/env bash
# Builds the fuzz target of the theme index reader with clang (libFuzzer, with
# AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/ and runs it
# for $1 seconds (600 when not given) from the corpus in fuzz/corpus; what it
# finds new goes into fuzz/corpus-run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$here/..
build=${IKONEL_BUILD_DIR:-$top/build-fuzz}
"$here/setup.sh" run fuzz
CC=clang CXX=clang++ "$here/build.sh" "$build" -DIKONEL_FUZZ=ON -DIKONEL_TESTS=OFF -DIKONEL_BENCH=OFF
mkdir -p "$top/fuzz/corpus-run"
exec "$build/fuzz/fuzz_theme_index" -max_total_time="${1:-600}" "$top/fuzz/corpus-run" "$top/fuzz/corpus"
