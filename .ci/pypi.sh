#!/usr/bin/env bash
# CI: the Python package as a user of the package index gets it. From a fresh
# clone of the tree: its source distribution (python -m build --sdist), which
# must hold exactly the files the build reads; a wheel built from that sdist,
# in another folder, by pip's isolated build (scikit-build-core and pybind11
# from the index, CMake and Ninja too where the machine's are missing or too
# old); auditwheel's platform tag for that wheel; then the wheel installed in
# a fresh virtual environment of Debian's python without the system's site
# packages, with numpy, ASE (3.23 or later: Debian's is too old to read
# format plugins), dpdata and pytest from the index, and the whole pytest
# suite run against the installed package, where the ASE and dpdata formats
# that its entry points name must be found (a skip of those is a failure).
# MDAnalysis and mypy are left out: the suite of .ci/python.sh runs those
# tests with Debian's.
set -euo pipefail
cd "$(dirname "$0")/.."
ci_name=pypi
source .ci/lib.sh

need_packages g++ g++ git git dpkg:python3-dev python3-dev dpkg:python3-venv python3-venv
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
program=${VELTRANIX_PROGRAM:-$ci_source/build/veltranix}
[ -x "$program" ] || fail "no program at $program to compare with: build the test preset first"
version=$(veltranix_version)
started=$SECONDS
step=$SECONDS
took() {
  echo "pypi: $1 ($((SECONDS - step)) s)"
  step=$SECONDS
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Some tests run the environment's python as an unprivileged user, who must
# reach the installed package.
chmod 755 "$work"
git clone --quiet "$ci_source" "$work/clone"
/usr/bin/python3 -m venv "$work/venv"
python=$work/venv/bin/python
# pip's own cache is kept between runs; its output is shown only on failure.
quietly() {
  "$@" >"$work/out.txt" 2>&1 || {
    cat "$work/out.txt" >&2
    return 1
  }
}
quietly "$python" -m pip install build auditwheel 'ase>=3.23' dpdata numpy pytest ||
  fail "pip could not install build, auditwheel, ASE, dpdata, numpy and pytest into the environment"
took "the environment: $("$python" -c '
import ase, dpdata, numpy, pytest
print(f"ase {ase.__version__}, dpdata {dpdata.__version__}, numpy {numpy.__version__}, pytest {pytest.__version__}")')"

# The sdist: the tracked files that the build reads, and the metadata.
quietly "$python" -m build --sdist --outdir "$work/dist" "$work/clone" || fail "python -m build --sdist failed"
sdist=$work/dist/veltranix-$version.tar.gz
[ -f "$sdist" ] || fail "python -m build made no veltranix-$version.tar.gz"
diff <({
  git -C "$work/clone" ls-files CMakeLists.txt CMakePresets.json cmake src python doc/veltranix.1.in \
    LICENSE README.md pyproject.toml
  echo PKG-INFO
} | sed "s|^|veltranix-$version/|" | LC_ALL=C sort) <(tar -tzf "$sdist" | grep -v '/$' | LC_ALL=C sort) >"$work/sdist.diff" || {
  cat "$work/sdist.diff" >&2
  fail "$(basename "$sdist") holds other files than the build's (< missing, > extra)"
}
took "$(basename "$sdist"): $(tar -tzf "$sdist" | grep -vc '/$') files, $(tar -tzf "$sdist" | grep -v '/$' |
  sed "s|^veltranix-$version/||; s|/.*|/|" | LC_ALL=C sort -u | tr '\n' ' ' | sed 's/ $//')"

# The wheel, built from the sdist alone in a folder of its own.
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && quietly "$python" -m pip wheel --no-deps --no-cache-dir -w "$work/wheels" "$sdist") ||
  fail "pip could not build a wheel from $(basename "$sdist")"
wheel=$(ls "$work/wheels/veltranix-$version"-cp3*-linux_x86_64.whl) ||
  fail "pip wheel made no Linux x86-64 wheel of version $version"
took "pip built $(basename "$wheel") from the sdist"

# The platform tag that the extension's symbol versions allow: manylinux of
# at most this machine's glibc.
"$work/venv/bin/auditwheel" show "$wheel" >"$work/auditwheel.txt" 2>&1 || {
  cat "$work/auditwheel.txt" >&2
  fail "auditwheel show failed on $(basename "$wheel")"
}
tag=$(tr -s ' \n' ' ' <"$work/auditwheel.txt" | sed -n 's/.*consistent with the following platform tag: "\([^"]*\)".*/\1/p')
glibc=$(getconf GNU_LIBC_VERSION | sed 's/^glibc 2\.//')
[[ $tag =~ ^manylinux_2_([0-9]+)_x86_64$ ]] && [ "${BASH_REMATCH[1]}" -le "$glibc" ] || {
  cat "$work/auditwheel.txt" >&2
  fail "auditwheel gives $(basename "$wheel") the tag \"$tag\", not a manylinux tag of glibc 2.$glibc or older"
}
took "auditwheel show: $(basename "$wheel") is consistent with the platform tag \"$tag\""

quietly "$python" -m pip install "$wheel" || fail "pip could not install $(basename "$wheel")"
# From outside the clone: an empty VELTRANIX_MODULE_DIR makes the suite test
# the installed package, and fail if another copy is imported.
status=0
(cd "$work" && VELTRANIX_MODULE_DIR='' VELTRANIX_PROGRAM=$program VELTRANIX_REQUIRE_PLUGINS=1 \
  timeout 1200 "$python" -m pytest -q -rs -p no:cacheprovider -o faulthandler_timeout=300 \
  "$work/clone/tests/python") || status=$?
[ "$status" -eq 0 ] || fail "the pytest suite failed on the installed package ($status)"
took "the pytest suite passes on the package installed from the wheel, ASE and dpdata reading through its formats"
echo "pypi: done in $((SECONDS - started)) s"
