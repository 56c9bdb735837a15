#!/usr/bin/env bash
# End-to-end tests of the real window, under a private X server.
#   ORVANTA_BUILD=<build folder with orvanta built with ORVANTA_AUTOMATION=ON>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export ORVANTA_BUILD=${ORVANTA_BUILD:-$here/../../build}
# The window speaks the system's language: the tests read its Chinese texts, unless a test class
# starts its app under a language of its own.
export LANG=zh_CN.UTF-8
unset LANGUAGE
for name in $(env | sed -n 's/^\(LC_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
cd "$here"
# A session bus, as a desktop has: without one GIO would launch a bus of its own for the display
# (dbus-launch) and the window would wait on it.
if [[ $# -gt 0 ]]; then
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 -m unittest -v "$@"
fi
# The whole suite: ORVANTA_E2E_JOBS modules at once (a third of the cores by default, two at
# least), each under an X server, a session bus and a home of its own.
modules=()
for file in test_*.py; do modules+=("${file%.py}"); done
exec /usr/bin/python3 "$here/../parallel.py" --display ${ORVANTA_E2E_JOBS:+--jobs "$ORVANTA_E2E_JOBS"} "${modules[@]}"
