#!/usr/bin/env bash
# Installs the build into a DESTDIR and checks that every file lands where a
# distribution expects it, and that the desktop file and man page are accepted.
set -euo pipefail
build=$1
dest=$(mktemp -d)
# cmake --install writes its manifest (and the list of folders it made) into
# the build, which may be root's after the user's own install: the tests
# install with a copy of the build's install script that writes them here
lists=$(mktemp -d)
trap 'rm -rf "$dest" "$lists"' EXIT
sed -e "s|\"$build/\${CMAKE_INSTALL_MANIFEST}\"|\"$lists/install_manifest.txt\"|" \
    -e "s|\"$build/install_folders.txt\"|\"$lists/install_folders.txt\"|" \
    "$build/cmake_install.cmake" > "$lists/install.cmake"
if grep -q "\"$build/\(\${CMAKE_INSTALL_MANIFEST}\|install_folders\)" "$lists/install.cmake" ||
   [[ $(grep -c "\"$lists/install_" "$lists/install.cmake") -ne 2 ]]; then
  echo "the install script names its lists in an unknown way"; exit 1
fi
install_into() { # DESTDIR, prefix
  DESTDIR="$1" cmake -DCMAKE_INSTALL_PREFIX="$2" -P "$lists/install.cmake" >/dev/null
}
install_into "$dest" /usr
for f in usr/bin/ikonel \
         usr/share/applications/ikonel.desktop \
         usr/share/icons/hicolor/scalable/apps/ikonel.svg \
         usr/share/icons/hicolor/48x48/apps/ikonel.png \
         usr/share/man/man1/ikonel.1; do
  [[ -f "$dest/$f" ]] || { echo "missing: /$f"; exit 1; }
done
[[ -x "$dest/usr/bin/ikonel" ]] || { echo "ikonel is not executable"; exit 1; }
desktop-file-validate "$dest/usr/share/applications/ikonel.desktop"
page=$(MANWIDTH=80 man -l "$dest/usr/share/man/man1/ikonel.1" 2>&1)
grep -q "Method Two" <<<"$page" || { echo "man page does not render:"; echo "$page"; exit 1; }
# what a distribution's package checker asks of a man page
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
           man --warnings -E UTF-8 -l -Tutf8 -Z "$dest/usr/share/man/man1/ikonel.1" 2>&1 >/dev/null)
[[ -z "$warnings" ]] || { echo "man page warnings:"; echo "$warnings"; exit 1; }
# one version: the program's and the man page's come from the build
version=$(env -u DISPLAY "$dest/usr/bin/ikonel" --version | head -n 1)
grep -q "$version" <<<"$page" || { echo "the man page is not of $version"; exit 1; }
# the README's uninstall, after an install that is not staged, leaves the
# prefix as it was
prefix=$dest/prefix
mkdir -p "$prefix/share/man"
before=$(cd "$prefix" && find . | sort)
install_into "" "$prefix"
[[ -x "$prefix/bin/ikonel" ]] || { echo "the install into $prefix is missing"; exit 1; }
xargs rm < "$lists/install_manifest.txt"
xargs -r rmdir < "$lists/install_folders.txt"
after=$(cd "$prefix" && find . | sort)
[[ "$before" == "$after" ]] || { echo "the uninstall left:"; diff <(echo "$before") <(echo "$after"); exit 1; }
echo "install layout ok"
