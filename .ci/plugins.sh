#!/usr/bin/env bash
# CI: the ASE and dpdata formats, found through the installed package's entry
# points, with those libraries as pip gives them (Debian's ASE is too old to
# read format plugins). In a fresh virtual environment of Debian's python,
# without the system's site packages so that Debian's ASE cannot shadow
# PyPI's: ASE (3.23 or later), dpdata, numpy and pytest from the package
# index, and veltranix built by pip from a fresh clone of the tree (pip's
# isolated build, which takes setuptools, wheel, pybind11 and cmake from the
# index as pyproject.toml asks). Then tests/python/test_plugins.py of that
# clone runs with the environment's python, where a skip is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
ci_name=plugins
source .ci/lib.sh

need_packages g++ g++ git git dpkg:python3-dev python3-dev dpkg:python3-venv python3-venv
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
started=$SECONDS

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git clone --quiet "$ci_source" "$work/clone"
/usr/bin/python3 -m venv "$work/venv"
python=$work/venv/bin/python
# pip's own cache is kept between runs; its output is shown only on failure.
"$python" -m pip install 'ase>=3.23' dpdata numpy pytest "$work/clone" >"$work/pip.txt" 2>&1 || {
  cat "$work/pip.txt" >&2
  fail "pip could not install ASE, dpdata, numpy, pytest and veltranix into the environment"
}
echo "plugins: installed $("$python" -c '
import ase, dpdata, numpy, pytest, veltranix
print(f"veltranix {veltranix.__version__}, ase {ase.__version__}, dpdata {dpdata.__version__}, "
      f"numpy {numpy.__version__}, pytest {pytest.__version__}")')"

# From outside the clone, which holds no build of the module: the tests import
# the installed one (they check it is the one whose entry points ASE and
# dpdata read).
status=0
(cd "$work" && VELTRANIX_REQUIRE_PLUGINS=1 "$python" -m pytest -q -rs -p no:cacheprovider \
  "$work/clone/tests/python/test_plugins.py") | tee "$work/pytest.txt" || status=$?
[ "$status" -eq 0 ] || fail "the plugin tests failed ($status)"
if grep -q skipped "$work/pytest.txt"; then fail "plugin tests were skipped"; fi
echo "plugins: ASE and dpdata read the real log through veltranix's formats ($((SECONDS - started)) s)"
