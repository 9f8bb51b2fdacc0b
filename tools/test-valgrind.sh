#!/usr/bin/env bash
# Runs the in-process test binaries under Valgrind's memcheck: any invalid read
# or write, and any leak that is not the toolkit's own (tests/valgrind.supp), fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$here/..
build=${IKONEL_BUILD_DIR:-$top/build}
"$here/setup.sh" run test valgrind
"$here/build.sh" "$build" -DIKONEL_TESTS=ON
export G_SLICE=always-malloc G_DEBUG=gc-friendly
# Opening every context of every installed theme decodes tens of thousands of
# pictures, hours under memcheck; the sanitizer run covers it.
skip='-*EveryContextOfEveryInstalledTheme*'
status=0
for test in "$build"/tests/test_*; do
  [[ -x "$test" && "$test" != *_x11 ]] || continue
  log=$build/valgrind-$(basename "$test").log
  if xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
      valgrind --quiet --error-exitcode=3 --leak-check=full --errors-for-leak-kinds=definite \
      --show-leak-kinds=definite --num-callers=40 --suppressions="$top/tests/valgrind.supp" \
      "$test" --gtest_brief=1 --gtest_filter="$skip" > "$log" 2>&1 < /dev/null; then
    echo "clean: $(basename "$test")"
  else
    echo "NOT CLEAN: $(basename "$test") (see $log)"
    status=1
  fi
done
exit $status
