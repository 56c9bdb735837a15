#!/usr/bin/env bash
# End-to-end tests of the real window, under a private X server.
#   ORVANTA_BUILD=<build folder with orvanta built with ORVANTA_AUTOMATION=ON>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export ORVANTA_BUILD=${ORVANTA_BUILD:-$here/../../build}
cd "$here"
exec xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 -m unittest -v "$@"
