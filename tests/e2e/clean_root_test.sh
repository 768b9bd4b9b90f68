#!/usr/bin/env bash
# The packages as a new installation gets them: made by CPack from BUILD_DIR and installed
# with apt into a clean minimal Debian 12 root (scripts/cleanroot), each on its own first:
#   1. tavrinctl: no Qt, no X, no GStreamer comes with it; it runs, and its picture checks say
#      which package they need; purged, nothing is left. Then with tavrinctl-picture: its
#      checker runs from /usr/libexec/tavrin; both purged, nothing is left.
#   2. tavrin-desktop: no GStreamer RTSP server comes with it; the typical path runs from the
#      installed programs as an unprivileged user inside a LAN rig (the build's simulated
#      hosts): the searcher lists the hosts, 配置IE, the console's live picture changes between
#      two screenshots, its browser window shows a page, TavrinPatrol plays a host; fc-list
#      finds Chinese fonts; purged, nothing is left.
#   3. the upgrade from the single tavrin-tools 0.1.1.4 (remade from these packages' files with
#      its maintainer scripts): /etc/tavrin and the operator's stores stay, the programs now
#      belong to the split packages; the transitional tavrin-tools can be purged alone.
#   4. tavrin-hostsim: hosts run from the root answer the root's tavrinctl scan in a rig and
#      stream their test picture; everything purged, nothing is left.
#   5. with --service: tavrinctl as installed, under the root's own systemd as PID 1
#      (systemd-nspawn --boot in a LAN rig's workstation namespace): `systemctl start
#      tavrinctl` serves the rig's hosts, named in /etc/default/tavrinctl, with the logins
#      systemd hands it through LoadCredential=; purged, nothing is left.
# The install sizes with and without Recommends go to ARTIFACTS_DIR/sizes.txt. With
# --with-recommends every install takes the Recommends too. --debs DIR takes the packages
# made already from BUILD_DIR (cpack -G DEB -B DIR) instead of making them, and --no-sizes
# leaves the sizes, the same for every run, to another run. Needs root; a CI stage, no CTest.
#   clean_root_test.sh BUILD_DIR ARTIFACTS_DIR [--with-recommends] [--debs DIR] [--no-sizes]
#                      [--service]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "skipped: a clean root needs root"; exit 77; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
artifacts=$(cd "$2" && pwd)
recommends=--no-install-recommends
debs=
sizes=yes
service=no
for ((i = 3; i <= $#; ++i)); do
  case ${!i} in
    --with-recommends) recommends=--install-recommends ;;
    --debs) i=$((i + 1)); debs=$(cd "${!i:?--debs needs a directory}" && pwd) ;;
    --no-sizes) sizes=no ;;
    --service) service=yes ;;
    *) echo "clean_root_test.sh: unknown option ${!i}" >&2; exit 2 ;;
  esac
done

if [ -z "${TAVRIN_ROOT:-}" ]; then
  if [ -z "$debs" ]; then
    debs=$artifacts/debs
    rm -rf "$debs"
    (cd "$build" && cpack -G DEB -B "$debs" >"$artifacts/cpack.log" 2>&1) || { cat "$artifacts/cpack.log"; exit 1; }
    rm -rf "$debs/_CPack_Packages"
  fi
  # The same run in the root, with the paths made absolute.
  opts=(--debs "$debs")
  if [ $recommends = --install-recommends ]; then opts+=(--with-recommends); fi
  if [ $sizes = no ]; then opts+=(--no-sizes); fi
  if [ $service = yes ]; then opts+=(--service); fi
  exec "$repo/scripts/cleanroot" -- "$0" "$build" "$artifacts" "${opts[@]}"
fi

# --- in scripts/cleanroot: TAVRIN_ROOT is the root ----------------------------------------
root=$TAVRIN_ROOT
user=lecturer
status=0
fail() { echo "FAIL: $*"; status=1; }
step() { echo "== $*"; }
in_root() {
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
# apt in the root: one at a time with the other roots, which share its archive cache.
apt_root() { flock "$TAVRIN_ROOT_APT_LOCK" chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive apt-get "$@"; }
as_user() {
  chroot --userspec="$user:$user" "$root" env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 \
    HOME="/home/$user" "$@"
}

mkdir -p "$root/var/tmp/debs"
cp "$debs"/*.deb "$root/var/tmp/debs/"
deb() {  # package name -> its file, as the root sees it
  local f
  for f in "$root"/var/tmp/debs/"$1"_*.deb; do echo "${f#"$root"}"; done
}
apt_install() {  # log name, packages...
  local log=$artifacts/apt-$1.log
  shift
  apt_root install -y -q "$recommends" "$@" >"$log" 2>&1 || { tail -20 "$log"; return 1; }
  grep -E 'newly installed|additional disk space' "$log" || true
}
installed() { [ "$(in_root dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }
# Every path of PACKAGES' file lists; after their purge check_purged looks at them again.
owned_paths() { for p in "$@"; do in_root dpkg-query -L "$p"; done | sort -u >"$root/var/tmp/owned"; }
check_purged() {  # packages...
  local p path left=0
  for p in "$@"; do
    ! in_root dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q . ||
      fail "$p still known to dpkg: $(in_root dpkg-query -W -f='${Status}' "$p")"
  done
  while IFS= read -r path; do
    [ -e "$root$path" ] || continue
    in_root dpkg-query -S "$path" >/dev/null 2>&1 && continue  # another package's directory
    fail "$path left after purge"
    left=1
  done <"$root/var/tmp/owned"
  # What a maintainer script made, by its name; the users' own stores stay, as with every
  # package.
  while IFS= read -r path; do
    fail "${path#"$root"} left after purge"
    left=1
  done < <(find "$root" \( -path "$root/proc" -o -path "$root/sys" -o -path "$root/dev" -o \
             -path "$root/tmp" -o -path "$root/home" -o -path "$root/var/tmp" -o \
             -path "$root/var/cache/apt/archives" \) -prune -o -iname '*tavrin*' -print)
  [ $left = 0 ] && echo "ok   purge of $* left nothing"
  return 0
}

step "apt sources of the root: $(apt_root update -q 2>&1 | tail -1)"
in_root useradd -m -U -s /bin/sh "$user"
if [ $sizes = yes ]; then
  {
    echo "Installed size in a fresh debootstrap --variant=minbase bookworm root (apt's figure):"
    for p in tavrin-desktop tavrinctl tavrinctl-picture tavrin-hostsim; do
      for r in --no-install-recommends --install-recommends; do
        size=$(apt_root install --assume-no "$r" "$(deb "$p")" 2>/dev/null |
          sed -n 's/^After this operation, \(.*\) of additional disk space will be used\./\1/p' || true)
        printf '  %-17s %-25s %s\n' "$p" "$r" "${size:-?}"
      done
    done
  } | tee "$artifacts/sizes.txt"
fi

step "1. tavrinctl alone ($recommends)"
apt_install ctl "$(deb tavrinctl)" || exit 1
brought=$(in_root dpkg-query -W -f='${Package}\n' | grep -E '^(libqt6|libx11|libwayland|libgstreamer|libvlc)' || true)
if [ -z "$brought" ]; then
  echo "ok   no Qt, X11, Wayland, GStreamer or VLC library came with it"
else
  fail "tavrinctl brought $(echo "$brought" | tr '\n' ' ')"
fi
if in_root tavrinctl --version >"$artifacts/tavrinctl-version.txt" 2>&1; then
  echo "ok   tavrinctl runs: $(head -1 "$artifacts/tavrinctl-version.txt")"
else
  fail "tavrinctl --version: $(cat "$artifacts/tavrinctl-version.txt")"
fi
# Without tavrinctl-picture the picture checks say why there are none (loopback only: the
# root shares the machine's network).
rc=0
in_root tavrinctl picture 127.0.0.1 --inventory - --json >"$artifacts/picture-none.json" \
  2>"$artifacts/picture-none.err" || rc=$?
if [ $rc -eq 4 ] && grep -q 'install the package tavrinctl-picture' "$artifacts/picture-none.err" &&
   grep -q '"state": "not-checked"' "$artifacts/picture-none.json"; then
  echo "ok   without tavrinctl-picture: $(cat "$artifacts/picture-none.err")"
else
  fail "picture without its checker: exit $rc, $(cat "$artifacts/picture-none.err")"
fi
owned_paths tavrinctl
apt_root purge -y -q tavrinctl >"$artifacts/apt-ctl-purge.log" 2>&1 || fail "purge of tavrinctl"
check_purged tavrinctl

step "1b. tavrinctl with tavrinctl-picture ($recommends)"
apt_install ctl-picture "$(deb tavrinctl)" "$(deb tavrinctl-picture)" || exit 1
# Its checker starts (its libraries are there) and refuses an empty command line in its one
# error line.
rc=0
in_root /usr/libexec/tavrin/tavrin-picture >/dev/null 2>"$artifacts/picture-usage.txt" || rc=$?
if [ $rc -eq 2 ] && grep -qx 'tavrin-picture: no hosts' "$artifacts/picture-usage.txt"; then
  echo "ok   tavrin-picture runs from /usr/libexec/tavrin"
else
  fail "tavrin-picture: exit $rc, $(cat "$artifacts/picture-usage.txt")"
fi
rc=0
in_root tavrinctl picture 127.0.0.1 --inventory - --json >"$artifacts/picture.json" \
  2>"$artifacts/picture.err" || rc=$?
if [ $rc -le 1 ] && ! grep -q 'not-checked' "$artifacts/picture.json"; then
  echo "ok   tavrinctl picture ran the installed checker: $(grep '"state"' "$artifacts/picture.json" | tr -d ' ')"
else
  fail "tavrinctl picture with its checker: exit $rc, $(cat "$artifacts/picture.json" "$artifacts/picture.err")"
fi
owned_paths tavrinctl tavrinctl-picture
apt_root purge -y -q --autoremove tavrinctl tavrinctl-picture >"$artifacts/apt-ctl-picture-purge.log" 2>&1 ||
  fail "purge of tavrinctl and tavrinctl-picture"
check_purged tavrinctl tavrinctl-picture

step "2. tavrin-desktop alone ($recommends)"
apt_install desktop "$(deb tavrin-desktop)" || exit 1
if in_root dpkg-query -W -f='${Package}\n' | grep -qE '^libgstrtspserver'; then
  fail "the desktop package brought the GStreamer RTSP server"
else
  echo "ok   no GStreamer RTSP server came with it"
fi
zh=$(in_root fc-list :lang=zh family | sort -u | head -3 | tr '\n' ' ')
if [ -n "$zh" ]; then
  echo "ok   fc-list :lang=zh: $zh"
else
  fail "no font with Chinese glyphs (fc-list :lang=zh)"
fi
run=1
until "$repo/scripts/lanrig" --build "$build" --hosts 2 -- \
  python3 "$here/typical_path.py" "$build" "$artifacts/e2e" --root "$root" "$user"; do
  # The end-to-end run gets one more try on a loaded machine, as in the other stages.
  [ $run -lt 2 ] || { fail "the typical path from the clean root"; break; }
  run=$((run + 1))
  echo "== typical path again"
done
owned_paths tavrin-desktop
apt_root purge -y -q tavrin-desktop >"$artifacts/apt-desktop-purge.log" 2>&1 || fail "purge of tavrin-desktop"
check_purged tavrin-desktop

step "3. upgrade from the single tavrin-tools 0.1.1.4"
old=$root/var/tmp/old
mkdir -p "$old/DEBIAN" "$old/usr/share/doc/tavrin-tools"
depends=()
for p in tavrin-desktop tavrinctl tavrin-hostsim; do
  dpkg-deb -x "$root$(deb "$p")" "$old"
  cp -a "$old/usr/share/doc/$p/." "$old/usr/share/doc/tavrin-tools/"
  rm -rf "$old/usr/share/doc/$p"
  depends+=("$(dpkg-deb -f "$root$(deb "$p")" Depends)")
done
cp "$repo/packaging/deb/postinst" "$repo/packaging/deb/postrm" "$old/DEBIAN/"
cat >"$old/DEBIAN/control" <<EOF
Package: tavrin-tools
Version: 0.1.1.4
Architecture: amd64
Maintainer: Tavrin developers <developers@tavrin.invalid>
Depends: $(IFS=,; all="${depends[*]}"; echo "${all//,/, }")
Section: video
Priority: optional
Description: finder and console for lecture-recording hosts
 The single package of the Tavrin tools, as it was up to 0.1.1.4.
EOF
dpkg-deb --root-owner-group -Zxz -b "$old" "$root/var/tmp/tavrin-tools_0.1.1.4_amd64.deb" >/dev/null
rm -rf "$old"
apt_install old /var/tmp/tavrin-tools_0.1.1.4_amd64.deb || exit 1
# An operator's stores and a setting of the machine's administrator.
as_user tavrin-registry-seed --user-only
as_user sh -c 'mkdir -p ~/.local/share/tavrin && echo db >~/.local/share/tavrin/nothing.db &&
  umask 077 && echo 0123456789abcdef >~/.config/tavrin/credential-key'
echo "interfaces = eth0" >"$root/etc/tavrin/tavrin.conf"
kept() { (cd "$root" && find etc/tavrin "home/$user" -type f -print0 | sort -z | xargs -0 sha256sum); }
kept >"$artifacts/kept-before.txt"
grep -q 'etc/tavrin/registry/HKEY_LOCAL_MACHINE' "$artifacts/kept-before.txt" ||
  fail "the single package did not seed /etc/tavrin"
apt_install upgrade "$(deb tavrin-tools)" "$(deb tavrin-desktop)" "$(deb tavrinctl)" \
  "$(deb tavrin-hostsim)" || exit 1
kept >"$artifacts/kept-after.txt"
if diff "$artifacts/kept-before.txt" "$artifacts/kept-after.txt"; then
  echo "ok   /etc/tavrin and the operator's stores are as they were ($(wc -l <"$artifacts/kept-after.txt") files)"
else
  fail "the upgrade changed /etc/tavrin or the operator's stores"
fi
[ "$(in_root dpkg-query -W -f='${Version}' tavrin-tools)" = "$(dpkg-deb -f "$root$(deb tavrin-tools)" Version)" ] ||
  fail "tavrin-tools is not the transitional package now"
for f in /usr/bin/TavrinSearcher:tavrin-desktop /usr/bin/tavrinctl:tavrinctl \
         /usr/bin/tavrin-hostsim:tavrin-hostsim; do
  owner=$(in_root dpkg-query -S "${f%%:*}" 2>/dev/null | cut -d: -f1)
  [ "$owner" = "${f##*:}" ] || fail "${f%%:*} belongs to '$owner', not ${f##*:}"
done
in_root dpkg --purge tavrin-tools >"$artifacts/purge-tools.log" 2>&1 || fail "purge of tavrin-tools"
if [ -e "$root/etc/tavrin/registry/DEFAULT_USER" ] && [ -x "$root/usr/bin/TavrinSearcher" ]; then
  echo "ok   the transitional tavrin-tools purged alone: the programs and /etc/tavrin stay"
else
  fail "purging the transitional tavrin-tools took the programs or /etc/tavrin"
fi
rm -f "$root/etc/tavrin/tavrin.conf"  # the administrator's, not a package's

step "4. tavrin-hostsim from the root, asked by the root's tavrinctl"
wrapper=$(mktemp -d /tmp/tavrin-cleanroot-bin.XXXXXX)
printf '#!/bin/sh\nexec chroot %q /usr/bin/tavrin-hostsim "$@"\n' "$root" >"$wrapper/tavrin-hostsim"
chmod 755 "$wrapper" "$wrapper/tavrin-hostsim"
# The hosts write their logs in the rig's directory, which has to be under /tmp to have the
# same path in the root.
TAVRIN_HOSTSIM=$wrapper/tavrin-hostsim "$repo/scripts/lanrig" --build "$build" --hosts 2 \
  --dir "$wrapper/rig" -- \
  bash -c 'set -u
    found=$(chroot "$1" tavrinctl scan --window 2000 2>&1); echo "$found" >"$2/scan.txt"
    for h in $TAVRIN_RIG_HOSTS; do
      grep -qw "${h//./\\.}" <<<"$found" || { echo "FAIL: scan did not list $h"; exit 1; }
    done
    echo "ok   the root'"'"'s tavrinctl scan lists the root'"'"'s hosts: $TAVRIN_RIG_HOSTS"
    h=${TAVRIN_RIG_HOSTS%% *}
    timeout 30 ffmpeg -loglevel error -rtsp_transport tcp \
      -i "rtsp://$h:8557/PSIA/Streaming/channels/2?videoCodecType=H.264" -frames:v 1 -y "$2/hostsim-frame.png" &&
      echo "ok   the root'"'"'s host streams its test picture" || { echo "FAIL: no picture from the host"; exit 1; }' \
  sh "$root" "$artifacts" || fail "the simulated hosts from the root"
cp "$wrapper"/rig/host-1.* "$artifacts/" 2>/dev/null || true
rm -rf "$wrapper"
owned_paths tavrin-desktop tavrinctl tavrin-hostsim
apt_root purge -y -q tavrin-desktop tavrinctl tavrin-hostsim >"$artifacts/apt-purge-all.log" 2>&1 ||
  fail "purge of the packages"
check_purged tavrin-desktop tavrinctl tavrin-hostsim
[ ! -e "$root/etc/tavrin" ] || fail "/etc/tavrin left after purge: $(find "$root/etc/tavrin" | head -3 | tr '\n' ' ')"

if [ $service = yes ]; then
  step "5. tavrinctl as a service, under the root's systemd (systemd-nspawn --boot) in a rig"
  started=$SECONDS
  apt_install service "$(deb tavrinctl)" systemd dbus || exit 1
  # The administrator's part: the hosts in the package's settings file, the logins root's own.
  sed -i -e 's/^TAVRINCTL_SERVE_ARGS=.*/TAVRINCTL_SERVE_ARGS="10.77.1.1 10.77.1.2"/' \
    -e 's/^TAVRINCTL_INTERVAL=.*/TAVRINCTL_INTERVAL=1/' "$root/etc/default/tavrinctl"
  mkdir -p "$root/etc/tavrinctl"
  (umask 077 && printf '* admin 123456\n' >"$root/etc/tavrinctl/credentials")
  "$repo/scripts/lanrig" --build "$build" --hosts 2 -- "$here/service_in_root.sh" "$root" "$artifacts" \
    "/proc/$$/ns/mnt" ||
    fail "tavrinctl as a service in the clean root"
  owned_paths tavrinctl
  apt_root purge -y -q tavrinctl >"$artifacts/apt-service-purge.log" 2>&1 || fail "purge of tavrinctl"
  rm -rf "$root/etc/tavrinctl"  # the administrator's, not a package's
  check_purged tavrinctl
  echo "ok   the service run took $((SECONDS - started)) s"
fi

[ $status = 0 ] && echo "PASS: the packages in a clean Debian 12 root ($recommends)"
exit $status
