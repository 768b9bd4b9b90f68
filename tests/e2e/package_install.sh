#!/usr/bin/env bash
# The Debian packages from a build, as an operator gets them: made by CPack, checked by lintian
# (no error, no warning), installed with dpkg -i (apt-get -f for what they depend on), the
# typical path run from the installed programs, then purged, after which nothing of them may be
# left. Installs into this system, so it is a CI stage and no CTest; needs root. What each
# package needs on a machine without the build's packages: tests/e2e/clean_root_test.sh.
#   package_install.sh BUILD_DIR ARTIFACTS_DIR
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "skipped: installing a package needs root"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
artifacts=$(cd "$2" && pwd)  # absolute: cpack runs in the build directory
export DEBIAN_FRONTEND=noninteractive

packages=(tavrin-desktop tavrinctl tavrinctl-picture tavrin-hostsim tavrin-tools)
debs_dir=$artifacts/debs
rm -rf "$debs_dir"
(cd "$build" && cpack -G DEB -B "$debs_dir" >"$artifacts/cpack.log" 2>&1) || { cat "$artifacts/cpack.log"; exit 1; }
debs=()
for p in "${packages[@]}"; do
  f=$(find "$debs_dir" -maxdepth 1 -name "${p}_*.deb")
  [ -n "$f" ] || { echo "FAIL: no package $p was made"; exit 1; }
  echo "made ${f##*/}: $(dpkg-deb -f "$f" Depends)"
  debs+=("$f")
done
lintian --fail-on error,warning "${debs[@]}" | tee "$artifacts/lintian.txt"
# The service's settings are a conffile: an upgrade keeps the administrator's.
ctl_deb=$(find "$debs_dir" -maxdepth 1 -name 'tavrinctl_*.deb')
conffiles=$(dpkg-deb -I "$ctl_deb" conffiles 2>&1 || true)
[ "$conffiles" = /etc/default/tavrinctl ] || { echo "FAIL: tavrinctl's conffiles: $conffiles"; exit 1; }

for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed; then
    echo "FAIL: $p is installed already; this check installs and purges its own"
    exit 1
  fi
done
etc_before=no
[ -e /etc/tavrin ] && etc_before=yes
mapfile -t files < <(for f in "${debs[@]}"; do
  dpkg-deb -c "$f" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}'; done)

installed=0
purge() {
  [ $installed = 1 ] || return 0
  installed=0
  dpkg --purge "${packages[@]}" >"$artifacts/purge.log" 2>&1 || { cat "$artifacts/purge.log"; return 1; }
}
trap 'purge || true' EXIT

installed=1
if ! dpkg -i "${debs[@]}" >"$artifacts/install.log" 2>&1; then
  apt-get -f install -y >>"$artifacts/install.log" 2>&1 || { cat "$artifacts/install.log"; exit 1; }
fi
status=0
fail() { echo "FAIL: $*"; status=1; }
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" | grep -q 'install ok installed' || fail "$p not installed"
done
for f in "${files[@]}"; do [ -e "$f" ] || fail "$f not installed"; done
reg=/etc/tavrin/registry
for f in "$reg/HKEY_LOCAL_MACHINE/SoftWare/Clients/Media/VLC/InstallInfo/ReinstallCommand.value" \
         "$reg/HKEY_LOCAL_MACHINE/SoftWare/VideoLAN/VLC/InstallDir.value" \
         "$reg/DEFAULT_USER/Software/Microsoft/Internet Explorer/New Windows"; do
  [ -e "$f" ] || fail "the installation did not seed $f"
done
# The installed unit as systemd sees it: its command is there (the package's), its settings
# file is the package's conffile.
if ! out=$(systemd-analyze verify --man=no /usr/lib/systemd/system/tavrinctl.service 2>&1) ||
   [ -n "$out" ]; then
  fail "systemd-analyze verify tavrinctl.service: $out"
fi
grep -qx 'EnvironmentFile=-/etc/default/tavrinctl' /usr/lib/systemd/system/tavrinctl.service ||
  fail "the unit does not read /etc/default/tavrinctl"
dpkg-query -W -f='${Conffiles}\n' tavrinctl | grep -q '^ /etc/default/tavrinctl [0-9a-f]' ||
  fail "/etc/default/tavrinctl is no conffile of the installed tavrinctl"
[ $status = 0 ] || exit 1

# The typical path from /usr/bin; the end-to-end runs get one more try on a loaded machine.
run=1
until "$here/typical_path_test.sh" "$build" "$artifacts/package-e2e" --prefix /usr; do
  [ $run -lt 2 ] || { echo "FAIL: the typical path from the installed programs"; exit 1; }
  run=$((run + 1))
  echo "== typical path again"
done

purge
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'installed' && fail "$p still installed"
done
for f in "${files[@]}"; do [ ! -e "$f" ] || fail "$f left after purge"; done
if [ $etc_before = no ] && [ -e /etc/tavrin ]; then
  fail "/etc/tavrin left after purge: $(find /etc/tavrin | head -5 | tr '\n' ' ')"
fi
[ $status = 0 ] && echo "PASS: ${#packages[@]} packages, ${#files[@]} files installed, the typical path ran from /usr/bin, all purged"
exit $status
