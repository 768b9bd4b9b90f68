#!/usr/bin/env bash
# Step 5 of clean_root_test.sh, in a LAN rig's workstation namespace (scripts/lanrig): the
# clean ROOT booted with its own systemd as PID 1 (systemd-nspawn --boot, sharing this network
# namespace, so the service reaches the rig's hosts and nothing else), `systemctl start
# tavrinctl` in it, its /metrics read from here. The root has tavrinctl, systemd and dbus, the
# hosts 10.77.1.1 and .2 in /etc/default/tavrinctl and their login in
# /etc/tavrinctl/credentials. Logs go to ARTIFACTS_DIR. MOUNT_NS is the mount namespace the
# root was made in (the rig's has a /sys of its own, without the cgroups systemd needs).
#   service_in_root.sh ROOT ARTIFACTS_DIR MOUNT_NS
set -euo pipefail

if [ "${1:-}" = --boot ]; then
  # In a mount namespace of its own: without the clean root's mounts (nspawn wants an empty
  # /dev, and systemd empties /tmp at boot, which there is this machine's), nspawn's scratch on
  # a tmpfs (it removes it only from one), no machined to register with.
  root=$2
  for m in $(findmnt -rn -o TARGET | grep -F "$root/" | sort -r); do umount "$m"; done
  if findmnt -rn -o TARGET | grep -F "$root/"; then echo "mounts left in the root" >&2; exit 1; fi
  mkdir -p /run/systemd/nspawn
  mount -t tmpfs nspawn /run/systemd/nspawn
  exec systemd-nspawn -q -D "$root" -M tavrin-cleanroot --register=no --keep-unit \
    --network-namespace-path="$3" --boot
fi

root=$1
artifacts=$2
mount_ns=$3
ok=1
fail() { echo "FAIL: $*"; ok=0; }

nsenter --mount="$mount_ns" unshare -m --propagation private "$0" --boot "$root" "/proc/$$/ns/net" </dev/null \
  >"$artifacts/nspawn.log" 2>&1 &
nspawn=$!
# The container's PID 1: the child of nspawn that is process 1 of its own pid namespace.
leader=
for _ in $(seq 100); do
  read -ra children < <(cat /proc/"$nspawn"/task/*/children 2>/dev/null) || true
  for c in "${children[@]}"; do
    grep -qE '^NSpid:.*[[:space:]]1$' "/proc/$c/status" 2>/dev/null && leader=$c
  done
  [ -n "$leader" ] && break
  sleep 0.1
done
inside() { nsenter -t "$leader" -a -r -w env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
# systemctl talks to it once its private socket is there.
if [ -n "$leader" ]; then
  for _ in $(seq 200); do
    inside test -S /run/systemd/private && break
    sleep 0.1
  done
fi

if [ -z "$leader" ]; then
  fail "the container did not start: $(tail -5 "$artifacts/nspawn.log")"
elif ! state=$(inside timeout 60 systemctl is-system-running --wait) && [ "$state" != degraded ]; then
  fail "the root's systemd did not come up: $state"
else
  echo "ok   the root's systemd runs as PID 1 ($state)"
  inside systemctl start tavrinctl || fail "systemctl start tavrinctl"
  page=
  for _ in $(seq 100); do
    page=$(curl -sf http://127.0.0.1:9720/metrics || true)
    [ "$(grep -c '^tavrin_host_login_accepted{address="10\.77\.1\.[12]"} 1$' <<<"$page")" = 2 ] && break
    sleep 0.2
  done
  echo "$page" >"$artifacts/service-metrics.txt"
  inside journalctl -u tavrinctl --no-pager >"$artifacts/service-journal.txt" 2>&1 || true
  creds=$(inside stat -c 'uid %u, mode %a' /run/credentials/tavrinctl.service/logins 2>&1 || true)
  if [ "$(grep -c '^tavrin_host_login_accepted{address="10\.77\.1\.[12]"} 1$' <<<"$page")" = 2 ] &&
     [ "$(grep -c '^tavrin_host_up{address="10\.77\.1\.[12]"} 1$' <<<"$page")" = 2 ]; then
    echo "ok   systemctl start tavrinctl: both hosts up, their logins accepted (LoadCredential=: $creds)"
  else
    fail "the service did not serve the hosts with their logins: $(grep -E '^tavrin_host_(up|login)' <<<"$page" | tr '\n' ' ')"
    tail -5 "$artifacts/service-journal.txt"
  fi
  # Its own dynamic user, which cannot read /etc/tavrinctl/credentials (root's, 0600) itself:
  # systemd 252 hands out such users from uid 61184.
  pid=$(inside systemctl show -P MainPID tavrinctl)
  uid=$(inside awk '/^Uid:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
  if [ -n "$uid" ] && [ "$uid" -ge 61184 ] && [ "$uid" -le 65519 ]; then
    echo "ok   it runs as its dynamic user (uid $uid)"
  else
    fail "the service runs as uid ${uid:-?}"
  fi
fi
# nspawn shuts the container's systemd down on SIGTERM.
kill -TERM "$nspawn"
for _ in $(seq 150); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$nspawn" 2>/dev/null; then
  fail "the container did not stop"
  kill -KILL "$nspawn"
fi
wait "$nspawn" 2>/dev/null || true
[ $ok = 1 ]
