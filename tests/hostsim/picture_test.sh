#!/usr/bin/env bash
# The simulated host's picture modes as a viewer on loopback sees them, judged by ffmpeg's
# blackdetect (pixel <= 10 % of the luma range, >= 98 % of the picture) and freezedetect
# (difference <= 0.001), the picture changed while that viewer plays (SIGHUP and the control
# file, no reconnect).
#   picture_test.sh black|frozen|size|start_black|encoded HOSTSIM
set -euo pipefail
case_name=$1
hostsim=$2
work=$(mktemp -d)
pid=""
viewer=""
cleanup() {
  for p in $viewer $pid; do kill "$p" 2>/dev/null || true; done
  for p in $viewer $pid; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- viewer"; grep -v "Parsed_showinfo" "$work/ffmpeg" | tail -n 20 || true; exit 1; }

# A loopback address of its own per run, so parallel runs never meet.
address=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))

start_host() {  # extra arguments
  "$hostsim" --address "$address" --udp-bind "$address" --http-port 0 --udp-port 0 \
    --rtsp-port 0 --ready-file "$work/ready" --control-file "$work/control" --log "$work/log" \
    "$@" 2>"$work/err" &
  pid=$!
  for _ in $(seq 300); do
    [ -f "$work/ready" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/err"; exit 1; }
    sleep 0.1
  done
  [ -f "$work/ready" ] || { echo "the host was not ready"; exit 1; }
  url="rtsp://$address:$(awk '$1 == "rtsp" { print $3 }' "$work/ready")/PSIA/Streaming/channels/2"
}

# One viewer for SECONDS of stream time: every frame's size, mean and checksum (showinfo), and
# the detectors' verdicts, in $work/ffmpeg.
start_viewer() {  # seconds
  timeout $(($1 + 20)) ffmpeg -nostdin -v info -rtsp_transport tcp -i "$url" -t "$1" \
    -vf "showinfo,blackdetect=d=2:pix_th=0.10:pic_th=0.98,freezedetect=n=0.001:d=2" \
    -progress "$work/progress" -f null - >"$work/ffmpeg" 2>&1 &
  viewer=$!
}

frames_seen() {
  if [ -f "$work/progress" ]; then
    awk -F= '$1 == "frame" { n = $2 } END { print n + 0 }' "$work/progress"
  else
    echo 0
  fi
}

wait_frames() {  # at least N frames decoded, within 20 s
  for _ in $(seq 200); do
    [ "$(frames_seen)" -ge "$1" ] && return 0
    kill -0 "$viewer" 2>/dev/null || fail "the viewer ended before $1 frames"
    sleep 0.1
  done
  fail "fewer than $1 frames within 20 s"
}

picture() {  # a line for the control file: "picture MODE", "size WxH"
  echo "$1" >"$work/control"
  kill -HUP "$pid"
}

finish_viewer() {
  wait "$viewer" || fail "the viewer failed"
  viewer=""
}

# The detectors' numbers: value KEY (black_start, freeze_end, ...), one a line.
value() { grep -o "$1: *[0-9.]*" "$work/ffmpeg" | sed 's/.*: *//' || true; }
# at_least A B: A >= B, as decimals.
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }
sizes() { grep -o " s:[0-9]*x[0-9]*" "$work/ffmpeg" | sed 's/ s://' | uniq | tr '\n' ' '; }
luma_means() { grep -o "mean:\[[0-9]*" "$work/ffmpeg" | sed 's/mean:\[//'; }

# A fault that comes and goes: live, then MODE for about 3 s, then live again, all in one
# session; the detector names the fault once, ending after the picture came back (a period
# still open at the end of the stream is closed there: too long).
fault_comes_and_goes() {  # mode detector(black|freeze)
  start_host
  start_viewer 9
  wait_frames 25
  picture "picture $1"
  sleep 3
  picture "picture live"
  finish_viewer
  local starts ends duration
  starts=$(value "$2_start")
  ends=$(value "$2_end")
  duration=$(value "$2_duration")
  echo "$2: start $starts end $ends duration $duration"
  [ "$(echo "$starts" | wc -w)" -eq 1 ] || fail "one $2 period expected"
  at_least "$starts" 0.8 || fail "$2 from the start: the live picture was not live"
  [ -n "$ends" ] || fail "no end of $2"
  at_least "$duration" 2.4 || fail "$2 too short"
  at_least 4.5 "$duration" || fail "$2 too long: the picture did not come back"
  [ "$(grep -c '"event":"rtsp-client"' "$work/log")" -eq 1 ] || fail "the viewer reconnected"
}

case "$case_name" in
  black)
    fault_comes_and_goes black black
    # Black as a decoder sees it: the luma of every black frame at its floor.
    darkest=$(luma_means | sort -n | head -n 1)
    brightest=$(luma_means | sort -n | tail -n 1)
    echo "mean luma: darkest $darkest, brightest $brightest"
    [ "$darkest" -le 17 ] || fail "the black frames are not black"
    [ "$brightest" -ge 60 ] || fail "the live frames are dark" ;;
  frozen)
    fault_comes_and_goes frozen freeze
    [ -z "$(value black_start)" ] || fail "a frozen picture is not black" ;;
  size)
    # The size changes while the viewer plays: a key frame of the new size, the same session.
    start_host
    start_viewer 5
    wait_frames 25
    picture "size 1280x720"
    finish_viewer
    echo "sizes: $(sizes)"
    [ "$(sizes)" = "640x360 1280x720 " ] || fail "sizes"
    [ "$(grep -c '"event":"rtsp-client"' "$work/log")" -eq 1 ] || fail "the viewer reconnected"
    grep -q '"event":"picture","detail":"size 1280x720"' "$work/log" || fail "no event" ;;
  start_black)
    start_host --picture black
    start_viewer 4
    finish_viewer
    echo "black: start $(value black_start) duration $(value black_duration)"
    [ "$(value black_start)" = 0 ] || fail "not black from the start"
    at_least "$(value black_duration)" 3.9 || fail "not black throughout" ;;
  encoded)
    # 10 s of 720p made once, sent in a loop as it is: it decodes past the loop's end, moves
    # (no freeze, each of the loop's 10 key frames its own), and cannot be made black.
    "$hostsim" --make-encoded "$work/loop.h264" --video-size 1280x720 --video-pattern ball
    start_host --encoded "$work/loop.h264"
    start_viewer 13
    wait_frames 10
    picture "picture black"
    finish_viewer
    frames=$(grep -c " s:1280x720 " "$work/ffmpeg" || true)
    last=$(grep -o "pts_time:[0-9.]*" "$work/ffmpeg" | tail -n 1 | sed 's/pts_time://')
    keys=$(grep "iskey:1" "$work/ffmpeg" | grep -o " checksum:[0-9A-F]*" || true)
    echo "frames $frames, last at $last s, key frames $(echo "$keys" | wc -l)," \
      "distinct $(echo "$keys" | sort -u | wc -l)"
    [ "$frames" -ge 300 ] || fail "frames"
    at_least "$last" 12 || fail "the loop did not go on"
    [ "$(echo "$keys" | wc -l)" -ge 12 ] || fail "key frames"
    [ "$(echo "$keys" | head -n 10 | sort -u | wc -l)" -eq 10 ] || fail "key frames repeat"
    [ -z "$(value freeze_start)" ] || fail "the loop froze"
    [ -z "$(value black_start)" ] || fail "the loop went black"
    grep -q '"event":"control-failed","detail":"picture black"' "$work/log" ||
      fail "black accepted" ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
echo "ok"
