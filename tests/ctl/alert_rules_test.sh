#!/usr/bin/env bash
# The shipped alert rules: valid (promtool check rules) and doing what they say (promtool test
# rules with made-up series).
#   alert_rules_test.sh RULES TESTS
set -euo pipefail
command -v promtool > /dev/null || { echo "no promtool"; exit 77; }
promtool check rules "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The test file names the rules by their base name, next to it.
cp "$1" "$2" "$work/"
cd "$work"
promtool test rules "$(basename "$2")"
