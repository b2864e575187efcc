"""Veltranix for Python: Gaussian ADMP/BOMD trajectories as numpy arrays.

The module reads the trajectory of a Gaussian ab initio molecular-dynamics
run (ADMP or BOMD) with the veltranix program's own readers, from a
formatted checkpoint file (.fch, .fchk) or a Gaussian output file (.out,
.log), and writes the same XYZ file as the program, byte for byte, or an
extended XYZ file for machine-learned potentials. It runs on Linux x86-64.

Functions
    read(path, trajectory=None, kind=None) -> Trajectory
        One trajectory of the file. `trajectory` is 1-based; None takes the
        only one. `kind` is "fchk" or "log"; None chooses the reader as the
        program does, by the path: a path that holds ".fch" (case counts) is
        a checkpoint, anything else a log.
    read_many(paths, trajectory=None, kind=None, executor=None)
        Reads many files at once (a thread pool, any concurrent.futures
        executor, or a dask.distributed.Client across a cluster) and yields,
        in the order of paths, each one's Trajectory or the exception its
        read raised, as a value; at most two reads a worker in flight.
    count_trajectories(path, kind=None) -> int
        The number of trajectories the program offers for the file (1 where
        the file names none).
    follow(path, poll=1.0, timeout=None) -> iterator of Trajectory
        The steps of a log as its job writes them, each once, as soon as it
        is whole; it ends at the log's termination line, the timeout or
        Ctrl-C. Each look reads only what the log gained since the last.

Classes
    Trajectory
        len(t) steps of t.natoms atoms: t.positions (Angstrom, shape
        (steps, atoms, 3)), t.numbers, t.symbols, t.masses (amu), per step
        t.steps, t.time_fs, t.energies (Hartree) and, from a log,
        t.forces (Hartree/Bohr), t.scf_energy and t.potential_energy
        (Hartree), t.velocities (Angstrom/fs); frames chosen by t[10:],
        t[::5], t[[0, 3, 7]], a boolean mask, t.drop_repeated();
        t.write_xyz(path), t.write_extxyz(path), t.to_ase(),
        t.to_mdanalysis(), t.copy(), pickling.

Exceptions and warnings
    FileNotFoundError, IsADirectoryError, PermissionError
        The input is missing (a path holding a NUL byte names nothing), a
        folder, or may not be read, also where a folder on its path may not
        be searched (e.filename is the path).
    ValueError
        A trajectory the file does not offer, or none chosen where it offers
        several (the message names the file and the count); a kind other
        than "fchk" or "log"; to_ase() or write_extxyz() of atoms with no
        element (numbers beyond 118).
    Error (an OSError)
        The program's fatal error: str(e) is its diagnostic line, e.status
        its error number and exit status (24 a damaged file, 39 a failed
        read, 41 memory refused, ...), e.filename the path the call was
        given. A checkpoint without a "Trajectory MaxStp" line (an IRC, a
        scan, an optimisation) ends so with 24, and the message says that
        it holds no ADMP/BOMD trajectory.
    TrajectoryNotFound (an Error and a LookupError)
        A trajectory the file offers but does not hold (a checkpoint without
        its section, a log that never reaches its start point); e.status is
        0, what the program exits with there.
    EmptyTrajectoryWarning (a UserWarning)
        read() of a trajectory without steps (a log without step summaries):
        the Trajectory has no frames.
    IncompleteTrajectoryWarning (a UserWarning)
        read() of a log that its job is still writing (or that was stopped):
        it ends inside its last step, whose steps before are read, or after
        a step without the job's termination line; t.complete is False.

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
    >>> u = t.drop_repeated()        # steps 17 and 33 once each, as reintegrated
    >>> len(u)
    35
    >>> u.write_extxyz("dvb_bomd.extxyz")  # energies, forces for ASE, MACE, NequIP

Calls from several threads run at once, each its own: a thread pool reads
many files on as many cores, and read_many() runs one for you.

The command line: python3 -m veltranix --help (convert and info).
"""

from __future__ import annotations

import functools
import operator
import os
import warnings
from typing import TYPE_CHECKING, Any, Iterator, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _veltranix
from ._errors import (EmptyTrajectoryWarning, Error, IncompleteTrajectoryWarning,
                      TrajectoryNotFound, bad_choice)
from ._errors import empty_text as _empty_text
from ._errors import explained as _explained
from ._errors import incomplete_text as _incomplete_text
from ._many import read_many
from ._units import (FS_PER_PS, HARTREE_BOHR_EV_ANGSTROM, HARTREE_BOHR_KJ_MOL_ANGSTROM,
                     HARTREE_EV)

if TYPE_CHECKING:
    from typing import SupportsIndex

    # Neither ships type hints: their names are Any to mypy.
    import ase  # type: ignore[import]
    import MDAnalysis  # type: ignore[import]
    from numpy.typing import NDArray

    #: A path as read() and the writers take it.
    PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
    #: What t[...] takes: a step, a slice, step indices or a boolean mask.
    FrameKey = Union[SupportsIndex, slice, Sequence[int], Sequence[bool],
                     NDArray[np.integer[Any]], NDArray[np.bool_]]

__version__: str = _veltranix.__version__
__all__ = ["read", "read_many", "follow", "count_trajectories", "Trajectory", "Error",
           "TrajectoryNotFound", "EmptyTrajectoryWarning", "IncompleteTrajectoryWarning",
           "__version__"]

_KINDS = (None, "fchk", "log")
_INT32_MAX = 2**31 - 1
# The numbers ASE, and the extended XYZ file, know an element of.
_LAST_ELEMENT = 118
# The tolerance of evenly spaced times: the log prints them to 1e-6 fs.
_TIME_TOLERANCE_FS = 2e-6


def __dir__() -> List[str]:
    return sorted(__all__)


def _encoded(path: PathArg) -> bytes:
    try:
        return os.fsencode(path)
    except TypeError:
        raise TypeError(f"path is a str, bytes or os.PathLike, not {type(path).__name__}") from None


def _checked_kind(kind: Optional[str]) -> Optional[str]:
    if kind not in _KINDS:
        raise ValueError(f'kind is "fchk", "log" or None, not {kind!r}')
    return kind


def _shown(path: PathArg, encoded: bytes) -> str:
    return path if isinstance(path, str) else os.fsdecode(encoded)


def count_trajectories(path: PathArg, kind: Optional[str] = None) -> int:
    """The number of trajectories that the program offers for the file at
    `path` (str, bytes or os.PathLike): the count the file names, 1 where it
    names none. `kind` as for read(). Reads the file only as far as the count.

    Raises FileNotFoundError, IsADirectoryError, PermissionError or
    veltranix.Error as read() does.
    """
    encoded = _encoded(path)
    kind = _checked_kind(kind)
    try:
        return _veltranix.count_trajectories(encoded, kind)
    except Error as e:
        raise _explained(e, encoded, _shown(path, encoded),
                         _veltranix.reader_for(encoded, kind)) from None


def read(path: PathArg, trajectory: Optional[SupportsIndex] = None,
         kind: Optional[str] = None) -> Trajectory:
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
    e.status its exit status, e.filename the path). A checkpoint without a
    "Trajectory MaxStp" line, which holds no ADMP/BOMD trajectory (an IRC, a
    scan, an optimisation), is such an Error (24, an end of file), and its
    message says so after the diagnostic.

    A trajectory without steps (a log without step summaries) is read as a
    Trajectory of length 0, with an EmptyTrajectoryWarning.

    A log whose job is still writing it (or was stopped) is read as far as
    its steps are complete: one that ends inside its last step gives the
    steps before it, and one that ends after a step without the job's
    termination line gives its steps; either way t.complete is False and an
    IncompleteTrajectoryWarning says so. Damage anywhere else is an Error.
    """
    t, found = _read(path, trajectory, kind)
    for w in found:
        warnings.warn(w, stacklevel=2)
    return t


def _read(path: PathArg, trajectory: Optional[SupportsIndex],
          kind: Optional[str]) -> Tuple[Trajectory, List[Warning]]:
    """read(), with the warnings of the read returned rather than issued:
    for a read in another thread or process, whose warnings are issued
    where its result is taken (read_many)."""
    encoded = _encoded(path)
    kind = _checked_kind(kind)
    shown = _shown(path, encoded)
    chosen = _chosen(trajectory, encoded, kind, shown)
    try:
        core = _veltranix.read(encoded, chosen, kind)
    except Error as e:
        raise _explained(e, encoded, shown, _veltranix.reader_for(encoded, kind)) from None
    found: List[Warning] = []
    if core.nsteps == 0 and not core.cut:
        found.append(EmptyTrajectoryWarning(_empty_text(shown, core.kind, core.trajectory)))
    elif not core.complete:
        found.append(IncompleteTrajectoryWarning(_incomplete_text(shown, core.nsteps, core.cut)))
    return Trajectory(core, shown), found


def _chosen(trajectory: Optional[SupportsIndex], encoded: bytes, kind: Optional[str],
            shown: str) -> Optional[int]:
    """The trajectory asked for as the library takes it: None, or a number
    that some file may offer (a ValueError naming this file's count else)."""
    if trajectory is None:
        return None
    if isinstance(trajectory, (bool, np.bool_)):
        raise TypeError("trajectory is an int or None, not a bool")
    chosen = operator.index(trajectory)
    if not 1 <= chosen <= _INT32_MAX:
        # No file offers it; the count names what it does offer.
        count = count_trajectories(encoded, kind)
        raise bad_choice(shown, count, chosen)
    return chosen


def _read_only(a: NDArray[Any]) -> NDArray[Any]:
    a.flags.writeable = False
    return a


def _nan(shape: Tuple[int, ...]) -> NDArray[np.float64]:
    """NaN of that shape, in no memory of its own (read-only)."""
    return np.broadcast_to(np.float64(np.nan), shape)


def _range_slice(r: range) -> slice:
    """The slice that takes the frames of r out of all of them."""
    if len(r) == 0:
        return slice(0, 0, 1)
    return slice(r.start, r.stop if r.stop >= 0 else None, r.step)


def _trajectory_from_arrays(path: bytes, kind: str, trajectory: int, shown: str,
                            arrays: dict[str, Any], steps: Optional[NDArray[np.int64]]
                            ) -> Trajectory:
    """A Trajectory of a Core made of arrays: what a pickled one and copy()
    are rebuilt from."""
    core = _veltranix.Core.from_arrays(path, kind, trajectory, **arrays)
    return Trajectory(core, shown, steps=steps)


class Trajectory:
    """One trajectory as the program reads it: len(t) steps of t.natoms atoms.

    Made by veltranix.read(). The arrays are read-only; positions, numbers
    and a log's per-step arrays are views of the reader's own tables, which
    stay alive as long as any of them does.

    Frames are chosen by indexing, which gives a Trajectory of those frames:
    t[10:], t[::5] (a slice: the arrays are views, no copy), t[[0, 3, 7]],
    t[np.array([...])], t[mask] (a boolean array of len(t)); t[3] and
    t[-1] are one-frame Trajectory objects (t[3].positions[0] is that
    frame's coordinates), and iterating yields each frame so. The frames
    keep their order and may repeat. Every array, writer and exporter of a
    selection gives those frames only, as for a trajectory of them alone:
    write_xyz() the program's bytes for them (numbered from 1).
    """

    def __init__(self, core: _veltranix.Core, path: str,
                 frames: Union[None, slice, NDArray[np.int64]] = None,
                 steps: Optional[NDArray[np.int64]] = None) -> None:
        self._core = core
        self._path = path
        # None for every frame of the Core, a normalised slice, or indices.
        self._frames = frames
        # The step numbers of the Core's frames where the Core has none of
        # its own to give (a copy of chosen frames of a checkpoint).
        self._steps = steps
        if frames is None:
            self._len = core.nsteps
        elif isinstance(frames, slice):
            self._len = len(range(core.nsteps)[frames])
        else:
            self._len = int(frames.size)

    # --- The frames -------------------------------------------------------------

    def __len__(self) -> int:
        """The number of steps (frames)."""
        return self._len

    def __repr__(self) -> str:
        chosen = "" if self._frames is None else f" (of {self._core.nsteps})"
        return (f"<veltranix.Trajectory {self._path!r} trajectory {self.trajectory} "
                f"({self.kind}): {len(self)} steps{chosen} of {self.natoms} atoms>")

    def __getitem__(self, key: FrameKey) -> Trajectory:
        """The Trajectory of the frames chosen: an int (one frame), a slice
        (views of the arrays), a sequence or array of indices, or a boolean
        array of len(t). An index out of range is an IndexError."""
        n = len(self)
        if isinstance(key, (bool, np.bool_)):
            raise TypeError("a frame index is an int, a slice, indices or a mask, not a bool")
        if isinstance(key, tuple):
            raise TypeError("a trajectory is indexed by its frames only: t[frames], "
                            "then the arrays, e.g. t[frames].positions[:, atoms]")
        if isinstance(key, slice):
            return self._chosen(range(n)[key])
        if not isinstance(key, (list, np.ndarray)) and hasattr(key, "__index__"):
            i = operator.index(key)
            if not -n <= i < n:
                raise IndexError(f"frame {i} of a trajectory of {n} steps")
            i %= n
            return self._chosen(range(i, i + 1))
        wanted = np.asarray(key)
        if wanted.ndim != 1:
            raise IndexError("frames are chosen by a 1-D sequence of indices or a mask")
        if wanted.dtype == np.bool_:
            if wanted.size != n:
                raise IndexError(f"a mask of {wanted.size} entries for {n} steps")
            wanted = np.flatnonzero(wanted)
        elif wanted.size == 0:
            wanted = wanted.astype(np.int64)
        elif not np.issubdtype(wanted.dtype, np.integer):
            raise IndexError(f"frame indices are integers, not {wanted.dtype}")
        wanted = wanted.astype(np.int64)
        bad = (wanted < -n) | (wanted >= n)
        if bad.any():
            raise IndexError(f"frame {wanted[bad][0]} of a trajectory of {n} steps")
        wanted %= max(n, 1)
        base = self._indices()
        return self._derived(_read_only(wanted if base is None else base[wanted]))

    def _chosen(self, r: range) -> Trajectory:
        """The frames r (of this trajectory's) as a view."""
        if isinstance(self._frames, np.ndarray):
            return self._derived(_read_only(self._frames[_range_slice(r)]))
        if self._frames is not None:
            r = range(self._core.nsteps)[self._frames][_range_slice(r)]
        return self._derived(_range_slice(r))

    def _derived(self, frames: Union[slice, NDArray[np.int64]]) -> Trajectory:
        return Trajectory(self._core, self._path, frames, self._steps)

    def __iter__(self) -> Iterator[Trajectory]:
        """Each frame as a one-frame Trajectory (t[0], t[1], ...)."""
        for i in range(len(self)):
            yield self[i]

    def _indices(self) -> Optional[NDArray[np.int64]]:
        """The Core's frames of this selection, None for all of them."""
        if self._frames is None:
            return None
        if isinstance(self._frames, slice):
            return np.arange(self._core.nsteps, dtype=np.int64)[self._frames]
        return self._frames

    def _take(self, a: NDArray[Any]) -> NDArray[Any]:
        """The frames of this selection of a per-frame array of the Core."""
        if self._frames is None:
            return a
        if isinstance(self._frames, slice):
            return a[self._frames]
        return _read_only(a[self._frames])

    def drop_repeated(self) -> Trajectory:
        """The trajectory with only the last copy of each step number: the
        one the file holds last, the frames kept in their order. A log
        prints a step twice where Gaussian integrated it again (the step
        summary of the first try, then that of the second): the second is
        the one the run goes on from. Without repeats, the same frames
        (t[:])."""
        steps = self.steps
        n = len(steps)
        if len(np.unique(steps)) == n:
            return self[:]
        where = self._indices()
        in_file = np.arange(n) if where is None else where
        # By step number, then by place in the file, then in this selection.
        order = np.lexsort((np.arange(n), in_file, steps))
        ordered = steps[order]
        last = np.append(ordered[1:] != ordered[:-1], True)
        return self[np.sort(order[last])]

    def copy(self) -> Trajectory:
        """A Trajectory holding copies of these frames' arrays, independent
        of this one and of the file read."""
        return _trajectory_from_arrays(*self._state())

    def __reduce__(self) -> Tuple[Any, ...]:
        # The frames' arrays, rebuilt through a Core made of them.
        return (_trajectory_from_arrays, self._state())

    def _state(self) -> Tuple[bytes, str, int, str, dict[str, Any],
                              Optional[NDArray[np.int64]]]:
        c = self._core
        arrays: dict[str, Any] = {"numbers": np.array(self.numbers),
                                  "positions": np.ascontiguousarray(self.positions),
                                  # Never to be written over by a copy either.
                                  "input": c.input,
                                  "complete": c.complete}
        steps = None
        if self.kind == "log":
            for name in ("steps", "time_fs", "energies", "forces", "scf_energy", "velocities"):
                a = getattr(c, name)
                arrays[name] = None if a is None else np.ascontiguousarray(self._take(a))
        elif self._frames is not None or self._steps is not None:
            steps = np.array(self.steps)
        return (c.path, c.kind, c.trajectory, self._path, arrays, steps)

    # --- What the file says -------------------------------------------------------

    @property
    def natoms(self) -> int:
        """The number of atoms (of every step)."""
        return self._core.natoms

    @property
    def trajectory(self) -> int:
        """Which trajectory of the file this is, 1-based."""
        return self._core.trajectory

    @property
    def kind(self) -> str:
        """The reader that read it: "fchk" (checkpoint) or "log" (Gaussian output)."""
        return self._core.kind

    @property
    def path(self) -> str:
        """The input's path as given to read(), as a str."""
        return self._path

    @property
    def complete(self) -> bool:
        """Whether the run's trajectory is whole: False for a log that ends
        inside its last step or without the job's termination line after
        its last step (a job still writing), whose complete steps are read."""
        return self._core.complete

    @functools.cached_property
    def positions(self) -> NDArray[np.float64]:
        """The coordinates in Angstrom: float64, shape (steps, atoms, 3),
        read-only; a view of the reader's table, no copy (also of a slice
        of the trajectory; frames chosen by indices are a copy)."""
        return self._take(self._core.positions)

    @property
    def numbers(self) -> NDArray[np.int32]:
        """The atomic numbers: int32, shape (atoms,), read-only."""
        return self._core.numbers

    @functools.cached_property
    def symbols(self) -> List[str]:
        """The element symbols as the XYZ file writes them, without blanks
        ("C", "H", "Bq" for 0, "??" for a number beyond 150): a list of str."""
        return list(self._core.symbols)

    @functools.cached_property
    def masses(self) -> NDArray[np.float64]:
        """The atoms' masses in amu (unified atomic mass units): each
        element's most abundant isotope's, the masses Gaussian takes unless
        told otherwise; NaN for a ghost atom (0) and numbers beyond 118.
        float64, shape (atoms,), read-only."""
        return self._core.masses

    @functools.cached_property
    def steps(self) -> NDArray[np.int64]:
        """The step numbers: int64, shape (steps,). A log's come from its
        step summaries ("Summary information for step N"), which may repeat
        a number (see drop_repeated()); a checkpoint's are 1 to its number
        of steps."""
        s = self._steps if self._steps is not None else self._core.steps
        if s is None:
            s = _read_only(np.arange(1, self._core.nsteps + 1, dtype=np.int64))
        return self._take(s)

    def _per_frame(self, a: Optional[NDArray[np.float64]],
                   shape: Tuple[int, ...]) -> NDArray[np.float64]:
        return _nan((len(self),) + shape) if a is None else self._take(a)

    @functools.cached_property
    def time_fs(self) -> NDArray[np.float64]:
        """The time of each step in femtoseconds ("Time (fs)" of a log's step
        summary): float64, shape (steps,); NaN where the summary gives none,
        and for a checkpoint."""
        return self._per_frame(self._core.time_fs, ())

    @functools.cached_property
    def energies(self) -> NDArray[np.float64]:
        """EKin, EPot and ETot of each step in Hartree (a log's step
        summary): float64, shape (steps, 3); NaN where the summary gives
        none, and for a checkpoint."""
        return self._per_frame(self._core.energies, (3,))

    @functools.cached_property
    def scf_energy(self) -> NDArray[np.float64]:
        """The SCF energy of each step's point in Hartree ("SCF Done" of the
        log): float64, shape (steps,); NaN where the log gives none for a
        step, and for a checkpoint."""
        return self._per_frame(self._core.scf_energy, ())

    @functools.cached_property
    def forces(self) -> NDArray[np.float64]:
        """The forces on the atoms at each step in Hartree/Bohr, as the log
        prints them ("Forces (Hartrees/Bohr)"): float64, shape (steps,
        atoms, 3); NaN where the log gives none for a step, and for a
        checkpoint. In eV/Angstrom: forces * 27.211386245988 / 0.529177210903."""
        return self._per_frame(self._core.forces, (self.natoms, 3))

    @functools.cached_property
    def velocities(self) -> NDArray[np.float64]:
        """The atoms' velocities at each step in Angstrom/fs: float64,
        shape (steps, atoms, 3); NaN where the log gives none for a step,
        and for a checkpoint."""
        return self._per_frame(self._core.velocities, (self.natoms, 3))

    @functools.cached_property
    def potential_energy(self) -> NDArray[np.float64]:
        """The potential energy of each step in Hartree: the SCF energy where
        the log gives one, else the step summary's EPot; NaN where neither
        is given, and for a checkpoint. float64, shape (steps,), read-only.
        The energy that write_extxyz() and to_ase() give (in eV)."""
        return self._per_frame(self._core.potential_energy, ())

    # --- Writers and exporters ------------------------------------------------------

    def _write(self, method: str, path: PathArg) -> None:
        encoded = _encoded(path)
        try:
            getattr(self._core, method)(encoded, self._indices())
        except Error as e:
            if e.filename is None:
                e.filename = _shown(path, encoded)
            raise

    def write_xyz(self, path: PathArg) -> None:
        """Writes the XYZ file at `path` (str, bytes or os.PathLike): exactly
        the bytes the program writes for the same input and trajectory (for
        chosen frames, as for a trajectory of those frames alone). The path
        may not name the input file. A failure raises veltranix.Error with
        the program's error number (e.filename the path)."""
        self._write("write_xyz", path)

    def _refuse_unknown_elements(self, who: str) -> None:
        numbers = self.numbers
        unknown = np.flatnonzero((numbers < 0) | (numbers > _LAST_ELEMENT))
        if unknown.size:
            shown = ", ".join(f"atom {i + 1} (number {numbers[i]})" for i in unknown[:10])
            more = f" and {unknown.size - 10} more" if unknown.size > 10 else ""
            raise ValueError(f"{self._path}: {who} no element of {shown}{more}")

    def write_extxyz(self, path: PathArg) -> None:
        """Writes the frames as an extended XYZ file at `path`, as ASE reads
        it (ase.io.read(path, index=":")), for training machine-learned
        potentials (MACE, NequIP, ...). Per frame: energy= the potential
        energy in eV, step= and time_fs= (where known); per atom the
        element, the position (Angstrom), and, where the log gives them,
        the forces (eV/Angstrom) and velocities (Angstrom/fs). Ghost atoms
        are "X". Atoms numbered beyond 118 are a ValueError naming them;
        a failed write a veltranix.Error."""
        self._refuse_unknown_elements("an extended XYZ file names")
        self._write("write_extxyz", path)

    def _write_to(self, fd: int, extxyz: bool, source: Optional[str] = None,
                  trajectory: int = 0) -> None:
        """Writes the XYZ file, or with `extxyz` the extended XYZ file, into
        the open file descriptor fd from where it stands; fd stays open.
        With a source, every extended XYZ frame names it (source=, and
        trajectory= where not 0). For the command line: standard output,
        and one file that gathers the frames of many inputs."""
        if extxyz:
            self._refuse_unknown_elements("an extended XYZ file names")
            self._core.write_extxyz_to(fd, self._indices(), source, trajectory)
        else:
            self._core.write_xyz_to(fd, self._indices())

    def to_ase(self) -> List[ase.Atoms]:
        """The steps as a list of ase.Atoms, one per step (needs ASE): the
        elements by atomic number (ASE names number 0 "X" where the XYZ file
        writes "Bq"), the positions in Angstrom, the masses (amu; a ghost
        keeps ASE's), the velocities where the log gives them (in ASE's
        unit), a SinglePointCalculator holding the potential energy (eV)
        and the forces (eV/Angstrom) where the log gives them, and
        atoms.info["step"] and, where known, atoms.info["time_fs"]. ASE
        knows the numbers 0 to 118 only: atoms of any other number are a
        ValueError that names them."""
        import ase
        import ase.data  # type: ignore[import]
        import ase.units  # type: ignore[import]
        from ase.calculators.singlepoint import (  # type: ignore[import]
            SinglePointCalculator)

        self._refuse_unknown_elements("ASE knows")
        numbers = self.numbers
        masses = np.where(np.isnan(self.masses), ase.data.atomic_masses[numbers], self.masses)
        energy = self.potential_energy * HARTREE_EV
        forces = self.forces
        velocities = self.velocities
        has_forces = np.isfinite(forces).all(axis=(1, 2))
        has_velocities = np.isfinite(velocities).all(axis=(1, 2))
        frames = []
        for f, (frame, step, time) in enumerate(zip(self.positions, self.steps, self.time_fs)):
            atoms = ase.Atoms(numbers=numbers, positions=frame)
            atoms.set_masses(masses)
            if has_velocities[f]:
                atoms.set_velocities(velocities[f] / ase.units.fs)
            atoms.info["step"] = int(step)
            if np.isfinite(time):
                atoms.info["time_fs"] = float(time)
            results: dict[str, Any] = {}
            if np.isfinite(energy[f]):
                results["energy"] = float(energy[f])
            if has_forces[f]:
                results["forces"] = forces[f] * HARTREE_BOHR_EV_ANGSTROM
            if results:
                atoms.calc = SinglePointCalculator(atoms, **results)
            frames.append(atoms)
        return frames

    def to_mdanalysis(self) -> MDAnalysis.Universe:
        """An MDAnalysis.Universe with one frame per step, held in memory
        (needs MDAnalysis): positions in Angstrom; the atoms' elements,
        names and types set to their symbols and their masses (amu; 0 for
        a ghost atom), so that centre of mass and RMSD work; forces in
        kJ/(mol Angstrom) and velocities in Angstrom/ps where the log gives
        them (NaN in the frames without).

        Times in ps: MDAnalysis' MemoryReader keeps no time per frame, only
        a first time and a step dt, so frame k is at time_fs[0] / 1000 +
        k * dt. dt is the log's spacing where its steps are evenly spaced in
        time; where they are not (the step size of a BOMD run changes, a
        repeated step: see drop_repeated()), dt is the mean spacing and the
        exact times are t.time_fs. A checkpoint has no times: MDAnalysis'
        default then, dt 1 ps from 0.

        A trajectory without steps gives a Universe without coordinates:
        MDAnalysis holds no empty trajectory."""
        import MDAnalysis
        from MDAnalysis.coordinates.memory import (  # type: ignore[import]
            MemoryReader)

        u = MDAnalysis.Universe.empty(self.natoms, trajectory=False)
        symbols = np.array(self.symbols, dtype=object)
        for attr in ("elements", "names", "types"):
            u.add_TopologyAttr(attr, symbols)
        u.add_TopologyAttr("masses", np.nan_to_num(self.masses, nan=0.0))
        if len(self):
            extra: dict[str, Any] = {}
            if self._core.forces is not None:
                extra["forces"] = (self.forces * HARTREE_BOHR_KJ_MOL_ANGSTROM).astype(np.float32)
            if self._core.velocities is not None:
                extra["velocities"] = (self.velocities * FS_PER_PS).astype(np.float32)
            extra.update(self._mdanalysis_times())
            u.load_new(np.array(self.positions, dtype=np.float32), format=MemoryReader,
                       order="fac", **extra)
        return u

    def _mdanalysis_times(self) -> dict[str, float]:
        """MemoryReader's dt and time_offset (ps) for the steps' times."""
        t = self.time_fs
        if not np.isfinite(t).all():
            return {}
        times = {"time_offset": float(t[0]) / FS_PER_PS}
        if len(t) > 1:
            spacing = np.diff(t)
            even = np.allclose(spacing, spacing[0], rtol=0, atol=_TIME_TOLERANCE_FS)
            dt = spacing[0] if even else (t[-1] - t[0]) / (len(t) - 1)
            times["dt"] = float(dt) / FS_PER_PS
        return times


from ._follow import follow  # noqa: E402  (it builds Trajectory objects)
