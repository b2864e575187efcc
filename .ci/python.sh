#!/usr/bin/env bash
# CI: the Python module. Builds the python preset (build-python/), runs the
# pytest suite of tests/python on it against the program that the test
# preset built (build/veltranix), then builds a wheel and installs from a
# fresh clone of the tree with pip, offline, as a user would (Debian's
# setuptools, wheel and pybind11: --no-build-isolation), and imports and runs
# the installed module from a clean environment.
set -euo pipefail
cd "$(dirname "$0")/.."
ci_name=python
source .ci/lib.sh

need_packages cmake cmake g++ g++ git git \
  dpkg:python3-dev python3-dev dpkg:pybind11-dev pybind11-dev \
  dpkg:python3-pybind11 python3-pybind11 dpkg:python3-numpy python3-numpy \
  dpkg:python3-pytest python3-pytest dpkg:python3-setuptools python3-setuptools \
  dpkg:python3-wheel python3-wheel dpkg:python3-pip python3-pip \
  dpkg:python3-ase python3-ase dpkg:python3-mdanalysis python3-mdanalysis \
  dpkg:mypy mypy
# read_many's Dask cluster; the notebook's execution and its plots.
need_packages dpkg:python3-distributed python3-distributed \
  dpkg:jupyter-nbconvert jupyter-nbconvert dpkg:python3-ipykernel python3-ipykernel \
  dpkg:python3-matplotlib python3-matplotlib
python=/usr/bin/python3
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}

cmake --preset python
cmake --build --preset python --target _veltranix

# The suite compares with the program: build/veltranix, which the test
# preset has built (VELTRANIX_PROGRAM names another).
program=${VELTRANIX_PROGRAM:-$ci_source/build/veltranix}
[ -x "$program" ] || fail "no program at $program to compare with: build the test preset first"
VELTRANIX_PROGRAM=$program VELTRANIX_MODULE_DIR=$ci_source/build-python/python \
  "$python" -m pytest -q -p no:cacheprovider tests/python
echo "python: the pytest suite passes"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git clone --quiet "$ci_source" "$work/clone"
version=$(veltranix_version)
# Offline: the system's setuptools, wheel and pybind11, and numpy already there.
pip=("$python" -m pip --quiet --no-cache-dir)
offline=(--no-build-isolation --no-deps)
(cd "$work/clone" && "${pip[@]}" wheel "${offline[@]}" -w "$work/wheels" .)
wheel=$(ls "$work/wheels/veltranix-$version"-cp3*-linux_x86_64.whl) ||
  fail "pip wheel made no Linux x86-64 wheel of version $version"
"$python" -m zipfile -l "$wheel" | grep -q 'veltranix/_veltranix\..*\.so' ||
  fail "$wheel holds no extension"
echo "python: pip wheel made $(basename "$wheel")"

(cd "$work/clone" &&
  "${pip[@]}" install "${offline[@]}" --root-user-action=ignore --target "$work/site" .)
# The installed module alone: no PYTHONPATH but the install, no user site.
run_installed() {
  (cd "$work" && env -i PATH=/usr/bin:/bin PYTHONPATH="$work/site" "$python" -s "$@")
}
run_installed -c "
import veltranix, sys
assert veltranix.__file__.startswith('$work/site/'), veltranix.__file__
assert veltranix.__version__ == '$version', veltranix.__version__
t = veltranix.read('$ci_source/examples/water.fchk', 2)
assert (len(t), t.natoms, t.symbols) == (2, 3, ['O', 'H', 'H']), t
" || fail "the installed module does not import or read"
run_installed -m veltranix convert "$ci_source/examples/water.log" "$work/water.xyz" --trajectory 2 ||
  fail "python3 -m veltranix convert failed with the installed module"
cmp "$work/water.xyz" examples/water.xyz || fail "the installed module wrote a water.xyz that differs"
echo "python: pip installs from a fresh clone; the installed module converts examples/water.log"

# The notebook of examples/python runs from top to bottom on the module built.
(cd examples/python && PYDEVD_DISABLE_FILE_VALIDATION=1 \
  PYTHONPATH=$ci_source/build-python/python${PYTHONPATH:+:$PYTHONPATH} \
  jupyter nbconvert --to notebook --execute --output-dir "$work/notebook" tour.ipynb) ||
  fail "examples/python/tour.ipynb does not run"
echo "python: examples/python/tour.ipynb runs"

# The ASE and dpdata formats, with those libraries from the package index.
bash .ci/plugins.sh
