#!/usr/bin/env bash
# Builds the two Debian packages into OUTDIR:
#   orvanta-cli  orvanta-cli, orvanta-headless, shell completions, man pages;
#                no GUI libraries, so a server installs it alone;
#   orvanta      the window, its desktop entry, icon, AppStream metainfo and
#                man page; depends on orvanta-cli.
# Run-time dependencies come from the binaries (dpkg-shlibdeps) plus what the
# catalog's scripts and the page need (curl and the fonts; bash is essential,
# so it is never listed). Binaries are built with Debian's hardening flags and
# stripped.
# Usage: scripts/package-deb.sh OUTDIR   (needs dpkg-dev and the build packages)
#        scripts/package-deb.sh --cmake-flags   (prints the CMake arguments of those flags and of
#        the packages' prefix, one a line)
# With ORVANTA_DEB_FROM=<build folder> the packages come from that build instead of a Release
# build of their own: the test command packages the build its tests ran on. That build must have
# been configured with the arguments --cmake-flags prints (checked here) and without a sanitizer;
# with automation on, the window that is packaged is the one built without it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# Debian's hardening flags (PIE, RELRO, stack protector, fortify) for the build, and the
# packages' prefix: files configured at build time (the daily check's user unit names the
# program's path) must name where the package puts it.
hardening_args() {
  local var flag
  for var in C:CFLAGS CXX:CXXFLAGS EXE_LINKER:LDFLAGS; do
    flag=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "${var#*:}")
    echo "-DCMAKE_${var%%:*}_FLAGS=$flag"
  done
  echo "-DCMAKE_INSTALL_PREFIX=/usr"
}
if [[ ${1-} == --cmake-flags ]]; then
  hardening_args
  exit 0
fi
[[ $# -eq 1 ]] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
mkdir -p "$1"
out="$(cd "$1" && pwd)"

version=$(sed -n 's/^project(orvanta VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
arch=$(dpkg --print-architecture)
maintainer="The Orvanta developers <developers@orvanta.org>"

mapfile -t hardening < <(hardening_args)
if [[ -n ${ORVANTA_DEB_FROM-} ]]; then
  build="$(cd "$ORVANTA_DEB_FROM" && pwd)"
  cache="$build/CMakeCache.txt"
  for arg in "${hardening[@]}"; do
    name=${arg%%=*} value=${arg#*=}
    # The type is UNINITIALIZED for the flags of a language the project does not use.
    [[ $(sed -n "s/^${name#-D}:[A-Z]*=//p" "$cache") == "$value" ]] ||
      { echo "$build was not configured with $arg" >&2; exit 1; }
  done
  if grep -q '^ORVANTA_SANITIZE:STRING=.' "$cache" || grep -q '^CMAKE_BUILD_TYPE:STRING=Debug$' "$cache"; then
    echo "$build is a sanitizer or debug build: no package comes from it" >&2
    exit 1
  fi
  cmake --build "$build" --target orvanta-cli orvanta-headless
  if grep -q '^ORVANTA_AUTOMATION:BOOL=ON$' "$cache"; then
    cmake --build "$build" --target orvanta-shipped
  else
    cmake --build "$build" --target orvanta
  fi
  stage="$build/deb-stage"
else
  build="$root/build-deb"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DORVANTA_TESTS=OFF -DORVANTA_BENCH=OFF "${hardening[@]}" >/dev/null
  cmake --build "$build"
  stage="$build/stage"
fi

rm -rf "$stage"
for component in cli app; do
  DESTDIR="$stage/$component" cmake --install "$build" --prefix /usr --component "$component" >/dev/null
done

# The dependencies the binaries' libraries bring, as "pkg (>= v), ...".
shlib_depends() {
  local dir
  dir=$(mktemp -d)
  mkdir "$dir/debian"
  printf 'Source: orvanta\n\nPackage: orvanta\nArchitecture: any\n' >"$dir/debian/control"
  (cd "$dir" && dpkg-shlibdeps -O "$@" 2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
  rm -rf "$dir"
}

# package NAME COMPONENT EXTRA_DEPENDS SUMMARY DESCRIPTION [FIELDS]: FIELDS
# are further control lines, such as "Recommends: …".
package() {
  local name=$1 component=$2 extra=$3 summary=$4 description=$5 fields=${6:-}
  local tree="$stage/$component"
  local doc="$tree/usr/share/doc/$name"

  find "$tree/usr/bin" -type f -exec strip --strip-unneeded --remove-section=.comment \
    --remove-section=.note {} +
  find "$tree/usr/share/man" -type f -name '*.1' -exec gzip -9n {} +

  mkdir -p "$doc"
  cat >"$doc/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: orvanta
Upstream-Contact: $maintainer

Files: *
Copyright: 2026 The Orvanta developers
License: MIT

License: MIT
 Permission is hereby granted, free of charge, to any person obtaining a copy
 of this software and associated documentation files (the "Software"), to deal
 in the Software without restriction, including without limitation the rights
 to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
 copies of the Software, and to permit persons to whom the Software is
 furnished to do so, subject to the following conditions:
 .
 The above copyright notice and this permission notice shall be included in all
 copies or substantial portions of the Software.
 .
 THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
 IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
 FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
 AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
 LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
 OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
 SOFTWARE.
COPYRIGHT
  gzip -9n >"$doc/changelog.gz" <<CHANGELOG
orvanta ($version) unstable; urgency=medium

  * Updates of the tools under a policy, a task history, orvanta-cli for
    terminals and servers, and Debian packages.

 -- $maintainer  Tue, 15 Dec 2026 12:00:00 +0000

orvanta (0.1.0) unstable; urgency=medium

  * First release: install, uninstall, cancel and verify five tools.

 -- $maintainer  Sun, 01 Nov 2026 12:00:00 +0000
CHANGELOG

  local binaries=() f
  for f in "$tree"/usr/bin/*; do binaries+=("-e$f"); done
  local depends
  depends=$(shlib_depends "${binaries[@]}")
  [[ -n $extra ]] && depends="$depends, $extra"

  # Files 644, programs and folders 755, whatever the umask of the build.
  find "$tree" -type d -exec chmod 755 {} +
  find "$tree" -type f -exec chmod 644 {} +
  chmod 755 "$tree"/usr/bin/*

  mkdir -p "$tree/DEBIAN"
  (cd "$tree" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  chmod 644 "$tree/DEBIAN/md5sums"
  local size
  size=$(du -sk --exclude=DEBIAN "$tree" | cut -f1)
  cat >"$tree/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends
${fields:+$fields
}Section: devel
Priority: optional
Description: $summary
$description
CONTROL
  dpkg-deb --root-owner-group -Zxz --build "$tree" "$out/${name}_${version}_${arch}.deb" >/dev/null
  echo "$out/${name}_${version}_${arch}.deb"
}

package orvanta-cli cli "curl" \
  "install and update AI coding assistants from a terminal" \
  " orvanta-cli lists five command-line AI coding assistants with their
 install status, installs, uninstalls and updates them with their vendors'
 scripts or npm, streaming every output line, and verifies them with their
 own --version. It also checks Node.js, Python and Git and whether each
 tool's API-key variable is set. Exit statuses and --json output make it
 usable from scripts and configuration management.
 .
 orvanta-headless offers the same commands as JSON lines for programs." \
  "Recommends: nodejs, npm
Suggests: ansible-core"

package orvanta app "orvanta-cli (= $version), fonts-dejavu-core, fonts-noto-cjk, fonts-symbola" \
  "install and keep AI coding assistants current, in a window" \
  " Orvanta shows five command-line AI coding assistants with their install
 status in one window. For each one it shows the exact script that will run,
 installs or uninstalls it while every output line streams into a console,
 cancels, verifies the result, offers updates and keeps a history of every
 task."
