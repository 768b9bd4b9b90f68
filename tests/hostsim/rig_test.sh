#!/usr/bin/env bash
# LAN rig cases (need root: network namespaces; exit 77 without).
#   rig_test.sh CASE BINDIR
#   CASE: discovery | liveness | move | hosts100 | isolation | signal | display | noroute |
#         links | firewall | picture
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
case_name=$1
bindir=$2
rig=$lanrig
rig_require_root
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
      tavrin-discover --set 10.77.1.1 "netip=10.77.1.77&netmask=255.255.0.0&gateway=10.77.0.1&dnsip=10.77.0.1&httpport=80&title=TVR%2B2000" | grep -q "^0 "
      [ "$(tavrin-discover --set 10.77.1.77 getalarmstatus)" = "0 0" ]
      [ "$(tavrin-discover --set 10.77.1.77 title)" = "0 TVR+2000" ]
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
  isolation)
    # No default route anywhere, the switch holds no address, an outside address is
    # unreachable; the command's status comes back and nothing of the rig is left.
    set +e
    out=$("$rig" --hosts 2 --hostsim-args "--no-rtsp" -- bash -c '
      set -e
      ns=$(ip netns identify)
      echo "tag ${ns%-ws}"
      [ -z "$(ip route show default)" ]
      for i in 1 2; do [ -z "$($TAVRIN_RIG_CTL exec $i ip route show default)" ]; done
      [ -z "$(ip netns exec "${ns%-ws}-sw" ip -4 -o addr show scope global)" ]
      if (echo x > /dev/udp/192.0.2.1/9) 2>/dev/null; then exit 1; fi
      exit 5')
    status=$?
    set -e
    echo "$out"
    [ "$status" -eq 5 ]
    tag=$(echo "$out" | awk '$1 == "tag" { print $2 }')
    [ -n "$tag" ]
    ! ip netns list | grep -q "^$tag-" ;;
  signal)
    # SIGTERM to the rig ends the command and the hosts and removes the namespaces.
    rig_scratch hostsim-signal
    "$rig" --hosts 2 --hostsim-args "--no-rtsp" -- bash -c \
      'cat "$TAVRIN_RIG_DIR"/host-*.pid > "$0/pids"; ip netns identify > "$0/ns"; exec sleep 60' \
      "$work" &
    rig_pid=$!
    for _ in $(seq 200); do [ -s "$work/ns" ] && break; sleep 0.05; done
    [ -s "$work/ns" ]
    kill -TERM "$rig_pid"
    set +e
    wait "$rig_pid"
    status=$?
    set -e
    [ "$status" -eq 143 ]
    tag=$(sed 's/-ws$//' "$work/ns")
    if ip netns list | grep "^$tag-" >/dev/null; then echo "namespaces left behind"; exit 1; fi
    [ "$(wc -l < "$work/pids")" -eq 2 ]
    while read -r pid; do [ ! -e "/proc/$pid" ]; done < "$work/pids" ;;
  display)
    # An X client in the workstation namespace reaches an X server started outside it.
    rig_require_tools Xvfb
    exec 3< <(exec "$(dirname "$rig")/xvfb" -displayfd 1 -nolisten tcp -screen 0 320x240x24 2>/dev/null)
    rig_track $!
    read -r -t 10 display <&3
    DISPLAY=:$display "$rig" --hosts 1 --hostsim-args "--no-rtsp" -- bash -c \
      'xdpyinfo | grep -q "^name of display: *:$0\$"' "$display" ;;
  noroute)
    # The one-link rig without its host route: nothing routes 255.255.255.255, the probe
    # and the liveness question still go out through the link.
    "$rig" --hosts 2 --no-broadcast-route --hostsim-args "--no-rtsp" -- bash -c '
      if ip route get 255.255.255.255 >/dev/null 2>&1; then echo "a route for the broadcast"; exit 1; fi
      tavrin-discover | expect_senders "10.77.1.1 10.77.1.2"
      [ "$(tavrin-discover --alive 10.77.1.2)" = "10.77.1.2 10.77.1.2:YES" ]' ;;
  links)
    # Two links on two bridges: one probe reaches both LANs, each copy from that link's
    # address to the limited broadcast; the interfaces setting keeps to the links it names.
    "$rig" --hosts 4 --lans 2 --hostsim-args "--no-rtsp" -- bash -c '
      [ "$TAVRIN_RIG_WS_LINKS" = "eth0=10.77.0.2 eth1=10.78.0.2" ]
      tavrin-discover | expect_senders "10.77.1.1 10.77.1.2 10.78.1.1 10.78.1.2"
      for i in 1 3; do
        grep -q "\"peer\":\"10.77.0.2:[0-9]*\",\"local\":\"0.0.0.0:8992\",\"to\":\"255.255.255.255\",\"length\":26" \
          "$TAVRIN_RIG_DIR/host-$i.log"
      done
      for i in 2 4; do
        grep -q "\"peer\":\"10.78.0.2:[0-9]*\",\"local\":\"0.0.0.0:8992\",\"to\":\"255.255.255.255\",\"length\":26" \
          "$TAVRIN_RIG_DIR/host-$i.log"
      done
      TAVRIN_INTERFACES=eth1 tavrin-discover | expect_senders "10.78.1.1 10.78.1.2"
      printf "interfaces = eth0\n" > "$TAVRIN_RIG_DIR/tavrin.conf"
      TAVRIN_CONFIG=$TAVRIN_RIG_DIR/tavrin.conf tavrin-discover | expect_senders "10.77.1.1 10.77.1.2"
      [ "$(TAVRIN_INTERFACES=eth0 tavrin-discover --alive 10.78.1.2)" = "" ]
      [ "$(tavrin-discover --alive 10.78.1.2)" = "10.78.1.2 10.78.1.2:YES" ]' ;;
  firewall)
    # Debian nftables with a stateful drop policy on the workstation: the answers come from
    # port 8992 to the probe'"'"'s port, which no connection tracks, so all are dropped until
    # the README'"'"'s rule is added.
    readme=$(dirname "$rig")/../README.md
    rule=$(sed -n "s/^    \(nft add rule .*\)$/\1/p" "$readme")
    [ -n "$rule" ] || { echo "no nft rule in the README"; exit 1; }
    "$rig" --hosts 2 --lans 2 --hostsim-args "--no-rtsp" -- bash -c '
      nft -f - <<NFT
table inet filter {
  chain input {
    type filter hook input priority filter; policy drop;
    ct state established,related accept
    iif lo accept
  }
}
NFT
      answered() { cat "$TAVRIN_RIG_DIR"/host-*.log | grep -c "\"answer\":\"info\"" || true; }
      before=$(answered)
      out=$(tavrin-discover --wait-ms 1500)
      [ -z "$out" ] || { echo "answers passed the drop policy: $out"; exit 1; }
      [ "$(answered)" -ge $((before + 2)) ] || { echo "the hosts did not answer"; exit 1; }
      eval "$0"
      tavrin-discover | expect_senders "10.77.1.1 10.78.1.1"' "$rule" ;;
  picture)
    # An --encoded rig: host 1 sends the rig's 720p loop, host 2 (arguments of its own)
    # encodes; lanrig-ctl changes what a playing viewer sees, and what a new one gets.
    "$rig" --hosts 2 --encoded --host-args 2 "--video-pattern ball" -- bash -c '
      set -e
      url() { echo "rtsp://10.77.1.$1:8557/PSIA/Streaming/channels/2?videoCodecType=H.264"; }
      size() {
        timeout 20 ffprobe -v error -rtsp_transport tcp -select_streams v:0 \
          -show_entries stream=codec_name,width,height -of csv=p=0 "$(url "$1")"
      }
      [ "$(size 1)" = "h264,1280,720" ]
      [ -s "$TAVRIN_RIG_ENCODED" ]
      timeout 30 ffmpeg -nostdin -v info -rtsp_transport tcp -i "$(url 2)" -t 6 \
        -vf blackdetect=d=2:pix_th=0.10:pic_th=0.98 -progress "$TAVRIN_RIG_DIR/progress" \
        -f null - >"$TAVRIN_RIG_DIR/viewer" 2>&1 &
      viewer=$!
      for _ in $(seq 200); do
        grep -q "^frame=[1-9][0-9]" "$TAVRIN_RIG_DIR/progress" 2>/dev/null && break
        sleep 0.1
      done
      $TAVRIN_RIG_CTL picture 2 black
      wait "$viewer"
      grep -o "black_start:[0-9.]*" "$TAVRIN_RIG_DIR/viewer"
      $TAVRIN_RIG_CTL picture 2 size 800x448
      [ "$(size 2)" = "h264,800,448" ]
      $TAVRIN_RIG_CTL picture 1 absent
      frames=$(timeout 6 ffmpeg -nostdin -v error -rtsp_transport tcp -i "$(url 1)" \
        -frames:v 1 -f null - -progress pipe:1 | awk -F= "\$1 == \"frame\" { n = \$2 } END { print n + 0 }") || true
      echo "frames while absent: $frames"
      [ "$frames" = 0 ]
      grep -q "\"event\":\"picture\",\"detail\":\"picture absent\"" "$TAVRIN_RIG_DIR/host-1.log"
      ! $TAVRIN_RIG_CTL picture 2 grey 2>/dev/null' ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
