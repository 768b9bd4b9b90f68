#!/usr/bin/env bash
# TavrinSearcher whose standard output has nobody reading it any more (a pipe whose reader
# went away): its diagnostic lines are dropped and the program goes on, listing hosts.
# Runs inside scripts/lanrig (two hosts):  rig_stdout_test.sh BUILD_DIR
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
build=$1
rig_require_inside
rig_scratch searcher-stdout
export TAVRIN_REGISTRY_ROOT="$work/registry" XDG_CONFIG_HOME="$work/config" HOME="$work"
mkfifo "$work/out"
# The reader opens the pipe and leaves at once.
(exec 3<"$work/out"; exec 3<&-) &
rig_track $!
cd "$work"
QT_QPA_PLATFORM=offscreen "$build/bin/TavrinSearcher" >"$work/out" 2>"$work/stderr" &
app_pid=$!
rig_track "$app_pid"
# Two discovery cycles: every host announced (into the pipe without reader) at least once.
sleep 8
if ! kill -0 "$app_pid" 2>/dev/null; then
  wait "$app_pid" || echo "FAIL: TavrinSearcher ended with status $?"
  tail -n 20 "$work/stderr"
  exit 1
fi
echo "PASS: TavrinSearcher still runs with its standard output gone"
