#!/usr/bin/env bash
# The simulated host's RTSP picture on loopback: H.264 at 640x360, and a frame decodes.
#   rtsp_smoke_test.sh tcp|udp HOSTSIM
set -euo pipefail
transport=$1
hostsim=$2
work=$(mktemp -d)
# A loopback address of its own per run, so parallel runs never meet.
address=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))
"$hostsim" --address "$address" --udp-bind "$address" --http-port 0 --udp-port 0 --rtsp-port 0 \
  --ready-file "$work/ready" 2>"$work/err" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 300); do
  [ -f "$work/ready" ] && break
  kill -0 $pid 2>/dev/null || { cat "$work/err"; exit 1; }
  sleep 0.1
done
port=$(awk '$1 == "rtsp" { print $3 }' "$work/ready")
url="rtsp://$address:$port/PSIA/Streaming/channels/2?videoCodecType=H.264"
stream=$(timeout 30 ffprobe -v error -rtsp_transport "$transport" -select_streams v:0 \
  -show_entries stream=codec_name,width,height -of csv=p=0 "$url")
echo "stream: $stream"
[ "$stream" = "h264,640,360" ]
frames=$(timeout 30 ffmpeg -v error -rtsp_transport "$transport" -i "$url" -frames:v 3 \
  -f null - -progress pipe:1 | awk -F= '$1 == "frame" { n = $2 } END { print n }')
echo "frames decoded: $frames"
[ "$frames" = 3 ]
