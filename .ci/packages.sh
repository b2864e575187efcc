#!/usr/bin/env bash
# CI: makes the release packages with their workflow presets and tries each
# as a user would: the static tarball unpacked into a fresh folder, the Debian
# package installed with dpkg, checked by lintian, run from PATH and removed,
# the Windows zip unpacked and its program run under Wine. Each program
# converts the examples, which must give examples/water.xyz.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD

need=()
command -v lintian >/dev/null || need+=(lintian)
command -v man >/dev/null || need+=(man-db)
command -v gzip >/dev/null || need+=(gzip)
command -v readelf >/dev/null || need+=(binutils)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "packages: FAIL: $*" >&2
  exit 1
}

# Runs PROGRAM (with the words before it, e.g. an emulator) in a fresh folder
# on both examples, answering trajectory 2, and compares each XYZ file written
# with examples/water.xyz.
convert_examples() {
  local label=$1
  shift
  local run
  for input in water.log water.fchk; do
    run="$(mktemp -d -p "$work")"
    cp "$source/examples/$input" "$run/"
    local status=0
    (cd "$run" && printf '%s\n' "$input" 2 water.xyz '' | "$@" >console.txt 2>errors.txt) || status=$?
    [ "$status" -eq 0 ] || { cat "$run/errors.txt" >&2; fail "$label exited with $status on $input"; }
    cmp "$run/water.xyz" "$source/examples/water.xyz" ||
      fail "$label wrote from $input a water.xyz that differs from examples/water.xyz"
    rm -rf "$run"
  done
  echo "packages: $label converts both examples to examples/water.xyz"
}

# A static ELF program asks for no loader and no shared library.
check_static() {
  local program=$1
  readelf -l "$program" | grep -q 'Requesting program interpreter' &&
    fail "$program asks for a program interpreter: not static"
  readelf -d "$program" | grep -q '(NEEDED)' && fail "$program needs shared libraries: not static"
  echo "packages: $program is static"
}

# Unpacks TARBALL into a fresh folder and checks its one top folder TOP holds
# exactly the program, the manual page, the README and the licence.
unpack_tarball() {
  local tarball=$1 top=$2 into=$3
  [ -f "$tarball" ] || fail "$tarball was not made"
  mkdir -p "$into"
  tar -xzf "$tarball" -C "$into"
  [ "$(ls -A "$into")" = "$top" ] || fail "$tarball does not hold the one top folder $top/"
  (cd "$into/$top" && find . -type f | sort) >"$work/files.txt"
  printf '%s\n' ./LICENSE ./bin/veltranix ./share/doc/veltranix/README.md \
    ./share/man/man1/veltranix.1 >"$work/expected.txt"
  diff "$work/expected.txt" "$work/files.txt" || fail "$tarball holds other files than expected"
  cmp -s "$into/$top/LICENSE" "$source/LICENSE" || fail "$tarball: LICENSE differs"
  cmp -s "$into/$top/share/man/man1/veltranix.1" "$source/doc/veltranix.1" ||
    fail "$tarball: the manual page differs from doc/veltranix.1"
}

# --- The static x86-64 tarball ------------------------------------------------
cmake --workflow --preset package-linux
top=veltranix-1.2-linux-x86_64
unpack_tarball "build-package-linux/$top.tar.gz" "$top" "$work/tarball"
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
deb=build-package-deb/veltranix_1.2-1_amd64.deb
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
echo "packages: man veltranix shows the manual page"
dpkg -r veltranix
installed=0
[ ! -e /usr/bin/veltranix ] || fail "dpkg -r left /usr/bin/veltranix"
[ ! -e /usr/share/man/man1/veltranix.1.gz ] || fail "dpkg -r left the manual page"
echo "packages: $deb installs, runs from PATH and removes cleanly"

# --- The Windows zip -----------------------------------------------------------
# The mingw-w64 build of the windows preset, packed, and tried under Wine.
need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || need+=(wine wine64)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi
cmake --workflow --preset package-windows
zip=build-package-windows/veltranix-1.2-windows-x86_64.zip
[ -f "$zip" ] || fail "$zip was not made"
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$source/$zip")
(cd "$work/zip" && find . -type f | sort) >"$work/files.txt"
printf '%s\n' ./LICENSE ./README.md ./veltranix.exe | diff - "$work/files.txt" ||
  fail "$zip holds other files than veltranix.exe, README.md and LICENSE"
export WINEPREFIX="$work/wine" WINEDEBUG=-all
convert_examples "the zip's veltranix.exe under Wine" wine "$work/zip/veltranix.exe"
# The Wine server of the prefix ends before the prefix is removed.
"$(command -v wineserver || echo /usr/lib/wine/wineserver)" -w || true
unset WINEPREFIX WINEDEBUG

ls -l "build-package-linux/$top.tar.gz" "$deb" "$zip"
