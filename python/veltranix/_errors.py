"""The exceptions and warnings of veltranix, and the one place that makes
them from the library's errors (the extension calls from_library with plain
values)."""

from __future__ import annotations

import errno
import mmap
import os
import stat
from typing import Any, Optional, Tuple

__all__ = ["Error", "TrajectoryNotFound", "EmptyTrajectoryWarning",
           "IncompleteTrajectoryWarning"]


class Error(OSError):
    """The program's fatal I/O error: the end that the program reports with
    a diagnostic line and its error number as exit status.

    str(e) is the program's diagnostic line, for example
    "veltranix: severe (24): end-of-file during read, unit 10, file /x/run.log";
    e.status is the error number, the program's exit status for the same
    input (24 end of file inside a record, 39 a read that failed, 41 memory
    refused, 38 a write that failed, ...; the README's table lists them).
    e.filename is the path of the call that failed, as a str: the input of
    read() and count_trajectories(), the output of write_xyz() and
    write_extxyz().
    """

    status: Optional[int]

    def __init__(self, message: str, status: Optional[int] = None,
                 filename: Optional[str] = None) -> None:
        super().__init__(message)
        #: The program's error number (its exit status).
        self.status = status
        self.filename = filename

    def __str__(self) -> str:
        # The message alone: OSError would show a filename as "[Errno None] ...".
        return str(self.args[0]) if self.args else ""

    def __reduce__(self) -> Tuple[object, ...]:
        return (type(self), (str(self), self.status, self.filename), dict(self.__dict__))


class TrajectoryNotFound(Error, LookupError):
    """The file offers the trajectory asked for (its count names it) but
    does not hold it: the checkpoint has no "Traj num N Geometries", or the
    log no "Get start point for trajectory N".

    The program stops there in good order, without an XYZ file (for a log
    it writes one without frames), and exits with status 0: so e.status is
    0, although for a script it is no success (the command line exits with
    1). e.label is the label searched, e.trajectory the number asked for.
    """

    def __init__(self, message: str, status: Optional[int] = 0, label: str = "",
                 trajectory: Optional[int] = None, filename: Optional[str] = None) -> None:
        super().__init__(message, status, filename)
        #: The text the reader searched for, e.g. "Traj num       2 Geometries".
        self.label = label
        #: The trajectory asked for (1-based).
        self.trajectory = trajectory

    def __reduce__(self) -> Tuple[object, ...]:
        return (type(self), (str(self), self.status, self.label, self.trajectory, self.filename),
                dict(self.__dict__))


class EmptyTrajectoryWarning(UserWarning):
    """read() found the trajectory but no step in it: a log without step
    summaries ("Summary information for step"), as of a run that ended
    before its first step. The Trajectory has no frames (len 0); the
    program writes an XYZ file without frames for it."""


class IncompleteTrajectoryWarning(UserWarning):
    """read() of a log that ends inside its last step, or after a step
    without the job's termination line: a job still writing (or one that
    was killed). The Trajectory holds the complete steps before the cut
    and its `complete` is False; no frame is taken from a half-written
    block."""


# Shown, and pickled, as what the package offers them as.
for _c in (Error, TrajectoryNotFound, EmptyTrajectoryWarning, IncompleteTrajectoryWarning):
    _c.__module__ = "veltranix"

# The line that tells a checkpoint with trajectories from any other.
MAXSTP_LABEL = b"Trajectory MaxStp"


def has_label(path: bytes, label: bytes) -> Optional[bool]:
    """Whether the file holds the label; None where it cannot be read, or is
    no regular file (a pipe, read once, would wait for a writer)."""
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):
            return None
        with open(path, "rb") as f:
            if os.fstat(f.fileno()).st_size == 0:
                return False
            with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
                return m.find(label) >= 0
    except (OSError, ValueError):
        return None


def explained(e: Error, path: bytes, shown: str, kind: str) -> Error:
    """The error of a read, with what the user can do about it where the
    diagnostic alone does not say: a checkpoint that ends before its
    "Trajectory MaxStp" line holds no dynamics at all. e.filename is set to
    the path where the library gave none."""
    if e.filename is None:
        e.filename = shown
    if (kind == "fchk" and e.status == 24 and type(e) is Error
            and has_label(path, MAXSTP_LABEL) is False):
        e.args = (f'{e}: the file has no "Trajectory MaxStp" line, so it holds no ADMP/BOMD '
                  "trajectory (an IRC, a scan or an optimisation checkpoint, say)",)
    return e


def empty_text(path: str, kind: str, trajectory: int) -> str:
    if kind == "log":
        return (f"{path}: trajectory {trajectory} has no step summaries "
                '("Summary information for step"): no frames')
    return f"{path}: trajectory {trajectory} has no geometries: no frames"

def incomplete_text(path: str, steps: int, cut: bool) -> str:
    plural = "step" if steps == 1 else "steps"
    if cut:
        return (f"{path}: the log ends inside a step, as while its job writes it: "
                f"read the {steps} complete {plural} before it")
    return (f"{path}: no termination line after the last step, as while its job writes "
            f"the log: read its {steps} {plural}")

_ERRNO = {"missing": errno.ENOENT, "folder": errno.EISDIR, "refused": errno.EACCES}


def trajectories_text(count: int) -> str:
    return "1 trajectory" if count == 1 else f"{count} trajectories, 1 to {count}"


def bad_choice(path: str, count: int, asked: Optional[int]) -> ValueError:
    """The ValueError of a trajectory the file does not offer, or of none
    chosen where it offers several."""
    where = f"{path}: " if path else ""
    if asked is None:
        message = f"{where}the file offers {trajectories_text(count)}: choose one"
    else:
        message = (f"{where}the file offers no trajectory {asked}: "
                   f"it offers {trajectories_text(count)}")
    e = ValueError(message)
    e.count = count  # type: ignore[attr-defined]
    e.asked = asked  # type: ignore[attr-defined]
    return e


def from_library(what: str, *values: Any) -> Exception:
    """The exception for one of the library's errors (called by the extension)."""
    if what == "unavailable":
        why, path = values
        code = _ERRNO[why]
        return OSError(code, os.strerror(code), os.fsdecode(path))
    if what == "choice":
        path, count, asked = values
        return bad_choice(os.fsdecode(path), count, asked)
    if what == "missing":
        path, trajectory, label = values
        shown, label = os.fsdecode(path), os.fsdecode(label)
        return TrajectoryNotFound(
            f"{shown}: trajectory {trajectory} is not in the file: "
            f"it holds no \"{label}\"", 0, label, trajectory, shown)
    if what == "fatal":
        status, line = values
        return Error(os.fsdecode(line), status)
    raise AssertionError(f"unknown library error {what!r}")
