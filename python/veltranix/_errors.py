"""The exceptions of veltranix, and the one place that makes them from the
library's errors (the extension calls from_library with plain values)."""

import errno
import os

__all__ = ["Error", "TrajectoryNotFound"]


class Error(OSError):
    """The program's fatal I/O error: the end that the program reports with
    a diagnostic line and its error number as exit status.

    str(e) is the program's diagnostic line, for example
    "veltranix: severe (24): end-of-file during read, unit 10, file /x/run.log";
    e.status is the error number, the program's exit status for the same
    input (24 end of file inside a record, 39 a read that failed, 41 memory
    refused, 38 a write that failed, ...; the README's table lists them).
    """

    def __init__(self, message, status=None):
        super().__init__(message)
        #: The program's error number (its exit status).
        self.status = status

    def __reduce__(self):
        return (type(self), (str(self), self.status), dict(self.__dict__))


class TrajectoryNotFound(Error, LookupError):
    """The file offers the trajectory asked for (its count names it) but
    does not hold it: the checkpoint has no "Traj num N Geometries", or the
    log no "Get start point for trajectory N".

    The program stops there in good order, without an XYZ file (for a log
    it writes one without frames), and exits with status 0: so e.status is
    0, although for a script it is no success (the command line exits with
    1). e.label is the label searched, e.trajectory the number asked for.
    """

    def __init__(self, message, status=0, label="", trajectory=None):
        super().__init__(message, status)
        #: The text the reader searched for, e.g. "Traj num       2 Geometries".
        self.label = label
        #: The trajectory asked for (1-based).
        self.trajectory = trajectory

    def __reduce__(self):
        return (type(self), (str(self), self.status, self.label, self.trajectory),
                dict(self.__dict__))


# Shown, and pickled, as what the package offers them as.
Error.__module__ = TrajectoryNotFound.__module__ = "veltranix"

_ERRNO = {"missing": errno.ENOENT, "folder": errno.EISDIR, "refused": errno.EACCES}


def trajectories_text(count):
    return "1 trajectory" if count == 1 else f"{count} trajectories, 1 to {count}"


def bad_choice(path, count, asked):
    """The ValueError of a trajectory the file does not offer, or of none
    chosen where it offers several."""
    where = f"{path}: " if path else ""
    if asked is None:
        message = f"{where}the file offers {trajectories_text(count)}: choose one"
    else:
        message = (f"{where}the file offers no trajectory {asked}: "
                   f"it offers {trajectories_text(count)}")
    e = ValueError(message)
    e.count = count
    e.asked = asked
    return e


def from_library(what, *values):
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
        label = os.fsdecode(label)
        return TrajectoryNotFound(
            f"{os.fsdecode(path)}: trajectory {trajectory} is not in the file: "
            f"it holds no \"{label}\"", 0, label, trajectory)
    if what == "fatal":
        status, line = values
        return Error(os.fsdecode(line), status)
    raise AssertionError(f"unknown library error {what!r}")
