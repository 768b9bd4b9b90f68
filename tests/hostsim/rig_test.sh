#!/usr/bin/env bash
# LAN rig cases (need root: network namespaces; exit 77 without).
#   rig_test.sh CASE BINDIR     CASE: discovery | liveness | move | hosts100
set -euo pipefail
case_name=$1
bindir=$2
rig=$(cd "$(dirname "$0")/../.." && pwd)/scripts/lanrig
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)"; exit 77; }
export TAVRIN_HOSTSIM=$bindir/tavrin-hostsim

# Runs inside the workstation namespace: compares the sorted senders of accepted replies.
expect_senders() {  # expected (space-separated), then the client's output on stdin
  local got
  got=$(awk '$3 != "rejected" { print $1 }' | sort -V | tr '\n' ' ')
  [ "$got" = "$1 " ] || { echo "senders: got '$got', expected '$1 '"; return 1; }
}
export -f expect_senders

case "$case_name" in
  discovery)
    # Three hosts, one of them answering with 89 bytes: only the other two count.
    "$rig" --hosts 3 --host-args 3 "--udp-reply-size 89" -- bash -c '
      out=$(tavrin-discover)
      echo "$out"
      echo "$out" | expect_senders "10.77.1.1 10.77.1.2"
      echo "$out" | grep -qx "10.77.1.3 89 rejected"
      echo "$out" | grep -qx "10.77.1.1 88 TVR-1000"
      [ "$(echo "$out" | wc -l)" -eq 3 ]
      # Every host saw the probe as a broadcast from the workstation.
      for i in 1 2 3; do
        grep -q "\"peer\":\"10.77.0.2:[0-9]*\",\"local\":\"0.0.0.0:8992\",\"to\":\"255.255.255.255\",\"length\":26" \
          "$TAVRIN_RIG_DIR/host-$i.log"
      done' ;;
  liveness)
    "$rig" --hosts 3 --hostsim-args "--no-rtsp" -- bash -c '
      out=$(tavrin-discover --alive 10.77.1.2)
      echo "$out"
      [ "$out" = "10.77.1.2 10.77.1.2:YES" ]
      for i in 1 2 3; do
        grep -q "\"text\":\"10.77.1.2,are you alive?\"" "$TAVRIN_RIG_DIR/host-$i.log"
      done' ;;
  move)
    # The network assignment moves host 1; it then answers (HTTP, UDP, RTSP) only there.
    "$rig" --hosts 2 -- bash -c '
      set -e
      tavrin-discover --set 10.77.1.1 "netip=10.77.1.77&netmask=255.255.0.0&gateway=10.77.0.1&dnsip=10.77.0.1&httpport=80&title=TVR%2D2000" | grep -q "^0 "
      [ "$(tavrin-discover --set 10.77.1.77 getalarmstatus)" = "0 0" ]
      [ "$(tavrin-discover --set 10.77.1.77 title)" = "0 TVR-2000" ]
      [ "$($TAVRIN_RIG_CTL addr 1)" = "10.77.1.77" ]
      tavrin-discover | expect_senders "10.77.1.2 10.77.1.77"
      [ "$(tavrin-discover --alive 10.77.1.77)" = "10.77.1.77 10.77.1.77:YES" ]
      ffprobe -v error -rtsp_transport tcp -show_entries stream=codec_name -of csv=p=0 \
        "rtsp://10.77.1.77:8557/PSIA/Streaming/channels/2?videoCodecType=H.264" | grep -qx h264
      grep -q "\"event\":\"move\",\"detail\":\"10.77.1.1 -> 10.77.1.77\"" "$TAVRIN_RIG_DIR/host-1.log"' ;;
  hosts100)
    "$rig" --hosts 100 --hostsim-args "--no-rtsp" -- bash -c '
      expected=$(for i in $(seq 100); do echo 10.77.1.$i; done | tr "\n" " ")
      tavrin-discover | expect_senders "${expected% }"' ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
