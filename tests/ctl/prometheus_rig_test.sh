#!/usr/bin/env bash
# The shipped scrape example and alert rules in Debian's Prometheus and Alertmanager, against
# two VLANs that use the same addresses (rig_prometheus.py): each VLAN a LAN rig of its own,
# built here (needs root: network namespaces; exit 77 without).
#   prometheus_rig_test.sh BINDIR RULES SCRAPE_EXAMPLE [A|B]
# A (the test): the first VLAN's rig, where the scenario runs; B: the second VLAN's, which the
# scenario starts from inside the first. The same addresses, other rooms in the titles.
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
bindir=$1
rules=$2
example=$3
vlan=${4:-A}
here=$(cd "$(dirname "$0")" && pwd)
case "$vlan" in
  A) stage="vlan-a" ;;
  B) stage="vlan-b" ;;
  *) echo "unknown VLAN $vlan"; exit 2 ;;
esac
rig_require_root
rig_require_tools prometheus promtool prometheus-alertmanager python3 nsenter
export TAVRIN_HOSTSIM=$bindir/tavrin-hostsim
# Three hosts, the third without a USB stick.
exec "$lanrig" --hosts 3 --host-args 1 "--no-rtsp --title $vlan-101" \
  --host-args 2 "--no-rtsp --title $vlan-102" --host-args 3 "--no-rtsp --title $vlan-103 --usbinsert 0" \
  -- python3 "$here/rig_prometheus.py" "$stage" "$bindir" "$rules" "$example"
