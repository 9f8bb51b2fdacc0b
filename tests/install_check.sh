#!/usr/bin/env bash
# Installs the build into a DESTDIR and checks that every file lands where a
# distribution expects it, and that the desktop file and man page are accepted.
set -euo pipefail
build=$1
dest=$(mktemp -d)
# cmake --install rewrites the build's install manifest, which the user's
# uninstall reads: the one from the user's own install is put back
manifest=$build/install_manifest.txt
kept=$(mktemp -d)
if [[ -e "$manifest" ]]; then cp -p "$manifest" "$kept/"; fi
restore() {
  if [[ -e "$kept/install_manifest.txt" ]]; then
    cp -p "$kept/install_manifest.txt" "$manifest"
  else
    rm -f "$manifest"
  fi
  rm -rf "$dest" "$kept"
}
trap restore EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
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
echo "install layout ok"
