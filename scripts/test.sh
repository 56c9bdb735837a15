#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#  - the unit, process and harness tests (GoogleTest) and the benchmarks' short form;
#  - the real window under Xvfb, driven through WebKitWebDriver;
#  - the page in headless Chromium;
#  - the Windows platform layer, cross-built with MinGW, under Wine;
#  - the Ansible collection, driven by Debian's ansible-core over the local
#    connection;
#  - the Debian packages: lintian, desktop-file-validate, appstreamcli, and an
#    install, a use and a removal with apt;
#  - the unit, process and harness tests again under AddressSanitizer with
#    UndefinedBehaviorSanitizer, and under ThreadSanitizer, built with Clang
#    (the sanitizers' own compiler, and twice as quick to build as GCC here);
#  - stress and soak runs through orvanta-headless, the stress also under TSan;
#  - a bounded libFuzzer run over the request path and the output-line cutter.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build test
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

# Each stage says when it starts, in seconds since the run began, so a run
# that grows shows where.
stage() { echo "== $* (at ${SECONDS}s)"; }

stage "plain build"
run_suite build -DORVANTA_AUTOMATION=ON
stage "benchmarks, short form (figures are ratios against a floor measured in the same run)"
./build/bench/orvanta_bench --short
stage "the window under Xvfb"
ORVANTA_BUILD="$PWD/build" bash tests/e2e/run.sh
stage "window benchmarks, short form"
ORVANTA_BUILD="$PWD/build" dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 bench/window_bench.py --short
if [[ -x tests/page/run.sh ]]; then
  stage "the page in headless Chromium"
  ORVANTA_SCREENSHOTS="$PWD/build/screenshots/page" bash tests/page/run.sh
fi
stage "the Windows layer, cross-built with MinGW, under Wine"
bash tests/windows/run.sh
stage "the Ansible collection with Debian's ansible-core, against this machine"
ORVANTA_BUILD="$PWD/build" bash tests/ansible/run.sh
stage "the Debian packages: built, checked, installed with apt, used and removed"
bash tests/package/run.sh
clang=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
stage "AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DORVANTA_SANITIZE=address -DORVANTA_GUI=OFF -DORVANTA_BENCH=OFF "${clang[@]}"
stage "ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_suite build-tsan -DORVANTA_SANITIZE=thread -DORVANTA_GUI=OFF -DORVANTA_BENCH=OFF "${clang[@]}"
stage "stress and soak through orvanta-headless (plain, and the stress again under TSan)"
ORVANTA_BUILD="$PWD/build" ORVANTA_TSAN_BUILD="$PWD/build-tsan" bash tests/stress/run.sh
stage "fuzzing, bounded"
FUZZ_SECONDS=${FUZZ_SECONDS:-60} bash tests/fuzz/run.sh
echo "All tests passed."
