"""The trajectory handed to ASE and to MDAnalysis: the real log's 37 steps
of 20 atoms."""

import importlib.util

import numpy as np
import pytest

import veltranix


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


@needs("MDAnalysis")
def test_to_mdanalysis_gives_a_universe_of_every_step(real, files):
    u = real.to_mdanalysis()
    assert (len(u.atoms), len(u.trajectory)) == (20, 37)
    assert list(u.atoms.elements) == real.symbols
    for step, ts in enumerate(u.trajectory):
        np.testing.assert_allclose(ts.positions, real.positions[step], rtol=1e-6, atol=1e-6)
    empty = veltranix.read(files["nosteps.log"]).to_mdanalysis()
    assert list(empty.atoms.elements) == ["O", "H", "H"]
