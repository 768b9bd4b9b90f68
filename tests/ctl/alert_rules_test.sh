#!/usr/bin/env bash
# The shipped alert rules and scrape configuration: valid (promtool check rules / config) and
# the rules doing what they say (promtool test rules with made-up series).
#   alert_rules_test.sh RULES TESTS SCRAPE_CONFIG
set -euo pipefail
command -v promtool > /dev/null || { echo "no promtool"; exit 77; }
promtool check rules "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The test file and the scrape configuration name the rules by their base name, next to them.
cp "$1" "$2" "$3" "$work/"
cd "$work"
promtool check config "$(basename "$3")"
promtool test rules "$(basename "$2")"
