"""Following a log while its job writes it: follow() and the lines of the
command's watch."""

from __future__ import annotations

import math
import time
from typing import TYPE_CHECKING, Callable, Iterator, Optional, SupportsIndex

from . import _veltranix
from ._errors import Error
from ._errors import explained as _explained

if TYPE_CHECKING:
    from . import PathArg, Trajectory


def follow(path: PathArg, poll: float = 1.0, timeout: Optional[float] = None,
           trajectory: Optional[SupportsIndex] = None) -> Iterator[Trajectory]:
    """Yields the steps of the log at `path` as its job writes them: each
    Trajectory yielded holds the steps completed since the one before (the
    first, every step complete so far), taken only once each is whole.

    It looks for new steps every `poll` seconds, and each look reads what
    the log gained since the last step it yielded, not the whole file. It
    ends at the log's termination line ("Normal termination" or "Error
    termination") after the trajectory's last step, or at the start of the
    next trajectory, after `timeout` seconds (None: no limit), or when
    KeyboardInterrupt (Ctrl-C) comes while it waits or reads.

    trajectory: 1-based, as for read(); None takes the first. Until the log
    holds its atom table and the trajectory's start, nothing is yielded.
    Raises as read() does: FileNotFoundError where the log is missing, and
    veltranix.Error for a damaged log (damage before its last step), and
    with status 39 for a log that became shorter than what was read of it
    (replaced, as by a job started again).
    """
    from . import Trajectory, _chosen, _encoded, _shown

    if poll < 0 or math.isnan(poll):
        raise ValueError(f"poll is a number of seconds, at least 0, not {poll}")
    encoded = _encoded(path)
    shown = _shown(path, encoded)
    follower = _veltranix.Follower(encoded, _chosen(trajectory, encoded, "log", shown))
    deadline = None if timeout is None else time.monotonic() + timeout
    try:
        while True:
            try:
                core = follower.poll()
            except Error as e:
                raise _explained(e, encoded, shown, "log") from None
            if core.nsteps > 0:
                yield Trajectory(core, shown)
            if follower.finished:
                return
            wait = poll
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return
                wait = min(wait, left)
            time.sleep(wait)
    except KeyboardInterrupt:
        return


WATCH_HEAD = (f"{'step':>8} {'time/fs':>12} {'EKin':>15} {'EPot':>15} {'ETot':>15} "
              f"{'drift ETot':>12}")


def _number(value: float, width: int, decimals: int) -> str:
    return f"{'-':>{width}}" if math.isnan(value) else f"{value:{width}.{decimals}f}"


def watch_lines(path: PathArg, write: Callable[[str], None], poll: float,
                timeout: Optional[float], trajectory: Optional[int]) -> int:
    """Writes the head and one line per step as the job writes them (Hartree;
    the drift is ETot minus the first step's ETot); the number of steps."""
    write(WATCH_HEAD + "\n")
    first: Optional[float] = None
    seen = 0
    for piece in follow(path, poll, timeout, trajectory):
        lines = []
        for step, t, (ekin, epot, etot) in zip(piece.steps, piece.time_fs, piece.energies):
            if first is None and not math.isnan(etot):
                first = float(etot)
            drift = "-" if first is None or math.isnan(etot) else f"{float(etot) - first:+.3e}"
            lines.append(f"{int(step):8d} {_number(float(t), 12, 4)} {_number(float(ekin), 15, 7)} "
                         f"{_number(float(epot), 15, 7)} {_number(float(etot), 15, 7)} "
                         f"{drift:>12}")
        seen += len(lines)
        write("".join(line + "\n" for line in lines))
    return seen
