#!/usr/bin/env bash
# The Debian packages as a user gets them: built by scripts/package-deb.sh,
# checked by lintian, desktop-file-validate and appstreamcli, installed with
# apt, used (the CLI lists, the window answers --version without a display, the
# completions complete), and removed without a trace.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/build-deb/out"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

fail() { echo "package tests: $*" >&2; exit 1; }

rm -rf "$out"
bash "$root/scripts/package-deb.sh" "$out" >/dev/null
version=$(sed -n 's/^project(orvanta VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
arch=$(dpkg --print-architecture)
cli_deb="$out/orvanta-cli_${version}_${arch}.deb"
app_deb="$out/orvanta_${version}_${arch}.deb"
[[ -f $cli_deb && -f $app_deb ]] || fail "the two packages were not built"

echo "-- lintian"
lintian --fail-on error --display-level ">=warning" "$cli_deb" "$app_deb"

echo "-- the server's package pulls in no GUI library"
if dpkg-deb -f "$cli_deb" Depends | grep -Eq 'gtk|webkit|soup|gdk|javascriptcore'; then
  fail "orvanta-cli depends on GUI libraries: $(dpkg-deb -f "$cli_deb" Depends)"
fi
dpkg-deb -f "$app_deb" Depends | grep -q "orvanta-cli (= $version)" || fail "orvanta does not depend on orvanta-cli"
# npm's methods are the ones that work where the vendors' hosts are blocked:
# recommended, never required, so a server without Node.js installs it too.
[[ $(dpkg-deb -f "$cli_deb" Recommends) == "nodejs, npm" ]] ||
  fail "orvanta-cli recommends: $(dpkg-deb -f "$cli_deb" Recommends)"
[[ $(dpkg-deb -f "$cli_deb" Suggests) == "ansible-core" ]] ||
  fail "orvanta-cli suggests: $(dpkg-deb -f "$cli_deb" Suggests)"
if dpkg-deb -f "$cli_deb" Depends | grep -Eq 'nodejs|npm'; then
  fail "orvanta-cli depends on Node.js: $(dpkg-deb -f "$cli_deb" Depends)"
fi

echo "-- desktop entry and metainfo, as packaged"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$app_deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/com.orvanta.app.desktop"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/com.orvanta.app.metainfo.xml"

echo "-- installed with apt"
for pkg in orvanta orvanta-cli; do
  if dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -q installed; then
    "${sudo_cmd[@]}" apt-get purge -y -qq "$pkg" >/dev/null
  fi
done
# Without what they recommend: a fresh machine would pull Debian's Node.js and
# its many packages into the test.
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$cli_deb" "$app_deb" >/dev/null

# A user of the installed packages: an empty home, the fixture npm in place of
# the registry, no display.
home=$(mktemp -d)
run_user() {
  env -i HOME="$home" PATH="$root/tests/fixtures/bin:/usr/bin:/bin" LANG=C.UTF-8 "$@"
}
listed=$(run_user /usr/bin/orvanta-cli list) || fail "orvanta-cli list failed"
grep -Eq '^claude-code +Claude Code +not installed' <<<"$listed" || fail "unexpected list: $listed"
[[ $(run_user /usr/bin/orvanta-cli --version) == "orvanta-cli $version" ]] || fail "orvanta-cli --version"
[[ $(run_user /usr/bin/orvanta --version) == "orvanta $version" ]] || fail "orvanta --version"
run_user /usr/bin/orvanta --help | grep -q orvanta-cli || fail "orvanta --help"
for page in orvanta orvanta-cli orvanta-headless; do
  man -w "$page" >/dev/null || fail "no man page $page"
done

echo "-- the daily check's user units: valid as installed, and off until the user turns them on"
units=(/usr/lib/systemd/user/orvanta-check.service /usr/lib/systemd/user/orvanta-check.timer)
for unit in "${units[@]}"; do [[ -f $unit ]] || fail "no user unit $unit"; done
runtime=$(mktemp -d)
XDG_RUNTIME_DIR=$runtime systemd-analyze verify --user "${units[@]}" || fail "systemd-analyze verify refuses the units"
rm -rf "$runtime"
if compgen -G "/etc/systemd/user/*.wants/orvanta-check.*" >/dev/null; then
  fail "the package turned the daily check on"
fi

echo "-- Debian's ansible-core finds the packaged collection where it looks by itself"
for module in tool facts; do
  run_user ansible-doc -t module "orvanta.tools.$module" | grep -q "executable" ||
    fail "ansible-doc does not find orvanta.tools.$module"
done

echo "-- completions (bash, zsh, fish) offer the commands and the catalog's tools"
tools=$(awk 'NR > 1 { print $1 }' <<<"$listed" | sort | tr '\n' ' ')
complete_bash() {
  run_user bash -c 'source /usr/share/bash-completion/completions/orvanta-cli
    read -ra COMP_WORDS <<<"$1"; [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _orvanta_cli; printf "%s\n" "${COMPREPLY[@]}"' _ "$1"
}
[[ $(complete_bash "orvanta-cli ins") == install ]] || fail "bash: $(complete_bash "orvanta-cli ins")"
got=$(complete_bash "orvanta-cli settings --language " | tr '\n' ' ')
[[ $got == "zh en system " ]] || fail "bash offers languages [$got]"
got=$(complete_bash "orvanta-cli install " | grep -v '^-' | sort | tr '\n' ' ')
[[ $got == "$tools" ]] || fail "bash offers tools [$got], the catalog has [$tools]"
got=$(run_user fish -c 'complete -C "orvanta-cli install "' | cut -f1 | grep -v '^-' | sort | tr '\n' ' ')
[[ $got == "$tools" ]] || fail "fish offers tools [$got], the catalog has [$tools]"
got=$(run_user fish -c 'complete -C "orvanta-cli up"' | cut -f1)
[[ $got == update ]] || fail "fish: $got"
zsh -n /usr/share/zsh/vendor-completions/_orvanta-cli
got=$(run_user zsh -fc 'autoload -U compinit && compinit -u -d "$HOME/.zcompdump" && print -r -- $_comps[orvanta-cli]')
[[ $got == _orvanta-cli ]] || fail "zsh does not know the completion: [$got]"

echo "-- removed cleanly"
"${sudo_cmd[@]}" apt-get purge -y -qq orvanta orvanta-cli >/dev/null
for pkg in orvanta orvanta-cli; do
  if dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -q installed; then
    fail "$pkg is still installed"
  fi
done
left=()
for deb in "$cli_deb" "$app_deb"; do
  while IFS= read -r path; do
    [[ -e "/$path" && ! -d "/$path" ]] && left+=("/$path")
  done < <(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||')
done
[[ ${#left[@]} -eq 0 ]] || fail "left behind: ${left[*]}"
rm -rf "$home"
echo "package tests: passed"
