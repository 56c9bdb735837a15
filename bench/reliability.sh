#!/usr/bin/env bash
# Full forms of the reliability runs against orvanta-headless: 32 tasks of
# 10,000 line pairs with a random third cancelled, then 1,000 start/complete
# and start/cancel cycles with fd, thread and RSS samples every 100 cycles.
# Prints the figures; exits non-zero when either run fails.
#   bash bench/reliability.sh [path/to/orvanta-headless]   (default build/orvanta-headless)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/orvanta-headless}
failed=0
echo "== stress, full form"
/usr/bin/python3 "$root/tests/stress/stress.py" --full --binary "$binary" || failed=1
echo "== soak, full form"
/usr/bin/python3 "$root/tests/stress/soak.py" --full --binary "$binary" || failed=1
exit $failed
