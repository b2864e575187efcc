"""The trajectory handed to ASE and to MDAnalysis: the real log's 37 steps
of 20 atoms."""

import importlib.util

import numpy as np
import pytest

import veltranix
from conftest import log_file, steps_of


def needs(module):
    return pytest.mark.skipif(importlib.util.find_spec(module) is None,
                              reason=f"{module} is not installed")


@pytest.fixture(scope="module")
def real(files):
    return veltranix.read(files["dvb_bomd.out"])


@needs("ase")
def test_to_ase_gives_one_atoms_per_step(real):
    frames = real.to_ase()
    assert len(frames) == 37
    for step, atoms in enumerate(frames):
        assert atoms.get_chemical_symbols() == real.symbols
        np.testing.assert_array_equal(atoms.get_positions(), real.positions[step])


@needs("ase")
def test_to_ase_takes_ghost_atoms_and_names_the_numbers_it_cannot(tmp_path):
    path = tmp_path / "ghost.log"
    path.write_text(log_file([steps_of(1, [1, 2])], z=(0, 8)))
    t = veltranix.read(path)
    assert t.symbols == ["Bq", "O"]
    frames = t.to_ase()
    assert [a.get_chemical_symbols() for a in frames] == [["X", "O"]] * 2
    assert [a.numbers.tolist() for a in frames] == [[0, 8]] * 2
    path.write_text(log_file([steps_of(1, [1, 2])], z=(118, 119, 1, 150)))
    with pytest.raises(ValueError) as caught:
        veltranix.read(path).to_ase()
    assert str(caught.value) == (f"{path}: ASE knows no element of atom 2 (number 119), "
                                 "atom 4 (number 150)")


@needs("MDAnalysis")
def test_to_mdanalysis_gives_a_universe_of_every_step(real, files):
    u = real.to_mdanalysis()
    assert (len(u.atoms), len(u.trajectory)) == (20, 37)
    assert list(u.atoms.elements) == real.symbols
    assert list(u.atoms.names) == real.symbols
    for step, ts in enumerate(u.trajectory):
        np.testing.assert_allclose(ts.positions, real.positions[step], rtol=1e-6, atol=1e-6)
    with pytest.warns(veltranix.EmptyTrajectoryWarning):
        empty = veltranix.read(files["nosteps.log"]).to_mdanalysis()
    assert list(empty.atoms.elements) == ["O", "H", "H"]


HARTREE_EV = 27.211386245988
HARTREE_BOHR_EV_ANGSTROM = HARTREE_EV / 0.529177210903
HARTREE_BOHR_KJ_MOL_ANGSTROM = 2625.4996394799 / 0.529177210903


@needs("ase")
def test_to_ase_holds_energies_forces_masses_velocities_and_the_step(real, files):
    import ase.units
    part = real.drop_repeated()[::7]
    frames = part.to_ase()
    assert len(frames) == len(part) == 5
    for k, atoms in enumerate(frames):
        np.testing.assert_array_equal(atoms.get_masses(), real.masses)
        assert atoms.get_potential_energy() == pytest.approx(part.potential_energy[k] * HARTREE_EV,
                                                             rel=1e-15)
        np.testing.assert_allclose(atoms.get_forces(), part.forces[k] * HARTREE_BOHR_EV_ANGSTROM,
                                   rtol=1e-15)
        np.testing.assert_allclose(atoms.get_velocities() * ase.units.fs, part.velocities[k],
                                   rtol=1e-12)
        assert atoms.info == {"step": part.steps[k], "time_fs": part.time_fs[k]}
    # A checkpoint: no energy, forces, velocities or times.
    ckpt = veltranix.read(files["two.fchk"], 1)
    frames = ckpt.to_ase()
    assert [(a.calc, a.info, a.get_velocities().any()) for a in frames] == [
        (None, {"step": s}, False) for s in (1, 2, 3)]
    # Where the table has no mass (a ghost atom), ASE's own.
    import ase.data
    np.testing.assert_array_equal(frames[0].get_masses(), np.where(
        np.isnan(ckpt.masses), ase.data.atomic_masses[ckpt.numbers], ckpt.masses))


@needs("MDAnalysis")
def test_to_mdanalysis_has_masses_times_forces_and_velocities(real, files):
    from MDAnalysis.analysis.rms import rmsd
    part = real.drop_repeated()
    u = part.to_mdanalysis()
    np.testing.assert_array_equal(u.atoms.masses, real.masses)
    first, last = (np.array(u.trajectory[k].positions, dtype=np.float64) for k in (0, -1))
    # RMSD after centring and fitting, against the same without: MDAnalysis
    # computes on the positions it holds.
    plain = np.sqrt(((first - last) ** 2).sum(axis=1).mean())
    assert rmsd(first, last) == pytest.approx(plain, rel=1e-6)
    fitted = rmsd(first, last, weights=u.atoms.masses, center=True, superposition=True)
    assert 0 < fitted < plain
    u.trajectory[0]
    com = (real.masses[:, None] * part.positions[0]).sum(axis=0) / real.masses.sum()
    np.testing.assert_allclose(u.atoms.center_of_mass(), com, rtol=0, atol=1e-6)
    for k in (0, 20):
        ts = u.trajectory[k]
        np.testing.assert_allclose(ts.forces, part.forces[k] * HARTREE_BOHR_KJ_MOL_ANGSTROM,
                                   rtol=1e-6)
        np.testing.assert_allclose(ts.velocities, part.velocities[k] * 1000, rtol=1e-6)
    # The log's step size changes: the first time is kept, dt is the mean.
    assert u.trajectory[0].time == pytest.approx(part.time_fs[0] / 1000)
    assert u.trajectory.dt == pytest.approx((part.time_fs[-1] - part.time_fs[0]) / 34 / 1000)
    # Steps evenly spaced in time (0.5 fs apart from 0.5 fs): each time kept.
    even = veltranix.read(files["two.log"], 1).to_mdanalysis()
    assert [ts.time for ts in even.trajectory] == pytest.approx([0.0005, 0.001, 0.0015])
