#!/usr/bin/env bash
# Bounded fuzzing of the request path, the output-line cutter and the readers of what
# comes from outside (registry documents, package.json, npmrc) under
# AddressSanitizer and UndefinedBehaviorSanitizer. Any crash fails the run;
# its input is left in <build>/artifacts/ and belongs, once fixed, in
# tests/fuzz/regressions/<target>/, which every run replays first.
#   FUZZ_SECONDS=<seconds per target, default 60>
#   FUZZ_JOBS=<targets fuzzed at once, default 1>: each has its FUZZ_SECONDS and a core
#   ORVANTA_FUZZ_BUILD=<a build configured with ORVANTA_FUZZ=ON and the address sanitizer>
#     (default: build-fuzz, configured here)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
fuzz_jobs=${FUZZ_JOBS:-1}
build=${ORVANTA_FUZZ_BUILD:-build-fuzz}
if [[ -z ${ORVANTA_FUZZ_BUILD-} ]]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANTA_FUZZ=ON -DORVANTA_SANITIZE=address -DORVANTA_GUI=OFF -DORVANTA_TESTS=OFF \
    -DORVANTA_BENCH=OFF >/dev/null
fi
build=$(cd "$build" && pwd)
targets=(fuzz_request fuzz_lines fuzz_registry fuzz_manifest fuzz_npmrc fuzz_bundle)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
mkdir -p "$build/artifacts"
# The request path reaches npm and the registry (check_updates, start_update): the fixture
# programs stand in for them, and a home of its own keeps their files, so no input reaches the
# network or the user's folders.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_STATE_HOME="$home/.local/state"
export PATH="$PWD/tests/fixtures/bin:$PATH"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# One target: its regressions replayed, then fuzzed; its figures, or the end of its log.
fuzz() {
  local target=$1 status=0
  local seeds=tests/fuzz/corpus/${target#fuzz_} regressions=tests/fuzz/regressions/$target
  local work=$build/corpus/$target log=$build/$target.log
  mkdir -p "$work"
  if compgen -G "$regressions/[!.]*" >/dev/null; then
    "$build/$target" "$regressions"/[!.]* >"$log" 2>&1 || { tail -n 60 "$log"; return 1; }
  fi
  "$build/$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$work" "$seeds" >"$log" 2>&1 || status=$?
  echo "== $target for ${seconds}s"
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$log" || true
  if [[ $status -ne 0 ]]; then
    tail -n 60 "$log"
    return "$status"
  fi
}

# Up to FUZZ_JOBS targets at once; each one's lines are printed once it ends.
fuzz_and_show() {
  local status=0
  fuzz "$1" >"$build/$1.summary" 2>&1 || status=$?
  cat "$build/$1.summary"
  return "$status"
}
failed=0
running=0
for target in "${targets[@]}"; do
  if [[ $running -ge $fuzz_jobs ]]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_and_show "$target" &
  running=$((running + 1))
done
while [[ $running -gt 0 ]]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
