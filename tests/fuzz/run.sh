#!/usr/bin/env bash
# Bounded fuzzing of the request path, the output-line cutter and the readers of what
# comes from outside (registry documents, package.json, npmrc) under
# AddressSanitizer and UndefinedBehaviorSanitizer. Any crash fails the run;
# its input is left in build-fuzz/artifacts/ and belongs, once fixed, in
# tests/fuzz/regressions/<target>/, which every run replays first.
#   FUZZ_SECONDS=<seconds per target, default 60>
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANTA_FUZZ=ON -DORVANTA_SANITIZE=address -DORVANTA_GUI=OFF -DORVANTA_TESTS=OFF \
  -DORVANTA_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_request fuzz_lines fuzz_registry fuzz_manifest fuzz_npmrc fuzz_bundle
mkdir -p build-fuzz/artifacts
# The request path reaches npm and the registry (check_updates, start_update): the fixture
# programs stand in for them, and a home of its own keeps their files, so no input reaches the
# network or the user's folders.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_STATE_HOME="$home/.local/state"
export PATH="$PWD/tests/fixtures/bin:$PATH"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in fuzz_request fuzz_lines fuzz_registry fuzz_manifest fuzz_npmrc fuzz_bundle; do
  seeds=tests/fuzz/corpus/${target#fuzz_}
  regressions=tests/fuzz/regressions/$target
  work=build-fuzz/corpus/$target
  mkdir -p "$work"
  if compgen -G "$regressions/[!.]*" >/dev/null; then
    "./build-fuzz/$target" "$regressions"/[!.]*
  fi
  echo "== $target for ${seconds}s"
  status=0
  "./build-fuzz/$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$target-" "$work" "$seeds" >"build-fuzz/$target.log" 2>&1 ||
    status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "build-fuzz/$target.log" || true
  if [[ $status -ne 0 ]]; then
    tail -n 60 "build-fuzz/$target.log"
    exit "$status"
  fi
done
