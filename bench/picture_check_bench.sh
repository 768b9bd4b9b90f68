#!/usr/bin/env bash
# One host's picture check, as tavrinctl picture runs it: tavrin-picture with a snapshot,
# CHECKS times one after another against the rig's first host, and the figures of each (CPU
# of the process, user and system, its start included; wall time; peak resident memory; the
# snapshot's size), medians printed. Runs inside scripts/lanrig (scripts/bench starts it with a
# 720p host):
#   picture_check_bench.sh BUILD [CHECKS]
set -euo pipefail
build=$1
checks=${2:-10}
# Only in the rig's workstation namespace, never in the machine's own one.
machine=$(readlink "${TAVRIN_RIG_OUTER_NETNS:-/nonexistent}" 2>/dev/null || true)
if [ -z "$machine" ] || [ "$machine" = "$(readlink /proc/self/ns/net)" ]; then
  echo "picture_check_bench: runs inside scripts/lanrig" >&2
  exit 2
fi
host=${TAVRIN_RIG_HOSTS%% *}
work=$(mktemp -d /tmp/tavrin-picture-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 - "$build/bin/tavrin-picture" "$host" "$checks" "$work" <<'PY'
import json, os, statistics, subprocess, sys, time
program, host, checks, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
cpu, wall, rss, size, states = [], [], [], [], []
for _ in range(checks):
    start = time.monotonic()
    child = subprocess.Popen([program, "--snapshot", work, "--", host], stdout=subprocess.PIPE)
    out = child.stdout.read()
    _, _, usage = os.wait4(child.pid, 0)
    child.returncode = 0  # reaped here, for its rusage
    wall.append(time.monotonic() - start)
    cpu.append(usage.ru_utime + usage.ru_stime)
    rss.append(usage.ru_maxrss / 1024)
    report = json.loads(out.decode().splitlines()[0])
    states.append(report["state"])
    size.append(os.path.getsize(report["snapshot"]) / 1024 if report["snapshot"] else 0)
    size_text = f'{report["width"]}x{report["height"]}'
m = statistics.median
print(f"picture check of a {size_text} host: cpu {m(cpu) * 1000:.1f} ms median "
      f"(max {max(cpu) * 1000:.1f}), wall {m(wall):.2f} s median, peak memory {m(rss):.1f} MB, "
      f"snapshot {m(size):.1f} KB; {states.count('ok')} of {checks} ok")
print(f"250 hosts every 60 s: {m(cpu) * 250 / 60:.3f} core on average")
PY
