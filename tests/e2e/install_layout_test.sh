#!/usr/bin/env bash
# cmake --install into a DESTDIR: the programs, the desktop entries, the icons, no seeding;
# and each package's component alone: the files of its audience only.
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
         share/icons/hicolor/128x128/apps/tavrin-searcher.png \
         share/icons/hicolor/256x256/apps/tavrin-searcher.png \
         share/icons/hicolor/128x128/apps/tavrin-player.png \
         share/doc/tavrin-desktop/copyright share/doc/tavrin-desktop/changelog.gz \
         share/doc/tavrin-desktop/README.md share/doc/tavrinctl/copyright \
         share/doc/tavrin-hostsim/copyright share/doc/tavrin-tools/copyright \
         share/man/man1/TavrinSearcher.1.gz \
         share/man/man1/TavrinPlayer.1.gz \
         bin/TavrinPatrol share/applications/tavrin-patrol.desktop share/man/man1/TavrinPatrol.1.gz \
         bin/tavrinctl share/man/man1/tavrinctl.1.gz lib/systemd/system/tavrinctl.service \
         etc/default/tavrinctl share/tavrin/prometheus/tavrin-alerts.yml; do
  [ -e "$root/$f" ] || { echo "FAIL: $f not installed"; status=1; }
done
for f in bin/TavrinSearcher bin/TavrinPlayer bin/TavrinPatrol bin/tavrinctl; do
  [ -x "$root/$f" ] || { echo "FAIL: $f not executable"; status=1; }
done
for d in "$root"/share/icons/hicolor/*x*; do
  size=${d##*/}
  for png in "$d"/apps/*.png; do
    [ "$(identify -format '%wx%h' "$png")" = "$size" ] || { echo "FAIL: $png is not $size"; status=1; }
  done
done
# Each program has its own icon in every size the hicolor theme lists, and its entry names it.
for name in tavrin-searcher tavrin-player tavrin-patrol; do
  for size in 16 24 32 48 64 128 256; do
    [ -e "$root/share/icons/hicolor/${size}x$size/apps/$name.png" ] ||
      { echo "FAIL: no $name icon of $size px"; status=1; }
  done
  grep -qx "Icon=$name" "$root/share/applications/$name.desktop" ||
    { echo "FAIL: $name.desktop has not its icon"; status=1; }
done
# The manual pages' footers name the package they come with and its version, and every file
# a page names is installed.
declare -A page_package=([TavrinSearcher]=tavrin-desktop [TavrinPlayer]=tavrin-desktop
  [TavrinPatrol]=tavrin-desktop [tavrin-registry-seed]=tavrin-desktop
  [tavrin-hostsim]=tavrin-hostsim [tavrinctl]=tavrinctl)
version=$(sed -n 's/^project(Tavrin VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
for page in "${!page_package[@]}"; do
  man=$root/share/man/man1/$page.1.gz
  zcat "$man" | head -n1 | grep -qF "\"${page_package[$page]} $version\" \"Tavrin tools\"" ||
    { echo "FAIL: $page.1's footer: $(zcat "$man" | head -n1)"; status=1; }
  for named in $(zcat "$man" | grep -o '/usr/share/doc/[^ ]*' | sed 's/\\-/-/g; s/[.,]$//'); do
    [ -e "$root/share/doc/${named#/usr/share/doc/}" ] ||
      { echo "FAIL: $page.1 names $named, which is not installed"; status=1; }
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
# not enabled by the install; its settings and logins are the prefix's own (PREFIX/etc, /etc
# for /usr).
unit_paths() {  # unit, prefix, settings directory
  local want
  for want in "ExecStart=$2/bin/tavrinctl serve \$TAVRINCTL_SERVE_ARGS" DynamicUser=yes \
              "EnvironmentFile=-$3/default/tavrinctl" "LoadCredential=logins:$3/tavrinctl/credentials"; do
    grep -qxF "$want" "$1" || { echo "FAIL: ${1#"$dest"} lacks $want"; status=1; }
  done
}
unit_paths "$root/lib/systemd/system/tavrinctl.service" /usr/local /usr/local/etc
[ -z "$(find "$dest" -path '*wants*' -name tavrinctl.service)" ] || { echo "FAIL: unit enabled"; status=1; }
# With DESTDIR nothing is seeded: the store stays as it was and the log says what to run.
grep -q 'Registry store not seeded here' <<<"$out" || { echo "FAIL: seeding not skipped"; status=1; }
[ ! -e "$dest/etc" ] || { echo "FAIL: something was written under etc"; status=1; }
gzip -t "$root/share/doc/tavrin-desktop/changelog.gz" || { echo "FAIL: changelog.gz is no gzip file"; status=1; }
# The desktop entries as desktop-file-validate sees them: no error, warning or hint.
for f in "$root"/share/applications/*.desktop; do
  if ! out=$(desktop-file-validate "$f" 2>&1) || [ -n "$out" ]; then
    echo "FAIL: ${f##*/}: $out"
    status=1
  fi
done

# Each package's component alone (what CPack puts in each package): a file of another
# audience there is a dependency the package must not bring.
component() {  # component, then: + path (must be there) or - pattern (must not)
  local c=$1 d
  shift
  d=$dest/component-$c
  DESTDIR="$d" cmake --install "$build" --prefix /usr --component "$c" >/dev/null
  while [ $# -gt 0 ]; do
    case "$1" in
      +) [ -e "$d/usr/$2" ] || { echo "FAIL: component $c lacks $2"; status=1; } ;;
      -) [ -z "$(find "$d" -path "$2")" ] || { echo "FAIL: component $c has $2"; status=1; } ;;
    esac
    shift 2
  done
}
component desktop + bin/TavrinSearcher + bin/TavrinPlayer + bin/TavrinPatrol + bin/tavrin-registry-seed \
  + lib/tavrin/vlc/libtavrin_rtsp_plugin.so + share/applications/tavrin-searcher.desktop \
  + share/doc/tavrin-desktop/copyright - '*hostsim*' - '*tavrinctl*'
component ctl + bin/tavrinctl + lib/systemd/system/tavrinctl.service \
  + share/doc/tavrinctl/copyright - '*/bin/Tavrin*' - '*hostsim*' - '*/share/icons*'
component hostsim + bin/tavrin-hostsim + share/man/man1/tavrin-hostsim.1.gz \
  + share/doc/tavrin-hostsim/copyright - '*/bin/Tavrin*' - '*tavrinctl*'
component tools + share/doc/tavrin-tools/copyright - '*/bin/*'
# The package's files (prefix /usr): the unit runs /usr/bin/tavrinctl and reads
# /etc/default/tavrinctl, which comes with it; no path of another prefix is in its settings.
ctl=$dest/component-ctl
unit_paths "$ctl/usr/lib/systemd/system/tavrinctl.service" /usr /etc
[ -f "$ctl/etc/default/tavrinctl" ] || { echo "FAIL: component ctl lacks /etc/default/tavrinctl"; status=1; }
other=$(grep -rslIF /usr/local "$ctl/usr/lib" "$ctl/etc" "$ctl/usr/share/tavrin" || true)
[ -z "$other" ] || { echo "FAIL: /usr/local named in ${other//"$ctl"/}"; status=1; }
# systemd's own check of the unit, in a root of the component with the machine's targets (on
# which the unit's ordering depends): the command it starts is there and executable.
mkdir -p "$dest/verify"
cp -a "$ctl/." "$dest/verify/"
cp -n /usr/lib/systemd/system/*.target "$dest/verify/usr/lib/systemd/system/"
if ! out=$(systemd-analyze verify --man=no --root="$dest/verify" /usr/lib/systemd/system/tavrinctl.service 2>&1) ||
   [ -n "$out" ]; then
  echo "FAIL: systemd-analyze verify tavrinctl.service: $out"
  status=1
fi
[ -z "$(find "$dest/component-tools" -type f -not -path '*/share/doc/*')" ] ||
  { echo "FAIL: the transitional package holds more than its documentation"; status=1; }
[ $status = 0 ] && echo "PASS: $(find "$root" -type f | wc -l) files under the prefix, the packages' components apart"
exit $status
