#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#  - the unit, process and harness tests (GoogleTest) and the benchmarks' short form;
#  - the real window under Xvfb, driven through WebKitWebDriver;
#  - the page in headless Chromium;
#  - the Windows platform layer, cross-built with MinGW, under Wine;
#  - the Ansible collection, driven by Debian's ansible-core over the local
#    connection;
#  - the Debian packages, made from the plain build: lintian,
#    desktop-file-validate, appstreamcli, and an install, a use and a removal
#    with apt;
#  - the unit, process and harness tests again under AddressSanitizer with
#    UndefinedBehaviorSanitizer, and under ThreadSanitizer, built with Clang
#    (the sanitizers' own compiler, and twice as quick to build as GCC here);
#  - stress and soak runs through orvanta-headless, the stress also under TSan;
#  - a bounded libFuzzer run over the request path and the output-line cutter,
#    built in the AddressSanitizer tree.
#
# First the plain build, its unit tests, the short benchmarks and the window's
# tests run alone, so that a fault there ends the run within minutes. Then the plan below runs: its
# lanes side by side, the stages of one lane one after another. Every stage of
# the plan writes a log of its own into build/test-logs/; the run says when
# each stage started and how long it took, prints the whole log of every stage
# that failed and fails when any did. The window and the page suites also run
# several of their modules at once, each with its own display, session bus,
# browser and home.
#
# Adding a stage is one line in the plan:
#     stage LANE "what it tests" COMMAND [ARGUMENT...]
# A new LANE runs beside the others; the name of an existing lane runs the stage
# after that lane's stages, which is for a stage that needs what they made (the
# stress needs build-tsan), since a lane stops at its first failure. A stage
# that mostly computes (a build, sanitizer tests, fuzzing) starts its command
# with `niced`, so that on few cores the stages that wait on a browser, Wine or
# apt still get a core when they need one. COMMAND may be a function of this
# script; a stage with environment of its own is written as one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build test
jobs=$(nproc)
# Three lanes build at once (the two sanitizer trees and the Windows layer):
# each gets a third of the cores.
lane_jobs=$(((jobs + 2) / 3))

# A suite's tests run as many at once as its build's jobs: beside the other
# lanes, tests that bound a wait to a second must still get a core in time.
run_suite() {
  local dir=$1 suite_jobs=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j"$suite_jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$suite_jobs"
}

# ---- the first stage, alone: stops the run at its first failure
echo "== plain build, unit tests and the benchmarks' short form (at ${SECONDS}s)"
# Debian's hardening flags, so that the packages are made from this very build.
mapfile -t hardening < <(bash scripts/package-deb.sh --cmake-flags)
run_suite build "$jobs" -DORVANTA_AUTOMATION=ON "${hardening[@]}"
echo "== benchmarks, short form (figures are ratios against a floor measured in the same run) (at ${SECONDS}s)"
./build/bench/orvanta_bench --short
# The window's tests wait on a real web view, its tools' probes and their tasks: they run before
# the builds below load every core, as a user's desktop is not a build farm either.
echo "== the window under Xvfb (at ${SECONDS}s)"
ORVANTA_BUILD="$PWD/build" bash tests/e2e/run.sh
echo "== first stage passed in ${SECONDS}s"

# ---- the plan
niced() { renice -n 10 -p "$BASHPID" >/dev/null && "$@"; }
window_benchmarks() {
  ORVANTA_BUILD="$PWD/build" dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
    /usr/bin/python3 bench/window_bench.py --short
}
clang=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
asan_suite() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-asan "$lane_jobs" -DORVANTA_SANITIZE=address -DORVANTA_GUI=OFF -DORVANTA_BENCH=OFF \
    -DORVANTA_FUZZ=ON "${clang[@]}"
}
# GLib's slice allocator reuses memory behind TSan's back (with plain malloc TSan sees each
# reuse), and tests/tsan.supp names the libraries whose locks it cannot see.
tsan_suite() {
  G_SLICE=always-malloc TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$PWD/tests/tsan.supp" \
    run_suite build-tsan "$lane_jobs" -DORVANTA_SANITIZE=thread -DORVANTA_GUI=OFF -DORVANTA_BENCH=OFF "${clang[@]}"
}

names=() titles=() commands=()
stage() {
  names+=("$1") titles+=("$2")
  shift 2
  commands+=("$(printf '%q ' "$@")")
}

stage window "window benchmarks, short form" window_benchmarks
stage page "the page in headless Chromium" env ORVANTA_SCREENSHOTS="$PWD/build/screenshots/page" bash tests/page/run.sh
stage windows "the Windows layer, cross-built with MinGW, under Wine" niced env ORVANTA_WIN_JOBS="$lane_jobs" bash tests/windows/run.sh
stage packages "the Ansible collection with Debian's ansible-core, against this machine" env ORVANTA_BUILD="$PWD/build" bash tests/ansible/run.sh
stage packages "the Debian packages of the plain build: checked, installed with apt, used and removed" env ORVANTA_DEB_FROM="$PWD/build" bash tests/package/run.sh
stage asan "AddressSanitizer + UndefinedBehaviorSanitizer" niced asan_suite
stage asan "fuzzing, bounded, in the AddressSanitizer tree" niced env ORVANTA_FUZZ_BUILD="$PWD/build-asan" FUZZ_SECONDS="${FUZZ_SECONDS:-60}" FUZZ_JOBS="$lane_jobs" bash tests/fuzz/run.sh
stage tsan "ThreadSanitizer" niced tsan_suite
stage tsan "stress and soak through orvanta-headless (plain, and the stress again under TSan)" niced env ORVANTA_BUILD="$PWD/build" ORVANTA_TSAN_BUILD="$PWD/build-tsan" bash tests/stress/run.sh

# ---- running the plan
logs=$PWD/build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
log_of() { printf '%s/%02d-%s.log' "$logs" "$1" "${names[$1]}"; }

# The stages of one lane in order; a failure skips the rest of the lane.
run_lane() {
  local lane=$1 i start status=0
  for i in "${!names[@]}"; do
    [[ ${names[$i]} == "$lane" ]] || continue
    if [[ $status -ne 0 ]]; then
      echo "skipped: an earlier stage of lane $lane failed" >"$(log_of "$i")"
      echo "skipped 0 0" >"$logs/$i.result"
      continue
    fi
    start=$SECONDS
    echo "== [$lane] ${titles[$i]} (at ${start}s)"
    set +e
    (set -e; eval "${commands[$i]}") >"$(log_of "$i")" 2>&1 </dev/null
    status=$?
    set -e
    echo "$status $start $((SECONDS - start))" >"$logs/$i.result"
    echo "== [$lane] ${titles[$i]}: $([[ $status -eq 0 ]] && echo passed || echo "FAILED (exit $status)") in $((SECONDS - start))s"
  done
}

lanes=()
for lane in "${names[@]}"; do
  [[ " ${lanes[*]} " == *" $lane "* ]] || lanes+=("$lane")
done
pids=()
for lane in "${lanes[@]}"; do
  run_lane "$lane" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

echo "== stages (start and duration in seconds since the run began)"
failed=()
for i in "${!names[@]}"; do
  read -r status start took <"$logs/$i.result" 2>/dev/null || { status=lost start=0 took=0; }
  printf '%6ss %6ss  %-9s %-8s %s\n' "$start" "$took" "${names[$i]}" \
    "$([[ $status == 0 ]] && echo ok || echo "$status")" "${titles[$i]}"
  [[ $status == 0 ]] || failed+=("$i")
done
for i in "${failed[@]}"; do
  echo
  echo "======== FAILED: [${names[$i]}] ${titles[$i]} ($(log_of "$i"))"
  cat "$(log_of "$i")"
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "${#failed[@]} stage(s) failed after ${SECONDS}s."
  exit 1
fi
echo "All tests passed in ${SECONDS}s."
