#!/usr/bin/env bash
# Builds the Windows archive into OUTDIR from the MinGW build (build-win, or
# ORVANTA_WIN_BUILD): orvanta-VERSION-windows-x64.zip, one folder holding
# orvanta.exe, orvanta-cli.exe, orvanta-headless.exe (stripped; fully static, so nothing
# else is installed) and README.txt, the README's section for Windows.
# Usage: scripts/package-win.sh OUTDIR   (after tests/windows/run.sh, or a build of build-win)
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/${ORVANTA_WIN_BUILD:-build-win}"
out="$(mkdir -p "$1" && cd "$1" && pwd)"

version=$(sed -n 's/^project(orvanta VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name="orvanta-$version-windows-x64"
stage="$build/archive/$name"
rm -rf "$build/archive"
mkdir -p "$stage"
cmake --build "$build" --target orvanta orvanta-cli orvanta-headless >/dev/null
for exe in orvanta.exe orvanta-cli.exe orvanta-headless.exe; do
  x86_64-w64-mingw32-strip -o "$stage/$exe" "$build/$exe"
done
# The section from its heading to the next one of the same level, with
# Windows line ends so that Notepad shows its lines.
awk '/^## /{on = ($0 == "## On Windows")} on' "$root/README.md" | sed 's/$/\r/' >"$stage/README.txt"
[[ -s "$stage/README.txt" ]] || { echo "README.md has no section \"## On Windows\"" >&2; exit 1; }
rm -f "$out/$name.zip"
(cd "$build/archive" && cmake -E tar cf "$out/$name.zip" --format=zip "$name")
echo "$out/$name.zip"
