#!/usr/bin/env bash
# orvanta-cli.exe on a console, as Wine gives it one when started from a
# terminal (here a pseudo-terminal made by script(1)): colours through the
# console's virtual-terminal processing, none with NO_COLOR or into a pipe,
# Chinese shown whole, the progress line on the console only.
# Usage: tests/windows/console.sh BUILD   (WINEPREFIX set up by tests/windows/run.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
cli="$1/orvanta-cli.exe"
fixtures="Z:$(pwd | tr / '\\')\\tests\\windows\\fixtures\\bin"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
win_profile="Z:$(echo "$profile" | tr / '\\')"
failed=0

# On a console: what the screen got. In a pipe: what the pipe got.
on_console() { timeout 120 script -qec "$*" /dev/null </dev/null; }
run_env() {
  echo env "APPDATA=$win_profile\\Roaming" "LOCALAPPDATA=$win_profile\\Local" \
    "WINEPATH=$fixtures" LANGUAGE=en "$@"
}
check() {  # WHAT, then a command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

esc=$'\033'
screen=$(on_console "$(run_env wine "$cli" list)")
check "a console shows colours" grep -q "${esc}\[1mTOOL${esc}\[0m" <<<"$screen"
screen=$(on_console "$(run_env NO_COLOR=1 wine "$cli" list)")
check "NO_COLOR leaves them out" bash -c '! grep -q "\[1m" <<<"$1"' _ "$screen"
check "  and the table is still there" grep -q "claude-code   Claude Code" <<<"$screen"
piped=$($(run_env wine "$cli" list) 2>/dev/null | cat)
check "a pipe gets no escape sequence" bash -c '! grep -q "$1" <<<"$2"' _ "$esc" "$piped"
screen=$(on_console "$(run_env LANGUAGE=zh_CN wine "$cli" list)")
check "Chinese reaches the console whole" grep -q "未安装" <<<"$screen"

# The fixture curl hands over an installer that installs nothing: a task
# that ends at once, failing.
screen=$(on_console "$(run_env wine "$cli" install qwen-code)" || true)
check "a task draws its progress line on a console" grep -q $'\r'"${esc}\[K${esc}\[1m[|/\\-]" <<<"$screen"
piped=$($(run_env wine "$cli" install qwen-code) 2>/dev/null | cat || true)
check "  and none into a pipe" bash -c '! grep -q "$1" <<<"$2"' _ "$esc" "$piped"
check "  which gets the task's lines" grep -q "qwen installer args: --source bailian" <<<"$piped"
exit "$failed"
