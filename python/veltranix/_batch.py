"""python3 -m veltranix convert INPUT... --out-dir DIR / --concat OUT: many
inputs converted at once, each read and written on its own in a thread of a
pool (the library's calls run without the interpreter, each its own), the
outcomes told in the order the inputs were given. For --concat each thread
writes its input's frames into a file of its own beside OUT, which the main
thread appends to OUT in the order given, a copy within the system."""

from __future__ import annotations

import argparse
import concurrent.futures as cf
import errno
import json
import os
import re
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import IO, Any, Dict, List, NoReturn, Optional, Tuple

from . import count_trajectories, read
from ._cli import (MIXED_FAILURES, OPEN_FAILURE, USAGE, WRITE_FAILURE, _fail, _failure,
                   _open_failure, _out, _shown, _usage, _write_line, kept_warnings)

# The inputs converted ahead of the one whose frames go into --concat next,
# per job: what waits holds its frames in a file beside OUT.
_READ_AHEAD_PER_JOB = 2


@dataclass
class _Outcome:
    """One trajectory's conversion: its manifest record, and its line on
    standard error where it failed or warned."""
    path: str
    output: Optional[str]
    trajectory: Optional[int]
    status: int = 0
    message: Optional[str] = None
    atoms: Optional[int] = None
    steps: Optional[int] = None
    complete: Optional[bool] = None
    seconds: float = 0.0
    warnings: List[str] = field(default_factory=list)

    def record(self) -> Dict[str, Any]:
        return {"path": self.path, "output": self.output if self.status == 0 else None,
                "status": self.status, "message": self.message, "trajectory": self.trajectory,
                "atoms": self.atoms, "steps": self.steps, "complete": self.complete,
                "seconds": round(self.seconds, 6)}

    def failed(self, e: Exception) -> None:
        failure = _failure(e)
        if failure is None:
            raise e
        text, self.status = failure
        self.message = _shown(text).removeprefix("veltranix: ")


@dataclass
class _Done:
    """An input's conversions, and for --concat the file of each one's
    frames."""
    outcomes: List[_Outcome]
    parts: List[Tuple[IO[bytes], _Outcome]]


def _default_jobs() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # no such call here
        return os.cpu_count() or 1


def _name(path: str) -> str:
    """The input's name without its folder and its extension."""
    return os.path.splitext(os.path.basename(path))[0]


def _identity(path: str) -> Optional[Tuple[int, int]]:
    try:
        st = os.stat(path)
    except (OSError, ValueError):
        return None
    return st.st_dev, st.st_ino


def _clash(a: str, b: str, output: str) -> NoReturn:
    _fail(f"{_shown(a)} and {_shown(b)} would both be written as {_shown(output)}: "
          "give them names of their own, or convert them into folders of their own", USAGE)


class _Plan:
    """What convert_many does, checked before any input is read."""

    def __init__(self, args: argparse.Namespace) -> None:
        self.inputs: List[str] = args.paths
        self.out_dir: Optional[str] = args.out_dir
        self.concat: Optional[str] = args.concat
        self.manifest: Optional[str] = args.manifest
        self.kind: Optional[str] = args.kind
        self.trajectory: Optional[int] = args.trajectory
        self.all_trajectories: bool = args.all_trajectories
        if self.concat is not None and self.out_dir is None and args.format == "xyz":
            _usage("--concat writes extended XYZ: --format xyz is for the files of --out-dir")
        self.extension = ".extxyz" if args.format == "extxyz" else ".xyz"
        if self.all_trajectories and self.trajectory is not None:
            _usage("--all-trajectories and --trajectory: choose one")
        self.jobs: int = args.jobs if args.jobs is not None else _default_jobs()
        if self.jobs < 1:
            _usage(f"--jobs {self.jobs}: at least 1")
        if self.concat == "-":
            _usage("--concat -: name a file (standard output takes a single conversion, "
                   "convert INPUT -)")
        self._check_outputs()

    def output(self, path: str, trajectory: Optional[int]) -> Optional[str]:
        """The file of --out-dir for the input's trajectory (None: its only one)."""
        if self.out_dir is None:
            return None
        suffix = f".traj{trajectory}" if trajectory is not None else ""
        return os.path.join(self.out_dir, _name(path) + suffix + self.extension)

    def _check_outputs(self) -> None:
        # The names of --out-dir: one per input, or per trajectory with
        # --all-trajectories, where NAME.traj2 would meet an input named so.
        if self.out_dir is not None:
            by_name: Dict[str, str] = {}
            for path in self.inputs:
                name = _name(path)
                if name in by_name:
                    _clash(by_name[name], path, self.output(path, None) or "")
                by_name[name] = path
            if self.all_trajectories:
                for name, path in by_name.items():
                    m = re.fullmatch(r"(.*)\.traj([0-9]+)", name)
                    if m and m.group(1) in by_name:
                        _clash(by_name[m.group(1)], path, self.output(path, None) or "")
        # No output may replace an input, before or after it is read, nor
        # another output.
        inputs: Dict[Any, str] = {}
        for path in self.inputs:
            inputs.setdefault(_identity(path) or os.path.abspath(path), path)
        outputs = [p for p in (self.concat, self.manifest) if p is not None and p != "-"]
        if self.out_dir is not None:
            outputs += [self.output(p, None) or "" for p in self.inputs]
        written: Dict[Any, str] = {}
        for output in outputs:
            for key in (_identity(output), os.path.abspath(output)):
                if key in inputs:
                    _fail(f"{_shown(output)} is the input {_shown(inputs[key])}: "
                          "an output may not replace an input", USAGE)
                if key in written:
                    _fail(f"{_shown(written[key])} and {_shown(output)} are one file: "
                          "give each output a name of its own", USAGE)
                if key is not None:
                    written[key] = output

    def convert(self, path: str) -> _Done:
        """Reads the input's trajectories and writes the files of --out-dir;
        keeps them for --concat. Runs in a thread of the pool."""
        done = _Done([], [])
        wanted: List[Optional[int]] = [self.trajectory]
        if self.all_trajectories:
            start = time.perf_counter()
            try:
                count = count_trajectories(path, self.kind)
            except Exception as e:
                done.outcomes.append(_Outcome(path, self.output(path, None), None))
                done.outcomes[-1].failed(e)
                done.outcomes[-1].seconds = time.perf_counter() - start
                return done
            if count > 1:
                wanted = list(range(1, count + 1))
        for n in wanted:
            named = self.all_trajectories and n is not None
            outcome = _Outcome(path, self.output(path, n if named else None), n)
            done.outcomes.append(outcome)
            start = time.perf_counter()
            try:
                with kept_warnings() as texts:
                    t = read(path, n, self.kind)
                outcome.trajectory = t.trajectory
                outcome.atoms, outcome.steps, outcome.complete = t.natoms, len(t), t.complete
                outcome.warnings = [_shown(w) for w in texts]
                outcome.message = "; ".join(outcome.warnings) or None
                if outcome.output is not None:
                    if self.extension == ".extxyz":
                        t.write_extxyz(outcome.output)
                    else:
                        t.write_xyz(outcome.output)
                if self.concat is not None:
                    part = tempfile.TemporaryFile(dir=os.path.dirname(
                        os.path.abspath(self.concat)), prefix=".veltranix-")
                    done.parts.append((part, outcome))
                    t._write_to(part.fileno(), True, _shown(path), n or 0)
            except Exception as e:
                outcome.failed(e)
                # Past a trajectory not held (or a damaged one) the file
                # holds none of those its count claims.
                break
            finally:
                outcome.seconds = time.perf_counter() - start
        return done


class _Progress:
    """One line on standard error, where it is a terminal, rewritten as the
    inputs are done; lines told meanwhile go above it."""

    def __init__(self, total: int) -> None:
        self.total = total
        self.shown = ""
        try:
            self.on = sys.stderr is not None and sys.stderr.isatty()
        except (OSError, ValueError):
            self.on = False

    def _put(self, text: str) -> None:
        if self.on:
            try:
                sys.stderr.write(text)
                sys.stderr.flush()
            except (OSError, ValueError):
                self.on = False

    def show(self, done: int) -> None:
        line = f"veltranix: {done}/{self.total} inputs converted"
        if line != self.shown:
            self._put("\r" + line)
            self.shown = line

    def clear(self) -> None:
        if self.shown:
            self._put("\r" + " " * len(self.shown) + "\r")
            self.shown = ""

    def finish(self) -> None:
        if self.shown:
            self._put("\n")
            self.shown = ""


def _copy(source: int, target: int, size: int) -> None:
    """The first `size` bytes of source appended at target's place."""
    done = 0
    while done < size:
        try:
            n = os.copy_file_range(source, target, size - done, done)
        except OSError as e:
            if e.errno not in (errno.EXDEV, errno.ENOSYS, errno.EOPNOTSUPP, errno.EINVAL):
                raise
            n = -1
        if n <= 0:  # no copy within the system here: through this process
            while done < size:
                chunk = os.pread(source, min(size - done, 1 << 20), done)
                if not chunk:
                    return
                view = memoryview(chunk)
                while view:
                    view = view[os.write(target, view):]
                done += len(chunk)
            return
        done += n


class _Gathered:
    """The --concat file, open for the whole run: the frames of each input
    appended in the order given."""

    def __init__(self, path: str) -> None:
        self.path = path
        self.fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, 0o666)

    def append(self, part: IO[bytes], outcome: _Outcome) -> None:
        with part:
            if outcome.status != 0:
                return
            start = time.perf_counter()
            at = os.lseek(self.fd, 0, os.SEEK_CUR)
            try:
                _copy(part.fileno(), self.fd, os.fstat(part.fileno()).st_size)
                if outcome.output is None:
                    outcome.output = self.path
            except OSError as e:
                outcome.status = WRITE_FAILURE
                outcome.message = _shown(f"{self.path}: {e.strerror}")
                # No frame of it is left half written for a reader to meet.
                try:
                    os.ftruncate(self.fd, at)
                    os.lseek(self.fd, at, os.SEEK_SET)
                except OSError:
                    pass
            outcome.seconds += time.perf_counter() - start

    def close(self) -> None:
        os.close(self.fd)


def _tell(outcome: _Outcome, progress: _Progress) -> None:
    if outcome.status == 0 and not outcome.warnings:
        return
    progress.clear()
    if outcome.status != 0:
        _write_line(sys.stderr, "veltranix: " + (outcome.message or ""))
    else:
        for text in outcome.warnings:
            _write_line(sys.stderr, f"veltranix: warning: {text}")


def _run_pool(plan: _Plan, gathered: Optional[_Gathered]) -> List[_Outcome]:
    inputs = plan.inputs
    progress = _Progress(len(inputs))
    # For --concat the frames go out in order: reads ahead are bounded.
    ahead = plan.jobs * _READ_AHEAD_PER_JOB if gathered is not None else len(inputs)
    outcomes: List[_Outcome] = []
    futures: List[Optional[cf.Future[_Done]]] = []
    told = 0

    def finished() -> int:
        return told + sum(1 for f in futures[told:] if f is not None and f.done())

    pool = cf.ThreadPoolExecutor(max_workers=min(plan.jobs, len(inputs)),
                                 thread_name_prefix="veltranix")
    try:
        while told < len(inputs):
            while len(futures) < len(inputs) and len(futures) - told < ahead:
                futures.append(pool.submit(plan.convert, inputs[len(futures)]))
            head = futures[told]
            assert head is not None
            if not head.done():
                running = [f for f in futures[told:] if f is not None and not f.done()]
                cf.wait(running, return_when=cf.FIRST_COMPLETED)
                progress.show(finished())
                continue
            done = head.result()
            futures[told] = None  # its frames go with it, once written
            if gathered is not None:
                for part, outcome in done.parts:
                    gathered.append(part, outcome)
            for outcome in done.outcomes:
                _tell(outcome, progress)
            outcomes.extend(done.outcomes)
            del head, done
            told += 1
            progress.show(finished())
    except BaseException:
        pool.shutdown(wait=False, cancel_futures=True)
        progress.finish()
        raise
    pool.shutdown()
    progress.finish()
    return outcomes


def _write_manifest(path: str, outcomes: List[_Outcome]) -> Optional[int]:
    """Writes the records; the status of its failure, None when written."""
    text = json.dumps([o.record() for o in outcomes], indent=2) + "\n"
    if path == "-":
        _out(text, flush=True)
        return None
    try:
        with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(text)
    except OSError as e:
        _write_line(sys.stderr, _shown(f"veltranix: {path}: {e.strerror}"))
        return WRITE_FAILURE
    return None


def _open_failed(e: OSError) -> NoReturn:
    _fail(*(_failure(e) or (_open_failure(e), OPEN_FAILURE)))


def convert_many(args: argparse.Namespace) -> int:
    """The command for several inputs; returns its exit status."""
    plan = _Plan(args)
    if plan.out_dir is not None:
        try:
            os.makedirs(plan.out_dir, exist_ok=True)
        except OSError as e:
            e.filename = e.filename or plan.out_dir
            _open_failed(e)
    gathered = None
    if plan.concat is not None:
        try:
            gathered = _Gathered(plan.concat)
        except OSError as e:
            e.filename = plan.concat
            _open_failed(e)
    try:
        outcomes = _run_pool(plan, gathered)
    finally:
        if gathered is not None:
            gathered.close()
    statuses = {o.status for o in outcomes if o.status != 0}
    if plan.manifest is not None:
        manifest_failure = _write_manifest(plan.manifest, outcomes)
        if manifest_failure is not None:
            statuses.add(manifest_failure)
    if not statuses:
        return 0
    return statuses.pop() if len(statuses) == 1 else MIXED_FAILURES
