"""ASE's file formats "veltranix-log" (Gaussian output) and
"veltranix-fchk" (formatted checkpoint), read with veltranix's readers.

ASE 3.23 and later find them through the "ase.ioformats" entry point of the
installed package; name them in ase.io.read, since no file name or content
chooses them (a .log file stays ASE's own "gaussian-out"):

    >>> import ase.io
    >>> frames = ase.io.read("run.log", index=":", format="veltranix-log")

Each frame is an Atoms object of Trajectory.to_ase(): positions, masses,
velocities, info "step" and "time_fs", and a log's energy (eV) and forces
(eV/Angstrom) in a SinglePointCalculator. A keyword trajectory=N (1-based)
picks one of several trajectories, as veltranix.read() does.

ASE imports this module when it registers its formats; the readers import
nothing of ASE's but what ASE has loaded by then.
"""

import operator

from ase.utils.plugins import ExternalIOFormat

import veltranix

_MODULE = __name__

# "+S": several frames, read from a file name (the readers map the file
# themselves and take no open file).
veltranix_log = ExternalIOFormat(
    desc="Gaussian ADMP/BOMD output (veltranix)", code="+S", module=_MODULE)
veltranix_fchk = ExternalIOFormat(
    desc="Gaussian ADMP/BOMD formatted checkpoint (veltranix)", code="+S", module=_MODULE)


def _frames(filename, index, kind, trajectory):
    """The frames of `index` (an int, a slice, or a string such as ":" or
    "-3:") of the trajectory read with the reader `kind`: a list for a
    slice, one Atoms for an int."""
    from ase.io.formats import string2index

    if isinstance(index, str):
        parsed = string2index(index)
        if isinstance(parsed, str):
            raise ValueError(f"index {index!r} is not an int or a slice such as ':' or '-3:'")
        index = parsed
    if not isinstance(index, slice):
        index = operator.index(index)
    if hasattr(filename, "read"):
        raise TypeError(f"format veltranix-{kind} reads a file by its name, not an open file")
    t = veltranix.read(filename, trajectory, kind)
    if isinstance(index, int):
        # The one frame asked for, not all of them: IndexError outside the steps.
        n = len(t)
        if not -n <= index < n:
            raise IndexError(f"index {index} is out of range for {n} steps of {t.path}")
        return _picked(t, [index % n])[0]
    return _picked(t, range(len(t))[index])


def _picked(t, frames):
    """Atoms of the steps `frames` (a range or a list of indices) of t,
    made for those steps only."""
    if frames == range(len(t)):
        return t.to_ase()
    if not len(frames):
        return []
    if not hasattr(type(t), "__getitem__"):  # a module without Trajectory slicing
        every = t.to_ase()
        return [every[i] for i in frames]
    return t[list(frames)].to_ase()


def read_veltranix_log(filename, index=-1, trajectory=None):
    """The frames `index` (ASE's index: -1 the last, ":" or a slice a list
    of them) of the Gaussian output file `filename` (str or os.PathLike).
    trajectory: 1-based, as for veltranix.read()."""
    return _frames(filename, index, "log", trajectory)


def read_veltranix_fchk(filename, index=-1, trajectory=None):
    """The frames `index` of the formatted checkpoint `filename`: positions
    only, a checkpoint holding no energies, forces or velocities.
    trajectory: 1-based, as for veltranix.read()."""
    return _frames(filename, index, "fchk", trajectory)
