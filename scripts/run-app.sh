#!/usr/bin/env bash
# Installs what is missing, builds Orvanta and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build
cmake -S . -B build -G Ninja -DORVANTA_TESTS=OFF -DORVANTA_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
if [[ -t 0 ]]; then
  echo "orvanta-headless: one JSON request per line, e.g. {\"id\":1,\"cmd\":\"get_all_tools\"}; Ctrl-D ends." >&2
fi
exec ./build/orvanta-headless
