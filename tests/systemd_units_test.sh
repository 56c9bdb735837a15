#!/usr/bin/env bash
# The daily check's user units pass systemd's own verification, with the
# service's program the built orvanta-cli (the packaged units are verified
# as installed by tests/package/run.sh).
# Usage: systemd_units_test.sh SERVICE TIMER ORVANTA_CLI
set -euo pipefail
service=$1 timer=$2 cli=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grep -q '^ExecStart=/[^ ]*/orvanta-cli check --notify --apply$' "$service" ||
  { echo "unexpected ExecStart in $service" >&2; exit 1; }
sed "s|^ExecStart=[^ ]*|ExecStart=$cli|" "$service" >"$work/orvanta-check.service"
cp "$timer" "$work/orvanta-check.timer"
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" systemd-analyze verify --user --man=no \
  "$work/orvanta-check.service" "$work/orvanta-check.timer"
