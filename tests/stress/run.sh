#!/usr/bin/env bash
# Short forms of the stress and soak tests against orvanta-headless: the plain
# build, then the stress test again under ThreadSanitizer when that build
# exists. Exits non-zero when any of them fails.
#   ORVANTA_BUILD (default build), ORVANTA_TSAN_BUILD (default build-tsan)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ORVANTA_BUILD:-$root/build}
tsan_build=${ORVANTA_TSAN_BUILD:-$root/build-tsan}
py=/usr/bin/python3
failed=0

run() {
  echo "== $*"
  "$@" || failed=1
}

run "$py" "$here/stress.py" --short --binary "$build/orvanta-headless"
run "$py" "$here/soak.py" --short --binary "$build/orvanta-headless"
if [[ -x "$tsan_build/orvanta-headless" ]]; then
  # A report makes the harness exit non-zero, which the test checks.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run "$py" "$here/stress.py" --short --binary "$tsan_build/orvanta-headless"
else
  echo "== no $tsan_build/orvanta-headless: stress under ThreadSanitizer skipped"
fi
exit $failed
