#!/usr/bin/env bash
# The console's preview on a machine without a VLC module package: in a mount namespace of its
# own, VLC's plugin directory shows only what the installed packages but PACKAGE put there
# (nothing at all for vlc-plugin-base, whose absence is a clean root's: only the project's own
# RTSP plugin is left; vlc-plugin-base alone for vlc-plugin-video-output), then the real window
# plays a simulated host on loopback under a private Xvfb and must name PACKAGE.
#   preview_modules_test.sh PACKAGE TEST-BINARY BUILD-DIR
set -euo pipefail
package=$1 binary=$2 build=$3
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root (a mount namespace)"; exit 77; }
if [ -z "${TAVRIN_MODULES_NAMESPACE:-}" ]; then
  exec unshare --mount --propagation private env TAVRIN_MODULES_NAMESPACE=1 "$0" "$@"
fi
plugins=/usr/lib/$(gcc -print-multiarch)/vlc/plugins
[ -d "$plugins" ] || { echo "SKIP: no VLC plugin directory $plugins"; exit 77; }
kept=$(mktemp -d)
cleanup() {
  umount "$plugins" 2>/dev/null || true
  rm -rf "$kept"
}
trap cleanup EXIT
if [ "$package" = vlc-plugin-video-output ]; then
  while read -r file; do
    case $file in "$plugins"/*.so) ;; *) continue ;; esac
    mkdir -p "$kept/$(dirname "${file#"$plugins"/}")"
    cp "$file" "$kept/${file#"$plugins"/}"
  done < <(dpkg -L vlc-plugin-base)
  [ -n "$(ls -A "$kept")" ] || { echo "SKIP: vlc-plugin-base is not installed"; exit 77; }
fi
mount --bind "$kept" "$plugins"
export VLC_PLUGIN_PATH="$build/lib/tavrin/vlc" TAVRIN_TEST_MISSING_PACKAGE=$package
exec "$here/../support/run_under_xvfb.sh" "$binary" missingModuleIsNamed
