"""Veltranix for Python: Gaussian ADMP/BOMD trajectories as numpy arrays.

The module reads the trajectory of a Gaussian ab initio molecular-dynamics
run (ADMP or BOMD) with the veltranix program's own readers, from a
formatted checkpoint file (.fch, .fchk) or a Gaussian output file (.out,
.log), and writes the same XYZ file as the program, byte for byte. It runs
on Linux x86-64.

Functions
    read(path, trajectory=None, kind=None) -> Trajectory
        One trajectory of the file. `trajectory` is 1-based; None takes the
        only one. `kind` is "fchk" or "log"; None chooses the reader as the
        program does, by the path: a path that holds ".fch" (case counts) is
        a checkpoint, anything else a log.
    count_trajectories(path, kind=None) -> int
        The number of trajectories the program offers for the file (1 where
        the file names none).

Classes
    Trajectory
        len(t) steps of t.natoms atoms: t.positions (Angstrom, shape
        (steps, atoms, 3)), t.numbers, t.symbols, per step t.steps,
        t.time_fs and t.energies; t.write_xyz(path), t.to_ase(),
        t.to_mdanalysis().

Exceptions
    FileNotFoundError, IsADirectoryError, PermissionError
        The input is missing (a path holding a NUL byte names nothing), a
        folder, or may not be read, also where a folder on its path may not
        be searched (e.filename is the path).
    ValueError
        A trajectory the file does not offer, or none chosen where it offers
        several (the message names the file and the count); a kind other
        than "fchk" or "log"; to_ase() of atoms ASE knows no element of.
    Error (an OSError)
        The program's fatal error: str(e) is its diagnostic line, e.status
        its error number and exit status (24 a damaged file, 39 a failed
        read, 41 memory refused, ...).
    TrajectoryNotFound (an Error and a LookupError)
        A trajectory the file offers but does not hold (a checkpoint without
        its section, a log that never reaches its start point); e.status is
        0, what the program exits with there.

Example
    >>> import veltranix
    >>> veltranix.count_trajectories("dvb_bomd.out")
    1
    >>> t = veltranix.read("dvb_bomd.out")
    >>> len(t), t.natoms, t.symbols[:2]
    (37, 20, ['C', 'C'])
    >>> t.positions[0, 0]          # atom 1 of the first step, Angstrom
    array([0.25532206, 1.40746726, 0.16097001])
    >>> t.write_xyz("dvb_bomd.xyz")  # what the program writes

Calls from several threads run at once, each its own: a thread pool reads
many files on as many cores.

The command line: python3 -m veltranix --help (convert and info).
"""

import functools
import operator
import os

import numpy as np

from . import _veltranix
from ._errors import Error, TrajectoryNotFound, bad_choice

__version__ = _veltranix.__version__
__all__ = ["read", "count_trajectories", "Trajectory", "Error", "TrajectoryNotFound",
           "__version__"]

_KINDS = (None, "fchk", "log")
_INT32_MAX = 2**31 - 1


def _encoded(path):
    try:
        return os.fsencode(path)
    except TypeError:
        raise TypeError(f"path is a str, bytes or os.PathLike, not {type(path).__name__}") from None


def _checked_kind(kind):
    if kind not in _KINDS:
        raise ValueError(f'kind is "fchk", "log" or None, not {kind!r}')
    return kind


def count_trajectories(path, kind=None):
    """The number of trajectories that the program offers for the file at
    `path` (str, bytes or os.PathLike): the count the file names, 1 where it
    names none. `kind` as for read(). Reads the file only as far as the count.

    Raises FileNotFoundError, IsADirectoryError, PermissionError or
    veltranix.Error as read() does.
    """
    return _veltranix.count_trajectories(_encoded(path), _checked_kind(kind))


def read(path, trajectory=None, kind=None):
    """Reads one trajectory of the file at `path` (str, bytes or os.PathLike)
    and returns it as a Trajectory.

    trajectory: 1-based; None takes the only one, and is a ValueError
        naming the count where the file offers several. A number the file
        does not offer (outside 1 to the count) is a ValueError too.
    kind: "fchk" (formatted checkpoint) or "log" (Gaussian output); None
        chooses as the program does, by the path: a path holding ".fch" is a
        checkpoint, so "RUN.FCHK" is read as a log unless kind="fchk".

    Raises FileNotFoundError, IsADirectoryError or PermissionError where the
    input cannot be opened; veltranix.TrajectoryNotFound where the file
    offers the trajectory but does not hold it (a checkpoint without its
    section, a log that never reaches its start point); veltranix.Error for
    every other end that the program reports (str(e) its diagnostic line,
    e.status its exit status).
    """
    encoded = _encoded(path)
    kind = _checked_kind(kind)
    if trajectory is not None:
        if isinstance(trajectory, (bool, np.bool_)):
            raise TypeError("trajectory is an int or None, not a bool")
        trajectory = operator.index(trajectory)
        if not 1 <= trajectory <= _INT32_MAX:
            # No file offers it; the count names what it does offer.
            count = _veltranix.count_trajectories(encoded, kind)
            raise bad_choice(os.fsdecode(encoded), count, trajectory)
    core = _veltranix.read(encoded, trajectory, kind)
    shown = path if isinstance(path, str) else os.fsdecode(encoded)
    return Trajectory(core, shown)


def _read_only(a):
    a.flags.writeable = False
    return a


class Trajectory:
    """One trajectory as the program reads it: len(t) steps of t.natoms atoms.

    Made by veltranix.read(). The arrays are read-only; positions, numbers
    and a log's per-step arrays are views of the reader's own tables, which
    stay alive as long as any of them does.
    """

    def __init__(self, core, path):
        self._core = core
        self._path = path

    def __len__(self):
        """The number of steps."""
        return self._core.nsteps

    def __repr__(self):
        return (f"<veltranix.Trajectory {self._path!r} trajectory {self.trajectory} "
                f"({self.kind}): {len(self)} steps of {self.natoms} atoms>")

    @property
    def natoms(self):
        """The number of atoms (of every step)."""
        return self._core.natoms

    @property
    def trajectory(self):
        """Which trajectory of the file this is, 1-based."""
        return self._core.trajectory

    @property
    def kind(self):
        """The reader that read it: "fchk" (checkpoint) or "log" (Gaussian output)."""
        return self._core.kind

    @property
    def path(self):
        """The input's path as given to read(), as a str."""
        return self._path

    @property
    def positions(self):
        """The coordinates in Angstrom: float64, shape (steps, atoms, 3),
        read-only; a view of the reader's table, no copy."""
        return self._core.positions

    @property
    def numbers(self):
        """The atomic numbers: int32, shape (atoms,), read-only."""
        return self._core.numbers

    @functools.cached_property
    def symbols(self):
        """The element symbols as the XYZ file writes them, without blanks
        ("C", "H", "Bq" for 0, "??" for a number beyond 150): a list of str."""
        return list(self._core.symbols)

    @functools.cached_property
    def steps(self):
        """The step numbers: int64, shape (steps,). A log's come from its
        step summaries ("Summary information for step N"), which may repeat
        a number; a checkpoint's are 1 to len(t)."""
        s = self._core.steps
        if s is None:
            s = _read_only(np.arange(1, len(self) + 1, dtype=np.int64))
        return s

    @functools.cached_property
    def time_fs(self):
        """The time of each step in femtoseconds ("Time (fs)" of a log's step
        summary): float64, shape (steps,); NaN where the summary gives none,
        and for a checkpoint."""
        t = self._core.time_fs
        return np.broadcast_to(np.float64(np.nan), (len(self),)) if t is None else t

    @functools.cached_property
    def energies(self):
        """EKin, EPot and ETot of each step in Hartree (a log's step
        summary): float64, shape (steps, 3); NaN where the summary gives
        none, and for a checkpoint."""
        e = self._core.energies
        return np.broadcast_to(np.float64(np.nan), (len(self), 3)) if e is None else e

    def write_xyz(self, path):
        """Writes the XYZ file at `path` (str, bytes or os.PathLike): exactly
        the bytes the program writes for the same input and trajectory. The
        path may not name the input file. A failure raises veltranix.Error
        with the program's error number."""
        self._core.write_xyz(_encoded(path))

    def to_ase(self):
        """The steps as a list of ase.Atoms, one per step, with the atoms'
        elements and the positions in Angstrom (needs ASE). The elements are
        given by atomic number, so ASE names number 0 "X" where the XYZ file
        writes "Bq". ASE knows the numbers 0 to 118 only: atoms of any other
        number are a ValueError that names them."""
        import ase

        numbers = self.numbers
        unknown = np.flatnonzero((numbers < 0) | (numbers > 118))
        if unknown.size:
            shown = ", ".join(f"atom {i + 1} (number {numbers[i]})" for i in unknown[:10])
            more = f" and {unknown.size - 10} more" if unknown.size > 10 else ""
            raise ValueError(f"{self._path}: ASE knows no element of {shown}{more}")
        return [ase.Atoms(numbers=numbers, positions=frame) for frame in self.positions]

    def to_mdanalysis(self):
        """An MDAnalysis.Universe with one frame per step (positions in
        Angstrom, held in memory) and the atoms' elements, names and types
        set to their symbols (needs MDAnalysis). A trajectory without steps
        gives a Universe without coordinates: MDAnalysis holds no empty
        trajectory."""
        import MDAnalysis
        from MDAnalysis.coordinates.memory import MemoryReader

        u = MDAnalysis.Universe.empty(self.natoms, trajectory=False)
        symbols = np.array(self.symbols, dtype=object)
        for attr in ("elements", "names", "types"):
            u.add_TopologyAttr(attr, symbols)
        if len(self):
            u.load_new(np.array(self.positions, dtype=np.float32), format=MemoryReader,
                       order="fac")
        return u
