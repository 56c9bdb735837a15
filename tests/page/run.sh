#!/usr/bin/env bash
# Page tests: the page in headless Chromium, in development mode and with a scripted fake bridge.
# Needs the Debian packages chromium, chromium-driver and python3-selenium (fonts-noto-cjk for
# readable screenshots), and npm for axe-core. Screenshots go to $ORVANTA_SCREENSHOTS (default
# /tmp/orvanta-page-shots).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python=/usr/bin/python3

for need in /usr/bin/chromium /usr/bin/chromedriver; do
  if [[ ! -x "$need" ]]; then
    echo "page tests: $need is missing (apt-get install chromium chromium-driver)" >&2
    exit 1
  fi
done
if ! "$python" -c 'import selenium' 2>/dev/null; then
  echo "page tests: selenium is missing (apt-get install python3-selenium)" >&2
  exit 1
fi

# axe-core, the accessibility checker, comes from npm (Debian has no package of it): installed once
# into the build folder, with npm's own cache there too.
root="$(cd "$here/../.." && pwd)"
deps="${ORVANTA_BUILD:-$root/build}/page-deps"
export ORVANTA_AXE="$deps/node_modules/axe-core/axe.min.js"
if [[ ! -f "$ORVANTA_AXE" ]]; then
  if ! command -v npm >/dev/null; then
    echo "page tests: npm is missing (scripts/deps.sh test installs it)" >&2
    exit 1
  fi
  mkdir -p "$deps"
  npm install --prefix "$deps" --cache "$deps/npm-cache" --no-audit --no-fund --no-save axe-core@4 >&2
fi

export PYTHONDONTWRITEBYTECODE=1
cd "$here"
if [[ $# -gt 0 ]]; then
  # Chromium keeps its caches and crash dumps under HOME; keep them out of the user's.
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  export HOME="$scratch"
  "$python" -m unittest discover -s "$here" -p 'test_*.py' -t "$here" "$@"
else
  # The whole suite: ORVANTA_PAGE_JOBS modules at once (a third of the cores by default, two at
  # least), each with its own Chromium and a home of its own.
  modules=()
  for file in test_*.py; do modules+=("${file%.py}"); done
  "$python" "$here/../parallel.py" ${ORVANTA_PAGE_JOBS:+--jobs "$ORVANTA_PAGE_JOBS"} "${modules[@]}"
fi
echo "page tests: screenshots in ${ORVANTA_SCREENSHOTS:-/tmp/orvanta-page-shots}"
