#!/usr/bin/env bash
# The whole test suite as a Debian package build runs it: with the flags that
# dpkg-buildflags gives (file prefix maps, hardening, -O2), from a copy of the
# source in a folder of its own, built in obj-<triplet> inside it, and as an
# ordinary user (started as root, it makes a throwaway one for the run).  The
# build must be free of warnings, the program must export nothing, and no
# binary may hold the source folder's path.  Extra arguments go to ctest.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
"$here/setup.sh" run test

work=$(mktemp -d /tmp/ikonel-package.XXXXXX)
chmod 755 "$work"
src=$work/ikonel
user=
cleanup() {
  if [[ -n "$user" ]]; then
    # what the run left running as the throwaway user keeps userdel from removing it
    for pid in $(ps -u "$user" -o pid= 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    userdel "$user" 2>/dev/null || userdel --force "$user" 2>/dev/null || echo "userdel $user failed" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# the files of the checkout as they are now, without its builds
mkdir "$src"
git -C "$top" ls-files -z --cached --others --exclude-standard |
  (cd "$top" && tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$src"

run=(env)
if [[ $(id -u) -eq 0 ]]; then
  user=ikonel-build-$$
  useradd --no-create-home --home-dir "$work/home" --shell /bin/bash "$user"
  mkdir "$work/home"
  chown -R "$user:" "$work/home" "$src"
  run=(runuser -u "$user" -- env)
fi

build=$src/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)
# CMake takes no CPPFLAGS: debhelper adds them to the compilers' flags too
cppflags=$(cd "$src" && dpkg-buildflags --get CPPFLAGS)
cflags=$(cd "$src" && dpkg-buildflags --get CFLAGS)
cxxflags=$(cd "$src" && dpkg-buildflags --get CXXFLAGS)
ldflags=$(cd "$src" && dpkg-buildflags --get LDFLAGS)
echo "Package flags: CXXFLAGS=$cxxflags $cppflags LDFLAGS=$ldflags"

log=$work/build.log
status=0
"${run[@]}" -i HOME="$work/home" PATH="$PATH" LANG=C.UTF-8 \
  CFLAGS="$cflags $cppflags" CXXFLAGS="$cxxflags $cppflags" LDFLAGS="$ldflags" \
  bash -c 'cd "$1" && cmake -S . -B "$2" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
             -DIKONEL_TESTS=ON -DIKONEL_BENCH=ON >/dev/null &&
           cmake --build "$2" -j "$(nproc)"' _ "$src" "$build" > "$log" 2>&1 || status=$?
if ((status)); then
  tail -n 60 "$log"
  echo "The package build failed"
  exit "$status"
fi
if grep -E 'warning:' "$log"; then
  echo "The package build is not free of warnings"
  exit 1
fi
# what the program's dynamic symbols hold beside the libraries' own, which it
# takes over (copied data) or may stand in for
defined() { nm -D --defined-only "$@" 2>/dev/null | awk '{print $3}' | sed 's/@.*//' | sort -u; }
exported=$(comm -23 <(defined "$build/ikonel") \
                    <(defined $(ldd "$build/ikonel" | awk '/=> \// {print $3}')) |
           grep -vxE '__bss_start|_edata|_end|_IO_stdin_used' || true)
if [[ -n "$exported" ]]; then
  echo "The program exports:" $exported
  exit 1
fi
holding=$(find "$build" -type f -perm -u+x -exec grep -lF "$src/" {} + 2>/dev/null |
          while read -r f; do [[ $(head -c 4 "$f" | tail -c 3) != ELF ]] || echo "$f"; done || true)
if [[ -n "$holding" ]]; then
  echo "These binaries hold the source folder's path: $holding"
  exit 1
fi

"${run[@]}" -i HOME="$work/home" PATH="$PATH" LANG=C.UTF-8 \
  bash -c 'cd "$1" && exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
             ctest --output-on-failure --repeat until-pass:2 -j "$(nproc)" "${@:2}" < /dev/null' _ "$build" "$@"
