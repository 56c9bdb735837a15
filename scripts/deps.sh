#!/usr/bin/env bash
# Installs the Debian packages a purpose needs, only those that are missing.
# Usage: scripts/deps.sh build|test [...]
set -euo pipefail

declare -A PACKAGES=(
  [build]="cmake ninja-build g++ pkg-config nlohmann-json3-dev libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev fonts-noto-cjk"
  [test]="libgtest-dev libgmock-dev googletest xvfb xauth webkit2gtk-driver python3-selenium chromium chromium-driver clang-14 libclang-rt-14-dev g++-mingw-w64-x86-64-posix wine wine64"
)

wanted=()
for purpose in "$@"; do
  [[ -n "${PACKAGES[$purpose]+x}" ]] || { echo "unknown purpose: $purpose" >&2; exit 2; }
  # shellcheck disable=SC2206
  wanted+=(${PACKAGES[$purpose]})
done

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
