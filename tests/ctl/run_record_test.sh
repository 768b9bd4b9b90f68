#!/usr/bin/env bash
# run --json > FILE as a record of what was done, from the fault's side: a run killed with
# SIGKILL after some hosts leaves a file --retry-failed takes up (only the hosts not yet
# done); on a full file system (a small tmpfs in a mount namespace of its own) the run acts on
# no host after the record failed and says "No space left on device"; standard output on
# /dev/full says so too. In a LAN rig of 40 hosts (root; exit 77 without).
#   run_record_test.sh BINDIR
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
bindir=$1
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "${2:-}" != inner ]; then
  rig_require_root
  rig_require_tools unshare
  export TAVRIN_HOSTSIM=$bindir/tavrin-hostsim
  exec "$lanrig" --build "$(dirname "$bindir")" --hosts 40 --hostsim-args "--no-rtsp" \
    -- "$self" "$bindir" inner
fi

rig_require_inside
d=$TAVRIN_RIG_DIR
ctl=$TAVRIN_RIG_CTL
export TAVRINCTL_INVENTORY=-
printf '* admin 123456\n' > "$d/creds"
chmod 600 "$d/creds"
started() {  # host number: record-start requests that reached it
  grep -cF -- 'start_rc=1 HTTP' "$d/host-$1.log" || true
}
rows() {  # whole result rows in a results file (a row cut short by a full disk is none)
  python3 - "$1" <<'PY'
import json, sys
n = 0
try:
    for line in open(sys.argv[1]):
        if line.startswith('    {"address"'):
            try:
                json.loads(line.strip().rstrip(","))
                n += 1
            except ValueError:
                pass
except OSError:
    pass
print(n)
PY
}
addresses() {  # the hosts FROM..TO, each given (a range would be swept first)
  local i
  for i in $(seq "$1" "$2"); do printf '10.77.1.%d ' "$i"; done
}
started_list() {  # the hosts FROM..TO that were asked, as "1 2 ..."
  local i out=""
  for i in $(seq "$1" "$2"); do [ "$(started "$i")" -ge 1 ] && out+="$i "; done
  echo "$out"
}

# Killed: hosts 1-3 answer, 4 is cut off (its probe takes the whole time-out), then 5-6.
"$ctl" link 4 down
# shellcheck disable=SC2046
tavrinctl run record-start $(addresses 1 6) --parallel 1 --timeout 1000 --credentials "$d/creds" \
  --json > "$d/r1.json" 2> "$d/r1.err" &
run_pid=$!
rig_track "$run_pid"
for _ in $(seq 100); do
  [ "$(rows "$d/r1.json")" -ge 3 ] && break
  sleep 0.05
done
kill -KILL "$run_pid"
wait "$run_pid" 2>/dev/null || true
rig_forget "$run_pid"
[ "$(rows "$d/r1.json")" -eq 3 ] || fail "rows before the kill: $(cat "$d/r1.json")"
[ "$(started_list 1 6)" = "1 2 3 " ] || fail "asked before the kill: $(started_list 1 6)"
python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$d/r1.json" 2>/dev/null &&
  fail "the killed run's file is whole: $(cat "$d/r1.json")"
"$ctl" link 4 up
for _ in $(seq 50); do curl -s -o /dev/null --max-time 1 http://10.77.1.4/ && break; sleep 0.1; done
tavrinctl run --retry-failed "$d/r1.json" --credentials "$d/creds" --json > "$d/r2.json"
got=$(python3 -c 'import json,sys; print([(r["address"], r["result"]) for r in json.load(open(sys.argv[1]))["results"]])' "$d/r2.json")
[ "$got" = "[('10.77.1.4', 'ok'), ('10.77.1.5', 'ok'), ('10.77.1.6', 'ok')]" ] || fail "retry after the kill: $got"
for i in 1 2 3 4 5 6; do
  [ "$(started "$i")" -eq 1 ] || fail "host $i asked $(started "$i") times"
done
echo "killed run taken up: ok"

# A full disk: a tmpfs of its own, full but for the rest of the page the record starts in
# (the shell writes 2600 bytes before it), some 1.5 KB. The rows that fit are written, then no
# further host is asked.
set +e
unshare -m bash -euo pipefail -c '
  d=$1 creds=$2
  mount --make-rprivate /
  mkdir -p "$d/full"
  mount -t tmpfs -o size=8k tmpfs "$d/full"
  head -c 4096 /dev/zero > "$d/full/filler"
  set +e
  # shellcheck disable=SC2086
  { head -c 2600 /dev/zero; tavrinctl run record-start $3 --parallel 1 --credentials "$creds" --json; } \
    > "$d/full/r.json" 2> "$d/full.err"
  echo "exit $?" > "$d/full.rc"
  tail -c +2601 "$d/full/r.json" > "$d/r3.json"
  umount "$d/full"
' full "$d" "$d/creds" "$(addresses 7 40)"
set -e
rc=$(cat "$d/full.rc" 2>/dev/null || echo "none")
[ "$rc" = "exit 4" ] || fail "run on a full disk: $rc, $(cat "$d/full.err")"
grep -q 'cannot write the results: No space left on device' "$d/full.err" ||
  fail "the message: $(cat "$d/full.err")"
written=$(rows "$d/r3.json")
asked=$(started_list 7 40 | wc -w)
echo "full disk: $written rows written, $asked of 34 hosts asked; $(cat "$d/full.err")"
[ "$written" -ge 5 ] || fail "only $written rows fitted"
# The one host whose row did not fit was asked; none after it.
[ "$asked" -eq $((written + 1)) ] || fail "$asked hosts asked, $written rows written"
[ "$(started_list 7 $((7 + asked - 1)) | wc -w)" -eq "$asked" ] || fail "not the first hosts: $(started_list 7 40)"
# --retry-failed takes every host without a row, the one asked last included.
tavrinctl run --retry-failed "$d/r3.json" --credentials "$d/creds" --json > "$d/r4.json"
again=$(python3 -c 'import json,sys; print(len([r for r in json.load(open(sys.argv[1]))["results"] if r["result"] == "ok"]))' "$d/r4.json")
[ "$again" -eq $((34 - written)) ] || fail "the retry after the full disk took $again hosts"

# Standard output on /dev/full: the right cause, whatever ran meanwhile.
for command in "run record-start 10.77.1.1" "status 10.77.1.1"; do
  set +e
  # shellcheck disable=SC2086
  err=$(tavrinctl $command --credentials "$d/creds" --json 2>&1 > /dev/full)
  rc=$?
  set -e
  [ "$rc" -eq 4 ] || fail "$command > /dev/full: exit $rc, $err"
  echo "$err" | grep -q 'No space left on device' || fail "$command > /dev/full: $err"
done
echo "full disk and /dev/full: ok"
