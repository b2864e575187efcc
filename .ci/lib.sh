# shellcheck shell=bash
# Shared by the CI scripts (source it): what each script needs installed,
# the project's version, and trying a built program on the examples.
# The caller sets ci_name (its messages' prefix) before sourcing it.

ci_source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Every CI build treats the compiler's warnings as errors (CMakeLists.txt).
export VELTRANIX_WERROR=ON

fail() {
  echo "${ci_name:-ci}: FAIL: $*" >&2
  exit 1
}

# need_packages CHECK PACKAGE [CHECK PACKAGE]...: installs with apt-get, in
# one go, each PACKAGE whose CHECK fails. A CHECK is a path that must exist
# (/usr/include/gtest/gtest.h), dpkg:NAME for an installed Debian package, or
# the name of a command that must be on PATH.
need_packages() {
  local missing=() check package
  while [ $# -ge 2 ]; do
    check=$1 package=$2
    shift 2
    case $check in
      /*) [ -e "$check" ] ;;
      dpkg:*) dpkg -s "${check#dpkg:}" >/dev/null 2>&1 ;;
      *) command -v "$check" >/dev/null ;;
    esac || missing+=("$package")
  done
  [ $# -eq 0 ] || fail "need_packages: a check without its package: $1"
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# The version in project() of CMakeLists.txt: the packages are named by it.
veltranix_version() {
  sed -n 's/^project(veltranix VERSION \([0-9.]*\)[ )].*/\1/p' "$ci_source/CMakeLists.txt"
}
# The release date, YYYY-MM-DD: VELTRANIX_RELEASE_DATE in CMakeLists.txt.
veltranix_release_date() {
  sed -n 's/^set(VELTRANIX_RELEASE_DATE \([0-9-]*\))$/\1/p' "$ci_source/CMakeLists.txt"
}

# convert_examples LABEL COMMAND...: runs COMMAND (a program, with the words
# before it such as an emulator) in a fresh folder on each example, answering
# trajectory 2, and compares each XYZ file written with examples/water.xyz.
convert_examples() {
  local label=$1 input run status
  shift
  for input in water.log water.fchk; do
    run=$(mktemp -d)
    cp "$ci_source/examples/$input" "$run/"
    status=0
    (cd "$run" && printf '%s\n' "$input" 2 water.xyz '' | "$@" >console.txt 2>errors.txt) || status=$?
    if [ "$status" -ne 0 ]; then
      cat "$run/errors.txt" >&2
      rm -rf "$run"
      fail "$label exited with $status on $input"
    fi
    if ! cmp "$run/water.xyz" "$ci_source/examples/water.xyz"; then
      rm -rf "$run"
      fail "$label wrote from $input a water.xyz that differs from examples/water.xyz"
    fi
    rm -rf "$run"
  done
  echo "$ci_name: $label converts both examples to examples/water.xyz"
}

# check_static PROGRAM: a static ELF program asks for no loader and no shared
# library.
check_static() {
  local program=$1
  readelf -l "$program" | grep -q 'Requesting program interpreter' &&
    fail "$program asks for a program interpreter: not static"
  readelf -d "$program" | grep -q '(NEEDED)' && fail "$program needs shared libraries: not static"
  echo "$ci_name: $program is static"
}

# unpack_tarball TARBALL INTO: unpacks a release tarball into the folder INTO
# and checks that its one top folder, named as the tarball, holds exactly the
# program, the README, the licence and the manual page of the build that made
# it (the folder the tarball lies in), which names the version and the date.
unpack_tarball() {
  local tarball=$1 into=$2 top build page
  top=$(basename "$tarball" .tar.gz)
  build=$(dirname "$tarball")
  [ -f "$tarball" ] || fail "$tarball was not made"
  mkdir -p "$into"
  tar -xzf "$tarball" -C "$into"
  [ "$(ls -A "$into")" = "$top" ] || fail "$tarball does not hold the one top folder $top/"
  diff <(printf '%s\n' ./LICENSE ./bin/veltranix ./share/doc/veltranix/README.md ./share/man/man1/veltranix.1) \
    <(cd "$into/$top" && find . -type f | sort) || fail "$tarball holds other files than expected"
  cmp -s "$into/$top/LICENSE" "$ci_source/LICENSE" || fail "$tarball: LICENSE differs"
  cmp -s "$into/$top/share/doc/veltranix/README.md" "$ci_source/README.md" || fail "$tarball: README.md differs"
  page=$into/$top/share/man/man1/veltranix.1
  cmp -s "$page" "$build/doc/veltranix.1" || fail "$tarball: the manual page differs from $build/doc/veltranix.1"
  grep -qxF ".TH VELTRANIX 1 $(veltranix_release_date) \"Veltranix $(veltranix_version)\" \"User Commands\"" "$page" ||
    fail "$tarball: the manual page's header line does not name the version and the release date"
}
