"""The formats that ASE and dpdata find through the installed package's
entry points: ase.io.read(..., format="veltranix-log" or "veltranix-fchk")
and dpdata's fmt="veltranix/log" (and "veltranix/fchk"), on the real log.

They need ASE 3.23 or later, dpdata, and veltranix installed as a
distribution (its entry points); without them the tests skip, unless
VELTRANIX_REQUIRE_PLUGINS=1 (CI's venv: .ci/pypi.sh), which makes a
missing piece a failure."""

import importlib.metadata
import os
import subprocess
import sys

import numpy as np
import pytest

import veltranix
from conftest import REAL_LOG

HARTREE_EV = 27.211386245988
FORCE_EV_ANGSTROM = HARTREE_EV / 0.529177210903
# "SCF Done" before the summary of step 3 of the real log, in Hartree.
STEP_3_SCF = -382.214636077
REQUIRED = os.environ.get("VELTRANIX_REQUIRE_PLUGINS") == "1"


def unavailable(why):
    if REQUIRED:
        pytest.fail(f"{why} (VELTRANIX_REQUIRE_PLUGINS=1)")
    pytest.skip(why)


def entry_points_of_veltranix(group):
    """The names that the imported veltranix's distribution registers in
    `group`: none where veltranix is not installed or another copy is
    imported (a build tree on sys.path)."""
    try:
        dist = importlib.metadata.distribution("veltranix")
    except importlib.metadata.PackageNotFoundError:
        return set()
    if os.path.realpath(dist.locate_file("veltranix/__init__.py")) != os.path.realpath(
            veltranix.__file__):
        return set()
    return {ep.name for ep in dist.entry_points if ep.group == group}


@pytest.fixture(scope="module")
def ase_io():
    try:
        import ase
        import ase.io
    except ImportError:
        unavailable("ASE is not installed")
    if tuple(int(p) for p in ase.__version__.split(".")[:2]) < (3, 23):
        unavailable(f"ASE {ase.__version__} reads no format plugins (3.23 does)")
    if not {"veltranix-log", "veltranix-fchk"} <= entry_points_of_veltranix("ase.ioformats"):
        unavailable(f"veltranix at {veltranix.__file__} is not installed with its entry points")
    return ase.io


@pytest.fixture(scope="module")
def dpdata():
    try:
        import dpdata
    except ImportError:
        unavailable("dpdata is not installed")
    if "veltranix" not in entry_points_of_veltranix("dpdata.plugins"):
        unavailable(f"veltranix at {veltranix.__file__} is not installed with its entry points")
    return dpdata


@pytest.fixture(scope="module")
def real():
    return veltranix.read(REAL_LOG)


def calculated(atoms, name):
    """The energy or forces the frame's calculator holds, None where none."""
    assert atoms.calc is not None, "a frame without a calculator"
    return atoms.calc.get_property(name, atoms, allow_calculation=False)


def test_ase_reads_every_step_of_the_log_with_its_energy_and_forces(ase_io, real):
    frames = ase_io.read(REAL_LOG, index=":", format="veltranix-log")
    assert len(frames) == len(real) == 37
    energies = real.potential_energy * HARTREE_EV
    forces = real.forces * FORCE_EV_ANGSTROM
    for i, atoms in enumerate(frames):
        assert atoms.get_chemical_symbols() == real.symbols
        np.testing.assert_array_equal(atoms.get_positions(), real.positions[i])
        np.testing.assert_array_equal(atoms.get_masses(), real.masses)
        assert (atoms.info["step"], atoms.info["time_fs"]) == (real.steps[i], real.time_fs[i])
        e, f = calculated(atoms, "energy"), calculated(atoms, "forces")
        # A step the log gives no energy or forces for: NaN, or none held.
        if np.isnan(energies[i]):
            assert e is None or np.isnan(e), (i, e)
        else:
            assert e == pytest.approx(energies[i], rel=1e-14), i
        if np.isnan(forces[i]).all():
            assert f is None or np.isnan(f).all(), i
        else:
            np.testing.assert_allclose(f, forces[i], rtol=1e-14, atol=0, err_msg=str(i))
    step_3 = list(real.steps).index(3)
    assert frames[step_3].get_potential_energy() == pytest.approx(STEP_3_SCF * HARTREE_EV,
                                                                  rel=1e-14)


@pytest.mark.parametrize("index, steps", [
    (None, [36]), (0, [0]), (-1, [36]), (5, [5]), ("-3:", [34, 35, 36]),
    ("::10", [0, 10, 20, 30]), (slice(2, 5), [2, 3, 4]), ("40:", []),
])
def test_ase_takes_its_indices(ase_io, real, index, steps):
    got = ase_io.read(REAL_LOG, index=index, format="veltranix-log")
    if not isinstance(got, list):
        got = [got]
    np.testing.assert_array_equal(np.reshape([a.positions for a in got], (-1, 20, 3)),
                                  real.positions[steps])
    if index is not None:  # iread's None is every step
        assert len(list(ase_io.iread(REAL_LOG, index=index, format="veltranix-log"))) == len(
            steps)
        # Called as a reader function of its own: one Atoms for an int.
        from veltranix._ase_plugin import read_veltranix_log
        direct = read_veltranix_log(REAL_LOG, index)
        assert isinstance(direct, list) != isinstance(index, int)
        direct = direct if isinstance(direct, list) else [direct]
        np.testing.assert_array_equal(np.reshape([a.positions for a in direct], (-1, 20, 3)),
                                      real.positions[steps])


def test_ase_picks_a_trajectory_of_either_kind(ase_io, files):
    for name, fmt in [("two.log", "veltranix-log"), ("two.fchk", "veltranix-fchk")]:
        frames = ase_io.read(files[name], index=":", format=fmt, trajectory=2)
        t = veltranix.read(files[name], 2)
        assert len(frames) == len(t) == 2
        np.testing.assert_array_equal([a.positions for a in frames], t.positions)
        with pytest.raises(ValueError, match="2"):
            ase_io.read(files[name], format=fmt)   # two trajectories, none chosen


def test_ase_keeps_its_own_gaussian_format_for_log_files(ase_io):
    from ase.io.formats import filetype, ioformats

    assert filetype(str(REAL_LOG)) == "gaussian-out"
    assert filetype("run.log", read=False) == "gaussian-out"
    for name in ("veltranix-log", "veltranix-fchk"):
        fmt = ioformats[name]
        assert (fmt.module_name, fmt.extensions, fmt.globs, fmt.magic) == (
            "veltranix._ase_plugin", [], [], [])


def test_dpdata_labels_the_steps_with_energy_and_forces(dpdata, real, tmp_path):
    s = dpdata.LabeledSystem(str(REAL_LOG), fmt="veltranix/log")
    energies = real.potential_energy * HARTREE_EV
    forces = real.forces * FORCE_EV_ANGSTROM
    kept = np.flatnonzero(np.isfinite(energies) & np.isfinite(forces).all(axis=(1, 2)))
    assert s.get_nframes() == len(kept)
    np.testing.assert_array_equal(s["coords"], real.positions[kept])
    np.testing.assert_allclose(s["energies"], energies[kept], rtol=1e-14, atol=0)
    np.testing.assert_allclose(s["forces"], forces[kept], rtol=1e-14, atol=0)
    assert [s["atom_names"][k] for k in s["atom_types"]] == real.symbols
    assert s.nopbc and not s["cells"].any()
    step_3 = list(real.steps).index(3)
    assert step_3 in kept
    assert s["energies"][list(kept).index(step_3)] == pytest.approx(STEP_3_SCF * HARTREE_EV,
                                                                   rel=1e-14)

    s.to("deepmd/npy", str(tmp_path / "npy"))
    written = tmp_path / "npy" / "set.000"
    np.testing.assert_array_equal(np.load(written / "energy.npy").reshape(-1), s["energies"])
    np.testing.assert_array_equal(np.load(written / "force.npy"),
                                  s["forces"].reshape(len(kept), -1))
    np.testing.assert_array_equal(np.load(written / "coord.npy"),
                                  s["coords"].reshape(len(kept), -1))
    assert (tmp_path / "npy" / "type_map.raw").read_text().split() == s["atom_names"]


def test_dpdata_systems_hold_every_step_of_either_kind(dpdata, real, files):
    s = dpdata.System(str(REAL_LOG), fmt="veltranix/log")
    np.testing.assert_array_equal(s["coords"], real.positions)
    c = dpdata.System(str(files["two.fchk"]), fmt="veltranix/fchk", trajectory=1)
    np.testing.assert_array_equal(c["coords"], veltranix.read(files["two.fchk"], 1).positions)
    assert c["atom_names"] == ["O", "H"] and c["atom_numbs"] == [1, 2]


def test_importing_veltranix_loads_neither_plugin():
    code = ("import sys, veltranix; print(sorted(m for m in sys.modules if m.split('.')[0] in "
            "('ase', 'dpdata') or m.startswith(('veltranix._ase', 'veltranix._dpdata'))))")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    r = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                       timeout=60, check=True)
    assert r.stdout == "[]\n", r.stdout
