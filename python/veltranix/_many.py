"""read_many: many files read at once, in threads, processes or on a Dask
cluster, their results handed back in the order of the inputs."""

from __future__ import annotations

import collections
import concurrent.futures
import importlib
import operator
import os
import warnings
from typing import (TYPE_CHECKING, Any, Deque, Iterable, Iterator, List, Optional,
                    Tuple, Union)

if TYPE_CHECKING:
    from typing import SupportsIndex

    from . import PathArg, Trajectory

__all__ = ["read_many"]

# Reads in flight (started, or done and not yet taken) for each worker.
_AHEAD_PER_WORKER = 2
_KINDS = (None, "fchk", "log")


def _read_one(path: PathArg, trajectory: Optional[int],
              kind: Optional[str]) -> Tuple[Trajectory, List[Warning]]:
    """One read where a worker runs it: the Trajectory and the warnings the
    read gave, for the caller to issue."""
    from . import _read
    return _read(path, trajectory, kind)


def _usable_cores() -> int:
    """The cores this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return max(1, len(os.sched_getaffinity(0)))
    return max(1, os.cpu_count() or 1)


def _is_dask_client(executor: Any) -> bool:
    # A dask.distributed.Client, known by what it does: dask itself is not
    # imported for it.
    return (not isinstance(executor, concurrent.futures.Executor)
            and callable(getattr(executor, "submit", None))
            and callable(getattr(executor, "nthreads", None)))


def _dask_workers(client: Any) -> int:
    """The threads of the cluster's workers, as the scheduler knows them now."""
    try:
        return max(1, sum(int(n) for n in client.nthreads().values()))
    except Exception:  # a scheduler that does not answer: the submits will say why
        return 1


def read_many(paths: Iterable[PathArg], trajectory: Optional[SupportsIndex] = None,
              kind: Optional[str] = None, executor: Any = None
              ) -> Iterator[Union[Trajectory, Exception]]:
    """Reads every file of `paths` as read(path, trajectory, kind) does,
    several at once, and yields for each, in the order of `paths`, its
    Trajectory or the exception its read raised (as a value, not raised),
    each as soon as it and those before it are read.

    executor: None reads in a thread pool of as many threads as the cores
        this process may use (the reads run at once: each is its own and
        none holds the GIL). Any concurrent.futures.Executor (a
        ThreadPoolExecutor, or a ProcessPoolExecutor: a Trajectory pickles)
        or a dask.distributed.Client, which reads each file on a worker of
        its cluster, where the path must name it.

    At most two reads a worker are in flight (four on a Dask cluster, whose
    results each take a round trip), started or done and not yet taken: a consumer that takes its time holds up the reads rather than
    piling trajectories up, and `paths` (any iterable, a generator too) is
    taken from as the reads start. Closing the iterator early cancels the
    reads not yet started.

    The warnings of a read (EmptyTrajectoryWarning, ...) are issued in the
    caller's thread as its Trajectory is yielded, under the caller's
    filters; a warning that a filter turns into an error is yielded in
    place of the Trajectory, as read() would raise it. Arguments of the
    wrong type or a kind other than "fchk" or "log" raise at the call, as
    does a lone path given for `paths`.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths is an iterable of paths, not a single path")
    if kind not in _KINDS:
        raise ValueError(f'kind is "fchk", "log" or None, not {kind!r}')
    chosen: Optional[int] = None
    if trajectory is not None:
        if isinstance(trajectory, bool):
            raise TypeError("trajectory is an int or None, not a bool")
        chosen = operator.index(trajectory)
    if executor is None:
        own = concurrent.futures.ThreadPoolExecutor(_usable_cores(),
                                                    thread_name_prefix="veltranix-read")
        return _results(iter(paths), chosen, kind, own, own)
    if not callable(getattr(executor, "submit", None)):
        raise TypeError("executor is a concurrent.futures.Executor or a "
                        f"dask.distributed.Client, not {type(executor).__name__}")
    return _results(iter(paths), chosen, kind, executor, None)


class _Futures:
    """Reads on a concurrent.futures.Executor: one future a read."""

    def __init__(self, executor: Any, trajectory: Optional[int], kind: Optional[str]) -> None:
        self._executor = executor
        self._args = (trajectory, kind)

    def bound(self) -> int:
        workers = getattr(self._executor, "_max_workers", None) or _usable_cores()
        return _AHEAD_PER_WORKER * max(1, int(workers))

    def submit(self, path: PathArg) -> Any:
        return self._executor.submit(_read_one, path, *self._args)

    def take(self, future: Any) -> Any:
        """The read's (Trajectory, warnings), once it is done; raises what it raised."""
        return future.result()


class _Dask(_Futures):
    """Reads on a Dask cluster. A result travels from its worker at the
    client's request, a round trip: the results are fetched in the client's
    own thread as the reads end (as_completed), and twice as many reads are
    in flight a worker, so that the workers do not wait on those trips."""

    def __init__(self, client: Any, trajectory: Optional[int], kind: Optional[str]) -> None:
        super().__init__(client, trajectory, kind)
        # Given a client, dask is there to import (its hints are not ours to check).
        distributed: Any = importlib.import_module("distributed")
        self._finished = distributed.as_completed(with_results=True, raise_errors=False)
        self._fetched: dict[Any, Any] = {}

    def bound(self) -> int:
        # The cluster's threads now: it may grow or shrink as the reads go.
        return 2 * _AHEAD_PER_WORKER * _dask_workers(self._executor)

    def submit(self, path: PathArg) -> Any:
        # pure=False: the same path twice is read twice (the file may have grown).
        future = self._executor.submit(_read_one, path, *self._args, pure=False)
        self._finished.add(future)
        return future

    def take(self, future: Any) -> Any:
        while future.key not in self._fetched:
            done, value = next(self._finished)
            self._fetched[done.key] = (done, value)
        done, value = self._fetched.pop(future.key)
        if done.status == "finished":
            return value
        # The read's exception (or the cluster's: a worker lost, a cancel).
        raise done.exception()


def _results(paths: Iterator[PathArg], trajectory: Optional[int], kind: Optional[str],
             executor: Any, own: Optional[concurrent.futures.Executor]
             ) -> Iterator[Union[Trajectory, Exception]]:
    reads = (_Dask if _is_dask_client(executor) else _Futures)(executor, trajectory, kind)
    pending: Deque[Any] = collections.deque()
    exhausted = False
    try:
        while True:
            limit = reads.bound()
            while not exhausted and len(pending) < limit:
                try:
                    path = next(paths)
                except StopIteration:
                    exhausted = True
                    break
                pending.append(reads.submit(path))
            if not pending:
                return
            yield _taken(reads, pending.popleft())
    finally:
        for future in pending:
            try:
                future.cancel()
            except Exception:  # a client closed before the results were all taken
                pass
        pending.clear()
        if own is not None:
            own.shutdown(wait=False)


def _taken(reads: _Futures, future: Any) -> Union[Trajectory, Exception]:
    """The outcome of a read: its Trajectory, once its warnings are issued,
    or the exception it raised."""
    t: Trajectory
    found: List[Warning]
    try:
        t, found = reads.take(future)
    except Exception as e:  # the read's own failure: its outcome
        return e
    try:
        for w in found:
            # In the caller's thread: the frame that takes the next result.
            warnings.warn(w, stacklevel=3)
    except Warning as raised:  # a filter made it an error, as read() raises it
        return raised
    return t
