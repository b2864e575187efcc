#!/usr/bin/env bash
# CI: makes the release packages with their workflow presets and tries each
# as a user would: the static tarball unpacked into a fresh folder, the Debian
# package installed with dpkg, checked by lintian, run from PATH and removed,
# the Windows zip unpacked and its program run under Wine. Each program
# converts the examples, which must give examples/water.xyz.
set -euo pipefail
cd "$(dirname "$0")/.."
ci_name=packages
source .ci/lib.sh
version=$(veltranix_version)

need_packages lintian lintian man man-db gzip gzip readelf binutils dpkg-shlibdeps dpkg-dev

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# --- The static x86-64 tarball ------------------------------------------------
cmake --workflow --preset package-linux
top=veltranix-$version-linux-x86_64
unpack_tarball "build-package-linux/$top.tar.gz" "$work/tarball"
check_static "$work/tarball/$top/bin/veltranix"
# Without a home directory in the environment the static program still runs.
convert_examples "the tarball's veltranix" env -u HOME "$work/tarball/$top/bin/veltranix"
# It does not read the password database: with HOME unset "~/water.log"
# names no file and is asked for again.
run="$(mktemp -d -p "$work")"
cp examples/water.log "$run/"
(cd "$run" && printf '%s\n' '~/water.log' water.log 2 water.xyz '' |
  env -u HOME "$work/tarball/$top/bin/veltranix" >console.txt) ||
  fail "the tarball's veltranix failed after a ~ path without HOME"
[ "$(grep -c 'Error: Cannot found this file, input again' "$run/console.txt")" -eq 1 ] ||
  fail "the tarball's veltranix did not ask again for a ~ path without HOME"
cmp "$run/water.xyz" examples/water.xyz || fail "the tarball's veltranix: water.xyz differs"
echo "packages: the tarball's veltranix knows no home directory without HOME"

# --- The Debian package -------------------------------------------------------
cmake --workflow --preset package-deb
deb=build-package-deb/veltranix_${version}-1_amd64.deb
[ -f "$deb" ] || fail "$deb was not made"
# Errors fail; warnings and notes are shown.
lintian --fail-on error --info "$deb"
echo "packages: lintian reports no error on $deb"

if dpkg -s veltranix >/dev/null 2>&1; then
  fail "a veltranix package is installed already; not replacing it"
fi
dpkg -i "$deb"
installed=0
remove_deb() {
  if [ "$installed" -eq 1 ]; then dpkg -r veltranix >/dev/null || true; fi
}
trap 'remove_deb; rm -rf "$work"' EXIT
installed=1
[ "$(command -v veltranix)" = /usr/bin/veltranix ] || fail "veltranix on PATH is not /usr/bin/veltranix"
convert_examples "the installed veltranix" veltranix
LC_ALL=C MANWIDTH=80 man -P cat veltranix >"$work/page.txt" 2>"$work/page.err" ||
  { cat "$work/page.err" >&2; fail "man veltranix failed"; }
grep -q '^NAME' "$work/page.txt" && grep -q 'veltranix  *- convert' "$work/page.txt" ||
  fail "man veltranix does not show the manual page"
grep -q "Veltranix $version" "$work/page.txt" || fail "man veltranix does not name Veltranix $version"
echo "packages: man veltranix shows the manual page"
# The changelog's date is the release date, its day of the week included.
released="$(LC_ALL=C date -u -d "$(veltranix_release_date)" '+%a, %d %b %Y 00:00:00 +0000')"
zcat /usr/share/doc/veltranix/changelog.Debian.gz | grep -qF "  $released" ||
  fail "the Debian changelog is not dated $released"
dpkg -r veltranix
installed=0
[ ! -e /usr/bin/veltranix ] || fail "dpkg -r left /usr/bin/veltranix"
[ ! -e /usr/share/man/man1/veltranix.1.gz ] || fail "dpkg -r left the manual page"
echo "packages: $deb installs, runs from PATH and removes cleanly"

# --- The Windows zip -----------------------------------------------------------
# The mingw-w64 build of the windows preset, packed, and tried under Wine.
need_packages x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix wine wine /usr/lib/wine/wine64 wine64
cmake --workflow --preset package-windows
zip=build-package-windows/veltranix-$version-windows-x86_64.zip
[ -f "$zip" ] || fail "$zip was not made"
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$ci_source/$zip")
(cd "$work/zip" && find . -type f | sort) >"$work/files.txt"
printf '%s\n' ./LICENSE ./README.md ./veltranix.exe | diff - "$work/files.txt" ||
  fail "$zip holds other files than veltranix.exe, README.md and LICENSE"
export WINEPREFIX="$work/wine" WINEDEBUG=-all
convert_examples "the zip's veltranix.exe under Wine" wine "$work/zip/veltranix.exe"
# The Wine server of the prefix ends before the prefix is removed.
"$(command -v wineserver || echo /usr/lib/wine/wineserver)" -w || true
unset WINEPREFIX WINEDEBUG

ls -l "build-package-linux/$top.tar.gz" "$deb" "$zip"
