#!/usr/bin/env bash
# cmake --install into a DESTDIR: the programs, the desktop entries, the icons, no seeding.
#   install_layout.sh BUILD_DIR
set -euo pipefail
build=$1
dest=$(mktemp -d /tmp/tavrin-install-XXXXXX)
trap 'rm -rf "$dest"' EXIT
out=$(DESTDIR="$dest" cmake --install "$build" --prefix /usr/local 2>&1)
root=$dest/usr/local
status=0
for f in bin/TavrinSearcher bin/TavrinPlayer bin/tavrin-hostsim bin/tavrin-registry-seed \
         share/applications/tavrin-searcher.desktop share/applications/tavrin-player.desktop \
         share/icons/hicolor/32x32/apps/tavrin-searcher.png \
         share/icons/hicolor/32x32/apps/tavrin-player.png; do
  [ -e "$root/$f" ] || { echo "FAIL: $f not installed"; status=1; }
done
for f in bin/TavrinSearcher bin/TavrinPlayer; do
  [ -x "$root/$f" ] || { echo "FAIL: $f not executable"; status=1; }
done
for d in "$root"/share/icons/hicolor/*x*; do
  size=${d##*/}
  for png in "$d"/apps/*.png; do
    [ "$(identify -format '%wx%h' "$png")" = "$size" ] || { echo "FAIL: $png is not $size"; status=1; }
  done
done
grep -qx 'Exec=TavrinSearcher' "$root/share/applications/tavrin-searcher.desktop" ||
  { echo "FAIL: searcher entry does not start TavrinSearcher"; status=1; }
grep -qx 'Icon=tavrin-searcher' "$root/share/applications/tavrin-searcher.desktop" ||
  { echo "FAIL: searcher entry has not its icon"; status=1; }
# With DESTDIR nothing is seeded: the store stays as it was and the log says what to run.
grep -q 'Registry store not seeded here' <<<"$out" || { echo "FAIL: seeding not skipped"; status=1; }
[ ! -e "$dest/etc" ] || { echo "FAIL: something was written under etc"; status=1; }
[ $status = 0 ] && echo "PASS: $(find "$root" -type f | wc -l) files under the prefix"
exit $status
