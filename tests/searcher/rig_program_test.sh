#!/usr/bin/env bash
# The real TavrinSearcher under an Xvfb of its own, inside a LAN rig of two simulated hosts
# (scripts/lanrig runs this in the workstation namespace, under run_under_xvfb.sh):
#   rig_program_test.sh BUILD_DIR ARTIFACTS_DIR
# An installed workstation: the registry store seeded by tavrin-registry-seed, so start-up
# moves to VLC's directory without a message; both hosts are announced on stdout; the
# credential database appears, encrypted and owner-only, in the start-up directory with a
# key made at first start; 搜索 fills the view (screenshot); Escape ends the program.
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
build=$1
artifacts=$2
rig_require_inside
[ -n "${DISPLAY:-}" ] || skip "runs under run_under_xvfb.sh"
mkdir -p "$artifacts"

rig_scratch searcher-program

fail() {
  echo "FAIL: $*"; echo "--- searcher stdout"; cat "$work/stdout" || true
  echo "--- searcher stderr"; tail -n 30 "$work/stderr" 2>/dev/null || true; exit 1
}

export TAVRIN_REGISTRY_ROOT="$work/registry"
export XDG_CONFIG_HOME="$work/config"
unset TAVRIN_CREDENTIAL_KEY_FILE
"$build/bin/tavrin-registry-seed"
vlc_dir=$(sed -n 's/^"\(.*\)spad-setup.exe"$/\1/p' \
  < <(tail -c +5 "$TAVRIN_REGISTRY_ROOT/HKEY_LOCAL_MACHINE/SoftWare/Clients/Media/VLC/InstallInfo/ReinstallCommand.value" | tr -d '\0'))
[ -d "$vlc_dir" ] || fail "seeded VLC directory '$vlc_dir' does not exist"

mkdir -p "$work/start"
cd "$work/start"
QT_QPA_PLATFORM=xcb "$build/bin/TavrinSearcher" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!
rig_track "$app_pid"

read -r -a hosts <<<"$TAVRIN_RIG_HOSTS"
for _ in $(seq 200); do
  all=1
  for h in "${hosts[@]}"; do grep -qx "Add new device:$h" "$work/stdout" || all=0; done
  [ "$all" = 1 ] && break
  kill -0 "$app_pid" 2>/dev/null || fail "TavrinSearcher ended early"
  sleep 0.1
done
[ "$all" = 1 ] || fail "not every host was announced"
[ "$(grep -c '^Add new device:' "$work/stdout")" = "${#hosts[@]}" ] || fail "a host was added twice"

[ "$(readlink -f "/proc/$app_pid/cwd")" = "$(readlink -f "$vlc_dir")" ] || fail "current directory is not VLC's"
db="$work/start/nothing.db"
[ -f "$db" ] || fail "nothing.db missing"
[ "$(stat -c %a "$db")" = 600 ] || fail "nothing.db is not owner-only"
[ "$(head -c 15 "$db")" != "SQLite format 3" ] || fail "nothing.db is not encrypted"
key="$XDG_CONFIG_HOME/tavrin/credential-key"
[ "$(stat -c %a "$key")" = 600 ] || fail "credential key is not owner-only"
[ "$(head -n1 "$key" | tr -d '\n' | wc -c)" = 16 ] || fail "credential key is not 16 characters"

window=""
for _ in $(seq 50); do
  window=$(xdotool search --name 'Tavrin搜索器' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window"
# Focus starts on the list view; Tab moves to 搜索, Space presses it.
xdotool windowfocus --sync "$window"
xdotool key Tab space
sleep 0.5
import -window root "$artifacts/searcher-program-rig.png" || true

xdotool windowfocus --sync "$window" key Escape
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "Escape did not end the program"; fi
wait "$app_pid" && rc=0 || rc=$?
rig_forget "$app_pid"
[ "$rc" = 0 ] || fail "exit status $rc"
! grep -q "SQL error" "$work/stderr" || fail "stderr: $(cat "$work/stderr")"
echo "PASS: ${#hosts[@]} hosts announced, database encrypted, VLC directory current, Escape ended it"
