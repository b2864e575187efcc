"""dpdata's formats "veltranix/log" (Gaussian output) and "veltranix/fchk"
(formatted checkpoint), read with veltranix's readers.

dpdata imports this module through the "dpdata.plugins" entry point of the
installed package, which registers the formats:

    >>> import dpdata
    >>> s = dpdata.LabeledSystem("run.log", fmt="veltranix/log")
    >>> s.to("deepmd/npy", "run_npy")

dpdata.LabeledSystem(path, fmt="veltranix/log") holds the steps of a log
that carry both an energy and forces: coordinates in Angstrom, the energy
of Trajectory.potential_energy in eV and the forces in eV/Angstrom. A step
whose energy or any force is NaN (the log gives none for it) is left out,
so the system may have fewer frames than the trajectory has steps.
dpdata.System(path, fmt=...) of either format holds the coordinates of
every step. The molecule is not periodic: cells are zeros and "nopbc" is
True. A keyword trajectory=N (1-based) picks one of several trajectories,
as veltranix.read() does.
"""

import numpy as np
from dpdata.format import Format

import veltranix
from ._units import BOHR_ANGSTROM, HARTREE_EV


def _system(t, frames):
    """dpdata's data of the steps `frames` (an index array) of t."""
    names = list(dict.fromkeys(t.symbols))
    types = np.array([names.index(s) for s in t.symbols], dtype=int)
    return {
        "atom_names": names,
        "atom_numbs": [int(np.count_nonzero(types == i)) for i in range(len(names))],
        "atom_types": types,
        "orig": np.zeros(3),
        "cells": np.zeros((len(frames), 3, 3)),
        "coords": np.array(t.positions[frames], dtype=np.float64),
        "nopbc": True,
    }


class _VeltranixFormat(Format):
    kind = ""

    def from_system(self, file_name, trajectory=None, **kwargs):
        """The coordinates of every step of the trajectory."""
        t = veltranix.read(file_name, trajectory, self.kind)
        return _system(t, np.arange(len(t)))


@Format.register("veltranix/log")
class VeltranixLogFormat(_VeltranixFormat):
    """A Gaussian ADMP/BOMD output file read by veltranix: as System the
    coordinates of every step; as LabeledSystem the steps that carry an
    energy and forces (those with a NaN in either are left out), the energy
    in eV (Trajectory.potential_energy) and the forces in eV/Angstrom."""

    kind = "log"

    def from_labeled_system(self, file_name, trajectory=None, **kwargs):
        t = veltranix.read(file_name, trajectory, self.kind)
        energies = np.asarray(t.potential_energy, dtype=np.float64)
        forces = np.asarray(t.forces, dtype=np.float64).reshape(len(t), t.natoms, 3)
        labeled = np.isfinite(energies) & np.isfinite(forces).all(axis=(1, 2))
        frames = np.flatnonzero(labeled)
        data = _system(t, frames)
        data["energies"] = energies[frames] * HARTREE_EV
        data["forces"] = forces[frames] * HARTREE_EV / BOHR_ANGSTROM
        return data


@Format.register("veltranix/fchk")
class VeltranixFchkFormat(_VeltranixFormat):
    """A Gaussian ADMP/BOMD formatted checkpoint read by veltranix: as System
    the coordinates of every step (a checkpoint holds no energies or forces
    of its steps, so no LabeledSystem)."""

    kind = "fchk"
