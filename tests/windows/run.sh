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
# The desktop notice needs a notification area: explorer's, in a virtual
# desktop on a private X display, made the prefix's default desktop for
# this one run (whichever process comes first starts it then).
desktop_key='HKCU\Software\Wine\Explorer'
timeout 60 wine reg add "$desktop_key" /v Desktop /d Default /f >/dev/null
timeout 60 wine reg add "$desktop_key\Desktops" /v Default /d 800x600 /f >/dev/null
timeout 60 wineserver -k >/dev/null 2>&1 || true
timeout 60 wineserver -w || true
notice_display=$(bash -c 'exec 3>&1; Xvfb -displayfd 3 -screen 0 1024x768x24 >/dev/null 2>&1 &
  echo "$!" >"$1"' _ "$build/xvfb.pid" | head -n1)
trap 'kill "$(cat "$build/xvfb.pid")" 2>/dev/null || true; timeout 60 wineserver -k >/dev/null 2>&1 || true' EXIT
DISPLAY=":$notice_display" ORVANTA_NOTICE_TRAY=1 timeout 120 \
  wine "$build/tests/windows/orvanta_win32_tests.exe" --gtest_filter='DesktopNotice*'
timeout 60 wineserver -k >/dev/null 2>&1 || true
timeout 60 wineserver -w || true
kill "$(cat "$build/xvfb.pid")" 2>/dev/null || true
timeout 60 wineserver -p >/dev/null 2>&1
timeout 60 wine reg delete "$desktop_key" /v Desktop /f >/dev/null
bash tests/windows/console.sh "$build"
# The page served by the Windows build, driven by Debian's Chromium.
/usr/bin/python3 tests/windows/served.py "$build"

# The archive a Windows user unpacks: the two programs and the README's
# section for them, nothing to install. Unpacked elsewhere, it runs as it is.
archive=$(bash scripts/package-win.sh "$build/package")
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"; timeout 60 wineserver -k >/dev/null 2>&1 || true' EXIT
(cd "$unpacked" && cmake -E tar xf "$archive")
folder="$unpacked/$(basename "$archive" .zip)"
listed=$(cd "$folder" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
[[ "$listed" == "./README.txt ./orvanta-cli.exe ./orvanta-headless.exe ./orvanta.exe " ]] ||
  { echo "FAILED: the archive holds $listed" >&2; exit 1; }
grep -q "orvanta-cli.exe" "$folder/README.txt" || { echo "FAILED: README.txt" >&2; exit 1; }
[[ "$(timeout 120 wine "$folder/orvanta-cli.exe" --version)" == "orvanta-cli $(
  sed -n 's/^project(orvanta VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"* ]] ||
  { echo "FAILED: the unpacked orvanta-cli.exe" >&2; exit 1; }
echo '{"id":1,"cmd":"get_os_type"}' | timeout 120 wine "$folder/orvanta-headless.exe" |
  grep -q '"ok":"windows"' || { echo "FAILED: the unpacked orvanta-headless.exe" >&2; exit 1; }
echo "ok: $archive"
