# shellcheck shell=bash
# Sourced first by the rig tests' scripts (bash): strict mode, where the tree is, the checks
# that skip a run which cannot happen here (exit 77, CTest's "skipped"), and one exit handler
# that ends the script's own processes and removes its scratch directory, also on failure.
#
#   . "$(dirname "$0")/../support/rig_preamble.sh"
#   rig_require_root                 # the namespaces need root
#   rig_require_tools xdotool import # each on PATH
#   rig_require_inside               # runs in the workstation namespace of scripts/lanrig only
#   rig_scratch searcher-program     # $work: /tmp/tavrin-searcher-program-XXXXXX
#   some_program & rig_track $!      # ended (TERM) and waited for at exit
#   wait "$pid"; rig_forget "$pid"  # one the script waited for itself
#   rig_at_exit "ip netns del x"     # run at exit, after the processes, last added first
#
# Sets repo (the source tree) and lanrig (scripts/lanrig). A script that sets its own EXIT
# trap replaces this one: use rig_at_exit instead.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
lanrig=$repo/scripts/lanrig
rig_pids=()
rig_exit_steps=()

skip() {
  echo "skipped: $*"
  exit 77
}

rig_require_root() {
  [ "$(id -u)" -eq 0 ] || skip "the LAN rig needs root (network namespaces)"
  [ -x "$lanrig" ] || skip "scripts/lanrig missing"
}

rig_require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool missing"
  done
}

# Inside scripts/lanrig: its variables, and a network namespace other than the machine's one
# (TAVRIN_RIG_OUTER_NETNS, while the rig lives). Variables copied into a shell of the machine
# are not enough: what broadcasts or sweeps must never run there.
rig_inside() {
  local machine here
  [ -n "${TAVRIN_RIG_HOSTS:-}" ] && [ -n "${TAVRIN_RIG_OUTER_NETNS:-}" ] || return 1
  machine=$(readlink "$TAVRIN_RIG_OUTER_NETNS" 2>/dev/null) || return 1
  here=$(readlink /proc/self/ns/net) || return 1
  [ "$machine" != "$here" ]
}

rig_require_inside() {
  rig_inside || skip "runs inside scripts/lanrig"
}

rig_track() { rig_pids+=("$@"); }

rig_forget() {
  local kept=() pid
  for pid in "${rig_pids[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  rig_pids=("${kept[@]}")
}

rig_at_exit() { rig_exit_steps+=("$1"); }

rig_scratch() {
  work=$(mktemp -d "/tmp/tavrin-$1-XXXXXX")
  rig_at_exit "rm -rf '$work'"
}

_rig_exit() {
  local status=$? pid i
  set +e
  for pid in "${rig_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${rig_pids[@]}"; do wait "$pid" 2>/dev/null; done
  for ((i = ${#rig_exit_steps[@]} - 1; i >= 0; i--)); do eval "${rig_exit_steps[i]}"; done
  exit "$status"
}
trap _rig_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
