#!/usr/bin/env bash
# The typical path end to end in a LAN rig of two simulated hosts (needs root):
#   typical_path_test.sh BUILD_DIR ARTIFACTS_DIR [--prefix DIR]
# --prefix DIR: the installed programs of DIR/bin, the simulated host among them.
# shellcheck source=tests/support/rig_preamble.sh
. "$(dirname "$0")/../support/rig_preamble.sh"
rig_require_root
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$2"
if [ "${3:-}" = --prefix ]; then
  export TAVRIN_HOSTSIM=$4/bin/tavrin-hostsim
fi
exec "$lanrig" --build "$1" --hosts 2 -- python3 "$here/typical_path.py" "$@"
