#!/usr/bin/env bash
# Installs the Debian packages a purpose needs, only those that are missing, and generates the
# locales it needs when they are not there yet.
# Usage: scripts/deps.sh build|test [...]
#        scripts/deps.sh --list build|test [...]   (prints the packages, one a line)
set -euo pipefail

# build: what the app needs to build and to run. The page's monospaced text needs a monospaced
# family that fontconfig has under every system language (DejaVu Sans Mono), its Chinese text a
# CJK face, and its symbols (⏹ and friends) a font that has them.
declare -A PACKAGES=(
  [build]="cmake ninja-build g++ pkg-config nlohmann-json3-dev libboost1.81-dev libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libcli11-dev libcurl4-openssl-dev libglib2.0-dev fonts-dejavu-core fonts-noto-cjk fonts-symbola"
  [test]="libgtest-dev libgmock-dev googletest xvfb xauth dbus-daemon python3-dbusmock libglib2.0-bin systemd webkit2gtk-driver python3-selenium chromium chromium-driver clang-14 libclang-rt-14-dev g++-mingw-w64-x86-64-posix wine wine64 locales zsh fish strace xdotool dpkg-dev lintian desktop-file-utils appstream man-db"
)
# Installed without what they recommend: Debian's ansible-core would pull in a whole toolbox the
# collection's tests do not use.
declare -A LEAN_PACKAGES=(
  [test]="ansible-core"
)
# The window tests run the app under a Chinese and an English system language.
declare -A LOCALES=(
  [test]="zh_CN.UTF-8 en_US.UTF-8"
)

list=false
if [[ ${1-} == --list ]]; then
  list=true
  shift
fi

wanted=()
lean=()
locales=()
for purpose in "$@"; do
  [[ -n "${PACKAGES[$purpose]+x}" ]] || { echo "unknown purpose: $purpose" >&2; exit 2; }
  # shellcheck disable=SC2206
  wanted+=(${PACKAGES[$purpose]})
  # shellcheck disable=SC2206
  lean+=(${LEAN_PACKAGES[$purpose]-})
  # shellcheck disable=SC2206
  locales+=(${LOCALES[$purpose]-})
done

if $list; then
  printf '%s\n' "${wanted[@]}" "${lean[@]}"
  exit 0
fi

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$pkg")
done
# The page tests fetch axe-core with npm: Debian's npm only when no npm is there already (one
# from elsewhere does as well).
for purpose in "$@"; do
  if [[ $purpose == test ]] && ! command -v npm >/dev/null; then
    status=$(dpkg-query -W -f='${db:Status-Status}' npm 2>/dev/null || true)
    [[ "$status" == installed ]] || missing+=(npm)
  fi
done
missing_lean=()
for pkg in "${lean[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing_lean+=("$pkg")
done
if [[ ${#missing[@]} -gt 0 || ${#missing_lean[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]} ${missing_lean[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
fi
if [[ ${#missing[@]} -gt 0 ]]; then
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
if [[ ${#missing_lean[@]} -gt 0 ]]; then
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing_lean[@]}"
fi

# `locale -a` spells zh_CN.UTF-8 as zh_CN.utf8.
have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8$/utf8/')
for name in "${locales[@]}"; do
  key=$(tr '[:upper:]' '[:lower:]' <<<"$name" | sed 's/utf-8$/utf8/')
  grep -qxF "$key" <<<"$have" && continue
  echo "Generating locale: $name"
  "${sudo_cmd[@]}" localedef -i "${name%%.*}" -f "${name#*.}" "$name"
done
