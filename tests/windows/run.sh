#!/usr/bin/env bash
# Builds the Windows back end with MinGW-w64 in build-win and runs its test
# suite under Wine, in a fresh Wine prefix inside that folder. Installs
# nothing: the packages come from scripts/deps.sh.
#   ORVANTA_WIN_BUILD (default build-win), ORVANTA_WIN_JOBS (build jobs, default all cores)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${ORVANTA_WIN_BUILD:-build-win}

# The toolchain and the build type only: a Windows target's own defaults
# leave out the window and the benchmarks.
timeout 300 cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
timeout 1800 cmake --build "$build" -j"${ORVANTA_WIN_JOBS:-$(nproc)}"

export WINEPREFIX="$PWD/$build/wine-prefix" WINEDEBUG=-all
# No display here, and the test programs need neither .NET nor a browser
# engine: keep wineboot from looking for their installers.
export WINEDLLOVERRIDES="mscoree=;mshtml="
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
trap 'timeout 60 wineserver -k >/dev/null 2>&1 || true' EXIT
# A server that outlives each test program, and a prefix made before the first
# test: otherwise every test waits for Wine's start-up of its own.
timeout 60 wineserver -p >/dev/null 2>&1
timeout 300 wineboot -i >/dev/null 2>&1
timeout 1200 ctest --test-dir "$build" --output-on-failure --timeout 120
