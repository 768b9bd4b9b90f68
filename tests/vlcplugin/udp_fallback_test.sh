#!/usr/bin/env bash
# RTP over UDP cannot reach the player: the player (its own namespace) reaches the host (another
# namespace) through a TCP relay beside the host, so the host sends its UDP packets to the
# relay's address, where nobody listens. The player asks for UDP first and must fall back to
# RTP over the RTSP connection. Needs root (network namespaces); they go, also on failure.
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
hostsim=$1 client=$2 artifacts=$3
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"

tag=vfb$$
host_ns=${tag}h player_ns=${tag}p
rig_scratch udpfallback
rig_at_exit "ip netns del $host_ns 2>/dev/null"
ip netns add "$host_ns"
rig_at_exit "ip netns del $player_ns 2>/dev/null"
ip netns add "$player_ns"
ip link add "${tag}a" netns "$host_ns" type veth peer name "${tag}b" netns "$player_ns"
ip -n "$host_ns" addr add 10.213.0.1/30 dev "${tag}a"
ip -n "$player_ns" addr add 10.213.0.2/30 dev "${tag}b"
for ns in "$host_ns" "$player_ns"; do ip -n "$ns" link set lo up; done
ip -n "$host_ns" link set "${tag}a" up
ip -n "$player_ns" link set "${tag}b" up

ip netns exec "$host_ns" "$hostsim" --address 127.0.0.1 --http-port 8080 --udp-bind 127.0.0.1 \
  --udp-port 8992 --rtsp-port 8557 --ready-file "$work/ready" >"$work/hostsim.out" 2>&1 &
rig_track $!
ip netns exec "$host_ns" "$client" relay 10.213.0.1 8557 8557 60 >"$work/relay.out" 2>&1 &
rig_track $!
for _ in $(seq 100); do
  [ -s "$work/ready" ] && grep -q "relay ready" "$work/relay.out" && break
  sleep 0.1
done
[ -s "$work/ready" ] || { echo "tavrin-hostsim did not start"; cat "$work/hostsim.out"; exit 1; }

mkdir -p "$artifacts"
status=0
ip netns exec "$player_ns" "$client" play \
  "rtsp://10.213.0.1:8557/PSIA/Streaming/channels/2?videoCodecType=H.264" \
  "$artifacts/vlcplugin-udp-fallback.png" >"$work/play.out" 2>&1 || status=$?
cat "$work/play.out"
[ $status -eq 0 ] || exit 1
# What the player asked for, as the relay saw it: UDP first, then TCP.
cat "$work/relay.out"
grep -q "Transport: RTP/AVP/UDP" "$work/relay.out" || { echo "the player never tried UDP"; exit 1; }
grep -q "Transport: RTP/AVP/TCP" "$work/relay.out" || { echo "the player never fell back to TCP"; exit 1; }
grep -q "^TEARDOWN " "$work/relay.out" || { echo "the stop sent no TEARDOWN"; exit 1; }
echo "UDP gave nothing, TCP played"
