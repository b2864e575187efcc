#!/usr/bin/env bash
# CI: the Python module. Builds the python preset (build-python/), runs the
# pytest suite of tests/python on it against the program that the test
# preset built (build/veltranix), then installs a fresh clone of the tree
# with pip as a user of Debian's packages would (--no-build-isolation, in a
# venv that sees them), and imports and runs the installed module from a
# clean environment. .ci/pypi.sh then does the same from the sdist with the
# package index's packages.
set -euo pipefail
cd "$(dirname "$0")/.."
ci_name=python
source .ci/lib.sh

need_packages cmake cmake g++ g++ git git \
  dpkg:python3-dev python3-dev dpkg:pybind11-dev pybind11-dev \
  dpkg:python3-pybind11 python3-pybind11 dpkg:python3-numpy python3-numpy \
  dpkg:python3-pytest python3-pytest dpkg:python3-venv python3-venv \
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
# A test that hangs shows every thread's stack after 5 minutes, and the
# suite ends after 20 rather than holding CI up.
VELTRANIX_PROGRAM=$program VELTRANIX_MODULE_DIR=$ci_source/build-python/python \
  timeout 1200 "$python" -m pytest -q -p no:cacheprovider -o faulthandler_timeout=300 tests/python
echo "python: the pytest suite passes"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git clone --quiet "$ci_source" "$work/clone"
version=$(veltranix_version)
started=$SECONDS
# Debian's packages for all the build but its backend: a venv that sees the
# system's site packages (pybind11, numpy), with scikit-build-core, which
# Debian 12 does not package, from the package index, and pip's install of
# the clone without build isolation, as the README has it.
venv=$work/venv
"$python" -m venv --system-site-packages "$venv"
pip=("$venv/bin/python" -m pip --quiet)
"${pip[@]}" install scikit-build-core >"$work/pip.txt" 2>&1 || {
  cat "$work/pip.txt" >&2
  fail "pip could not install scikit-build-core into the environment"
}
(cd "$work/clone" && "${pip[@]}" install --no-cache-dir --no-build-isolation --no-deps .) ||
  fail "pip install --no-build-isolation failed"
# The installed module alone: the environment's python from another folder,
# with nothing on PYTHONPATH and no user site.
run_installed() {
  (cd "$work" && env -i PATH=/usr/bin:/bin "$venv/bin/python" -s "$@")
}
run_installed -c "
import importlib.metadata, veltranix
assert veltranix.__file__.startswith('$venv/'), veltranix.__file__
assert veltranix.__version__ == '$version', veltranix.__version__
assert importlib.metadata.version('veltranix') == '$version', importlib.metadata.version('veltranix')
t = veltranix.read('$ci_source/examples/water.fchk', 2)
assert (len(t), t.natoms, t.symbols) == (2, 3, ['O', 'H', 'H']), t
" || fail "the installed module does not import or read"
run_installed -m veltranix convert "$ci_source/examples/water.log" "$work/water.xyz" --trajectory 2 ||
  fail "python3 -m veltranix convert failed with the installed module"
cmp "$work/water.xyz" examples/water.xyz || fail "the installed module wrote a water.xyz that differs"
echo "python: pip installs a fresh clone with Debian's packages (no build isolation);" \
  "the installed module converts examples/water.log ($((SECONDS - started)) s)"

# The notebook of examples/python runs from top to bottom on the module built.
(cd examples/python && PYDEVD_DISABLE_FILE_VALIDATION=1 \
  PYTHONPATH=$ci_source/build-python/python${PYTHONPATH:+:$PYTHONPATH} \
  jupyter nbconvert --to notebook --execute --output-dir "$work/notebook" tour.ipynb) ||
  fail "examples/python/tour.ipynb does not run"
echo "python: examples/python/tour.ipynb runs"

# The sdist, its wheel and the suite on it, from the package index.
VELTRANIX_PROGRAM=$program bash .ci/pypi.sh
