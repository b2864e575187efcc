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
    empty = veltranix.read(files["nosteps.log"]).to_mdanalysis()
    assert list(empty.atoms.elements) == ["O", "H", "H"]
