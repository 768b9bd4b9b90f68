#!/usr/bin/env bash
# serve's web monitor in Debian's chromium (headless) against simulated hosts in a LAN rig,
# over TLS with a web configuration file (needs root: network namespaces; exit 77 without).
#   web_monitor_browser_test.sh BINDIR [ROOMS]
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
bindir=$1
rooms=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
rig_require_root
rig_require_tools python3 chromium openssl
export TAVRIN_HOSTSIM=$bindir/tavrin-hostsim
# Each host sends its own solid colour on RTSP (red, green, blue) for serve's picture checks.
# Host 2's title is markup (as bytes: the rig splits a host's arguments at spaces); the driver
# knows it as HOSTILE.
hostile='<b id="injected">bold</b><img src=x onerror="document.title=1">'
hex=$(printf '%s' "$hostile" | od -An -tx1 | tr -d ' \n')
exec "$lanrig" --build "$bindir/.." --hosts 3 --host-args 1 "--video-pattern red" \
  --host-args 2 "--title-hex $hex --video-pattern green" --host-args 3 "--video-pattern blue" \
  -- python3 "$here/web_monitor_browser.py" ${rooms:+"$rooms"}
