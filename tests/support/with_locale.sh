#!/usr/bin/env bash
# Runs a command under a locale (LC_ALL), with no hosts' code page set. A locale the machine
# has not generated is built into a private directory (LOCPATH) for the run.
#   with_locale.sh LOCALE COMMAND...
set -euo pipefail
wanted=$1
shift
normal() { tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/'; }
if ! locale -a | normal | grep -qx "$(printf %s "$wanted" | normal)"; then
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  name=${wanted%%.*}
  charset=${wanted#*.}
  localedef -c -i "$name" -f "$charset" "$dir/$wanted" >/dev/null 2>&1 ||
    { echo "cannot build the locale $wanted" >&2; exit 1; }
  export LOCPATH=$dir
fi
unset TAVRIN_HOST_CODE_PAGE LANG LC_CTYPE
export LC_ALL=$wanted TAVRIN_CONFIG=/nonexistent/tavrin.conf
status=0
"$@" || status=$?
exit "$status"
