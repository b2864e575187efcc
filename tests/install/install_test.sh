#!/bin/sh
# Installs the build into a temporary prefix as a user would, then checks that
# the installed program converts the examples and that the manual page is in
# place and renders without groff warnings.
# Usage: install_test.sh <cmake> <build dir> <source dir> [<emulator command>]
set -eu
cmake=$1
build=$2
source=$3
runner=${4:-}  # words put in front of the program, split at blanks

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
prefix=$work/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

program=$prefix/bin/veltranix
page=$prefix/share/man/man1/veltranix.1
[ -x "$program" ] || fail "$program missing or not executable"
[ -f "$page" ] || fail "$page missing"
cmp -s "$page" "$build/doc/veltranix.1" || fail "$page differs from the build's doc/veltranix.1"

# The installed program, run from another folder on each example with the
# answers piped in: input path, trajectory 2, output path, ENTER for the final
# wait. Both examples hold the same run, so both give examples/water.xyz.
mkdir "$work/run"
for input in water.log water.fchk; do
  cp "$source/examples/$input" "$work/run/"
  status=0
  (cd "$work/run" && printf '%s\n' "$input" 2 water.xyz '' | $runner "$program" >console.txt 2>errors.txt) ||
    status=$?
  [ "$status" -eq 0 ] ||
    { cat "$work/run/errors.txt" >&2; fail "installed veltranix exited with $status on $input"; }
  cmp -s "$work/run/water.xyz" "$source/examples/water.xyz" ||
    fail "installed veltranix wrote from $input a water.xyz that differs from examples/water.xyz"
  rm "$work/run/water.xyz"
done
# The page's header names the version that the program's banner shows.
version=$(sed -n 's/^ Version \([^,]*\), release date: .*/\1/p' "$work/run/console.txt")
[ -n "$version" ] || fail "the banner shows no version"
grep -q "^\.TH VELTRANIX 1 [0-9-]* \"Veltranix $version\" " "$page" ||
  fail "the header line of $page does not name Veltranix $version"

if command -v man >/dev/null 2>&1; then
  # All groff warnings on, a fixed width and the C locale, so that the result
  # does not depend on the terminal or the machine's language.
  LC_ALL=C MANWIDTH=80 man --warnings=w -P cat -l "$page" >"$work/page.txt" 2>"$work/page.err" ||
    { cat "$work/page.err" >&2; fail "man -l failed on the installed page"; }
  if [ -s "$work/page.err" ]; then
    cat "$work/page.err" >&2
    fail "man -l warns about the installed page"
  fi
  for section in NAME SYNOPSIS DESCRIPTION FILES 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
    grep -q "^$section" "$work/page.txt" || fail "the rendered page has no $section section"
  done
else
  echo "man not found: rendering of the page not checked"
fi
echo "installed into a temporary prefix: bin/veltranix and share/man/man1/veltranix.1 are fine"
