#!/usr/bin/env bash
# cmake --install into a DESTDIR: the programs, the desktop entries, the icons, no seeding.
#   install_layout_test.sh BUILD_DIR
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
         share/icons/hicolor/32x32/apps/tavrin-player.png \
         lib/firewalld/services/tavrin-hosts.xml \
         share/doc/tavrin-tools/copyright share/doc/tavrin-tools/changelog.gz \
         share/doc/tavrin-tools/README.md share/man/man1/TavrinSearcher.1.gz \
         share/man/man1/TavrinPlayer.1.gz \
         bin/tavrinctl share/man/man1/tavrinctl.1.gz lib/systemd/system/tavrinctl.service \
         share/tavrin/tavrinctl.default share/tavrin/prometheus/tavrin-alerts.yml; do
  [ -e "$root/$f" ] || { echo "FAIL: $f not installed"; status=1; }
done
for f in bin/TavrinSearcher bin/TavrinPlayer bin/tavrinctl; do
  [ -x "$root/$f" ] || { echo "FAIL: $f not executable"; status=1; }
done
for d in "$root"/share/icons/hicolor/*x*; do
  size=${d##*/}
  for png in "$d"/apps/*.png; do
    [ "$(identify -format '%wx%h' "$png")" = "$size" ] || { echo "FAIL: $png is not $size"; status=1; }
  done
done
grep -qx 'Exec=TavrinSearcher --data-dir' "$root/share/applications/tavrin-searcher.desktop" ||
  { echo "FAIL: searcher entry does not start TavrinSearcher in its data directory"; status=1; }
grep -qx 'Icon=tavrin-searcher' "$root/share/applications/tavrin-searcher.desktop" ||
  { echo "FAIL: searcher entry has not its icon"; status=1; }
# The firewalld service lets in UDP from the hosts' port.
python3 - "$root/lib/firewalld/services/tavrin-hosts.xml" <<'PY' || { echo "FAIL: firewalld service"; status=1; }
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
ports = [(p.get("protocol"), p.get("port")) for p in root.findall("source-port")]
assert root.tag == "service" and root.findtext("short") and ports == [("udp", "8992")], ports
PY
# The exporter's unit starts the installed program as a dynamic (unprivileged) user and is
# not enabled by the install.
unit=$root/lib/systemd/system/tavrinctl.service
if ! grep -qxF "ExecStart=/usr/local/bin/tavrinctl serve \$TAVRINCTL_SERVE_ARGS" "$unit" ||
   ! grep -qx 'DynamicUser=yes' "$unit"; then
  echo "FAIL: tavrinctl.service"
  status=1
fi
[ -z "$(find "$dest" -path '*wants*' -name tavrinctl.service)" ] || { echo "FAIL: unit enabled"; status=1; }
# With DESTDIR nothing is seeded: the store stays as it was and the log says what to run.
grep -q 'Registry store not seeded here' <<<"$out" || { echo "FAIL: seeding not skipped"; status=1; }
[ ! -e "$dest/etc" ] || { echo "FAIL: something was written under etc"; status=1; }
gzip -t "$root/share/doc/tavrin-tools/changelog.gz" || { echo "FAIL: changelog.gz is no gzip file"; status=1; }
[ $status = 0 ] && echo "PASS: $(find "$root" -type f | wc -l) files under the prefix"
exit $status
