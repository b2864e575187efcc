"""The command line of the module, python3 -m veltranix: convert and info."""

from __future__ import annotations

import argparse
import contextlib
import errno
import json
import os
import sys
import threading
import warnings
from typing import IO, Any, Dict, Iterator, List, NoReturn, Optional, TextIO, Tuple

from . import __version__, _veltranix, count_trajectories, read
from ._follow import watch_lines
from ._errors import EmptyTrajectoryWarning, Error, IncompleteTrajectoryWarning, TrajectoryNotFound

DESCRIPTION = """\
Veltranix's readers from the command line, without the program's dialogue.

  convert INPUT OUTPUT   writes the XYZ file of one trajectory: the bytes
                         the program writes for the same input and answer;
                         with --format extxyz an extended XYZ file (energies
                         in eV, forces in eV/Angstrom) for ASE and for
                         training machine-learned potentials; OUTPUT "-"
                         is standard output
  convert INPUT... --out-dir DIR
                         converts every INPUT, several at once, each into
                         DIR/NAME.xyz (NAME: the input's name without its
                         extension; NAME.extxyz with --format extxyz);
                         --concat OUT gathers the frames of all of them in
                         one extended XYZ file ("convert --help" tells all)
  info INPUT             the number of trajectories the file offers and, for
                         each one (or the one of --trajectory), its atoms
                         and steps; every trajectory listed is read, up to
                         the first that the file does not hold
  watch RUN.log          follows a log while its job writes it: a line per
                         step as soon as the step is whole (step, time,
                         EKin, EPot, ETot in Hartree, and the drift of ETot
                         from the first step); it ends at the log's
                         termination line, at --timeout or at Ctrl-C,
                         with status 0

The reader is chosen by the path as the program chooses it (a path holding
".fch" is a checkpoint, anything else a Gaussian output), or by --kind.
"""

EPILOG = """\
exit status:
  0    the XYZ file was written (info: the file was read; several inputs:
       every output was written)
  N    the program's error number, as the program exits with it: 24 a
       damaged file (end of file inside a record), 39 a failed read, 41
       memory refused, 38 a failed write, ...; 29 the input is missing,
       30 it is a folder (the program's "open failure"), 9 it may not be read
       (also where a folder on its path may not be searched)
  38   also the command's own output failed: standard output could not be
       written (a full disk, a closed pipe or stream)
  1    the file offers the trajectory but does not hold it: a checkpoint
       without its section (the program stops there with 0, writing
       nothing), a log that never reaches its start point (the program
       writes an XYZ file without frames)
  2    a usage error: bad arguments, a --trajectory the file does not
       offer, or none given where it offers several; for several inputs
       also two of them that would write the same output
  3    several inputs, of which some failed in different ways (each has its
       line); where all the failures are of one kind, the status is theirs
A trajectory without steps (a log without step summaries) is no failure:
convert writes its file without frames, with status 0, and one line on
standard error says so ("veltranix: warning: ..."); info lists it with 0
steps. Nor is the log of a job still writing (or killed) that ends inside
its last step or without the job's termination line: convert writes the
complete steps, with one such warning line and status 0.
Every failure writes one line on standard error: "veltranix: " and the
message (for the program's errors its diagnostic line, which begins so),
control characters and bytes that are not UTF-8 shown as "?". Where
standard error itself cannot be written, the status alone tells.
"""

CONVERT_USAGE = """\
%(prog)s INPUT OUTPUT [--format F] [--trajectory N] [--kind K]
       %(prog)s INPUT... --out-dir DIR [--concat OUT] [--jobs N] [--manifest FILE]
                                         [--all-trajectories] [options]
       %(prog)s INPUT... --concat OUT [--jobs N] [--manifest FILE] [options]"""

CONVERT_EPILOG = """\
several inputs (--out-dir DIR, --concat OUT, or both):
  Every path is an input (a shell's pattern, runs/*.log, gives them all).
  Each is read and written on its own, --jobs of them at once; a failed
  input does not stop the others: it has its one line on standard error
  and the others are written, each DIR/NAME.xyz the bytes of its single
  conversion. Two inputs that would write the same output (a/run.log and
  b/run.log, run.log and run.out), or an output that is an input, are
  refused before any work, with status 2. DIR is made where missing.
  Without --trajectory or --all-trajectories, a file that offers several
  trajectories is that input's failure (status 2).
  --all-trajectories: every trajectory of each file, NAME.traj1.xyz,
  NAME.traj2.xyz, ... where it offers several, NAME.xyz where it offers
  one. The first trajectory that fails, one that the file offers but does
  not hold (status 1) or a damaged one, is the input's failure and its
  last: those after it are not tried, as past it the count claims more
  than the file holds.
  --concat OUT: one extended XYZ file of the frames of every input, in
  the order given, for a training set; each frame's comment line names
  its input, source="PATH" (ASE: atoms.info["source"]), and its
  trajectory, trajectory=N, where --trajectory or --all-trajectories chose
  one of several. The frames of an input whose write failed are taken out.
  --manifest FILE: a JSON list, one record per trajectory in the order
  given: path, output (null where nothing was written), trajectory, atoms,
  steps, complete (false for a log cut short), seconds, status (0 when
  written, else that failure's exit status) and message (null when fine;
  the failure's line after "veltranix: ", or the warning's text). FILE "-"
  is standard output.
  On a terminal, one line on standard error counts the inputs done.
  Exit status: 0 when every output was written; where some failed, the
  status of their failures when all are of one kind, else 3.
"""

# The exit statuses where the input cannot be opened: the program's error
# numbers for those opens (src/util/files.cpp, open_error_number).
FILE_NOT_FOUND = 29
OPEN_FAILURE = 30
PERMISSION_DENIED = 9
NO_MEMORY = 41
WRITE_FAILURE = 38
TRAJECTORY_NOT_FOUND = 1
USAGE = 2
# Several inputs, which failed in different ways.
MIXED_FAILURES = 3


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        _fail(f"{message} (see {self.prog} --help)", USAGE)

    def _print_message(self, message: str, file: Optional[IO[str]] = None) -> None:
        # --help and --version: the command's own output, as every other.
        if message:
            if file is sys.stderr:
                _write_line(sys.stderr, message.rstrip("\n"))
            else:
                _out(message)


class _Failed(Exception):
    def __init__(self, status: int) -> None:
        super().__init__(status)
        self.status = status


class _OutputFailed(Exception):
    """Standard output could not be written."""


def _shown(text: object) -> str:
    """The text as the program shows a file name: each control character
    (C0, DEL, C1) and each byte that is not UTF-8 (a name's undecodable
    bytes, which Python holds as lone surrogates) as one "?"."""
    return "".join("?" if c < " " or "\x7f" <= c <= "\x9f" or "\ud800" <= c <= "\udfff"
                   else c for c in str(text))


def _write(stream: Optional[TextIO], text: str) -> None:
    if stream is None:  # the stream was closed when Python started
        raise OSError(errno.EBADF, os.strerror(errno.EBADF))
    try:
        stream.write(text)
    except UnicodeEncodeError:
        # What the stream's encoding cannot hold is shown as "?".
        encoding = stream.encoding or "utf-8"
        stream.write(text.encode(encoding, "replace").decode(encoding))


def _out(text: str = "", flush: bool = False) -> None:
    """Writes on standard output, then flushes it if asked; a failure is the
    command's write failure."""
    try:
        _write(sys.stdout, text)
        if flush:
            sys.stdout.flush()
    except (OSError, ValueError) as e:
        raise _OutputFailed() from e


def _write_line(stream: Optional[TextIO], text: str) -> bool:
    """One line on the stream, written at once; False when it cannot be."""
    try:
        _write(stream, text + "\n")
        if stream is not None:  # _write refused None
            stream.flush()
        return True
    except (OSError, ValueError):
        if stream is not None:
            _close(stream)
        return False


def _fail(message: object, status: int) -> NoReturn:
    text = _shown(message)
    if not text.startswith("veltranix: "):
        text = "veltranix: " + text
    _write_line(sys.stderr, text)
    raise _Failed(status)


def _output_name() -> str:
    """The name under which the system knows standard output, as the
    program's diagnostic shows it ("stdout" where it cannot tell)."""
    if sys.stdout is not None:
        try:
            return os.readlink(f"/proc/self/fd/{sys.stdout.fileno()}")
        except (OSError, ValueError):
            pass
    return "stdout"


def _write_failure_line() -> str:
    # The program's diagnostic for a failed write on its console output.
    return f"veltranix: severe (38): error during write, unit -1, file {_output_name()}"


def _close(stream: TextIO) -> None:
    """Closes a stream that failed, so that nothing of it is left for
    Python to flush at exit (which would fail again and change the status)."""
    try:
        stream.close()
    except (OSError, ValueError):
        pass


def _open_failure(e: OSError) -> str:
    return f"{e.filename}: {e.strerror}"


def _usage(message: str, command: str = "convert") -> NoReturn:
    _fail(f"{message} (see python3 -m veltranix {command} --help)", USAGE)


def _failure(e: Exception) -> Optional[Tuple[object, int]]:
    """The message and exit status of a read or write that failed; None for
    an exception that is no such failure."""
    if isinstance(e, TrajectoryNotFound):
        return e, TRAJECTORY_NOT_FOUND
    if isinstance(e, Error):
        return e, e.status if e.status is not None else 1
    if isinstance(e, FileNotFoundError):
        return _open_failure(e), FILE_NOT_FOUND
    if isinstance(e, IsADirectoryError):
        return _open_failure(e), OPEN_FAILURE
    if isinstance(e, PermissionError):
        return _open_failure(e), PERMISSION_DENIED
    if isinstance(e, ValueError):
        return e, USAGE
    if isinstance(e, MemoryError):
        return "insufficient virtual memory", NO_MEMORY
    return None


def _parser() -> argparse.ArgumentParser:
    p = _Parser(prog="python3 -m veltranix", description=DESCRIPTION, epilog=EPILOG,
                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--version", action="version", version=f"veltranix {__version__}")
    sub = p.add_subparsers(dest="command", metavar="{convert,info,watch}")
    sub.required = True

    def common(q: argparse.ArgumentParser) -> None:
        q.add_argument("--trajectory", type=int, metavar="N",
                       help="the trajectory, 1-based (needed where the file offers several)")
        q.add_argument("--kind", choices=("fchk", "log"),
                       help="the reader: fchk (checkpoint) or log (Gaussian output); "
                            "default: chosen by the path as the program does")

    c = sub.add_parser("convert", help="write the XYZ file of one trajectory, or of many inputs",
                       usage=CONVERT_USAGE, epilog=CONVERT_EPILOG,
                       formatter_class=argparse.RawDescriptionHelpFormatter,
                       description="Writes the XYZ file of one trajectory of INPUT at OUTPUT:\n"
                                   "the bytes the program writes; or, with --out-dir or\n"
                                   "--concat, converts every INPUT.")
    c.add_argument("paths", nargs="+", metavar="INPUT",
                   help="the input, then OUTPUT (\"-\": standard output); with --out-dir or "
                        "--concat every path is an input")
    c.add_argument("--format", choices=("xyz", "extxyz"),
                   help="xyz: the program's XYZ file (the default); extxyz: extended XYZ "
                        "with the energy, forces and velocities of each step")
    c.add_argument("--out-dir", metavar="DIR",
                   help="convert every INPUT into DIR/NAME.xyz (or NAME.extxyz)")
    c.add_argument("--concat", metavar="OUT",
                   help="write the frames of every INPUT into one extended XYZ file, each "
                        "frame naming its input (source=)")
    c.add_argument("--jobs", type=int, metavar="N",
                   help="inputs converted at once (default: the cores this process may use)")
    c.add_argument("--manifest", metavar="FILE",
                   help="a JSON record of each input's conversion (\"-\": standard output)")
    c.add_argument("--all-trajectories", action="store_true",
                   help="every trajectory of each file, NAME.trajN.xyz where it offers several")
    common(c)
    i = sub.add_parser("info", help="the trajectories, atoms and steps of a file",
                       description="Shows how many trajectories INPUT offers and, for each "
                                   "(or for --trajectory N), its atoms and steps.")
    i.add_argument("input", metavar="INPUT")
    i.add_argument("--json", action="store_true", help="one JSON object on standard output")
    common(i)
    w = sub.add_parser("watch", help="a line per step of a log as its job writes it",
                       description="Follows RUN.log while its job writes it: a line per step "
                                   "as soon as the step is whole. Each look reads only what "
                                   "the log gained since the last.")
    w.add_argument("input", metavar="RUN.log")
    w.add_argument("--poll", type=float, default=1.0, metavar="S",
                   help="seconds between looks at the log (default 1)")
    w.add_argument("--timeout", type=float, metavar="S",
                   help="stop after S seconds (default: at the log's termination line)")
    w.add_argument("--trajectory", type=int, metavar="N",
                   help="the trajectory, 1-based (default: the first)")
    return p


def _watch(args: argparse.Namespace) -> int:
    # Ctrl-C ends the watch, also where it comes while a line is written.
    try:
        watch_lines(args.input, lambda text: _out(text, flush=True), args.poll, args.timeout,
                    args.trajectory)
    except KeyboardInterrupt:
        pass
    return 0


def _convert(args: argparse.Namespace) -> int:
    if args.out_dir is not None or args.concat is not None:
        from ._batch import convert_many  # here: it builds on this module
        return convert_many(args)
    for option, given in (("--jobs", args.jobs is not None),
                          ("--manifest", args.manifest is not None),
                          ("--all-trajectories", args.all_trajectories)):
        if given:
            _usage(f"{option} is for several inputs: give --out-dir DIR or --concat OUT")
    if len(args.paths) == 1:
        _usage("the following arguments are required: OUTPUT (or --out-dir DIR for inputs)")
    if len(args.paths) > 2:
        _usage(f"{len(args.paths)} paths for INPUT OUTPUT: give --out-dir DIR to convert "
               "them all")
    source, output = args.paths
    t = read(source, args.trajectory, args.kind)
    extxyz = args.format == "extxyz"
    if output == "-":
        _to_standard_output(t, extxyz)
    elif extxyz:
        t.write_extxyz(output)
    else:
        t.write_xyz(output)
    return 0


def _to_standard_output(t: Any, extxyz: bool) -> None:
    """The file's bytes on standard output, after what the stream holds;
    its failed write is the command's own (38)."""
    _out(flush=True)
    try:
        fd = sys.stdout.fileno()
    except (AttributeError, OSError, ValueError) as e:  # None, closed, or no file
        raise _OutputFailed() from e
    try:
        t._write_to(fd, extxyz)
    except Error as e:
        if e.status == WRITE_FAILURE:
            raise _OutputFailed() from e
        raise


# The warnings of the reads that are told on standard error.
_TOLD = (EmptyTrajectoryWarning, IncompleteTrajectoryWarning)
_kept = threading.local()


@contextlib.contextmanager
def kept_warnings() -> Iterator[List[str]]:
    """The texts of the warnings of this thread's reads while inside, kept
    for the caller in place of their lines."""
    texts: List[str] = []
    _kept.texts = texts
    try:
        yield texts
    finally:
        _kept.texts = None


def _warned(message: warnings.WarningMessage) -> None:
    """A warning of the reads as one line on standard error."""
    if issubclass(message.category, _TOLD):
        texts = getattr(_kept, "texts", None)
        if texts is not None:
            texts.append(str(message.message))
        else:
            _write_line(sys.stderr, _shown(f"veltranix: warning: {message.message}"))


def _info(args: argparse.Namespace) -> int:
    count = count_trajectories(args.input, args.kind)
    kind = _veltranix.reader_for(os.fsencode(args.input), args.kind)
    wanted = [args.trajectory] if args.trajectory is not None else range(1, count + 1)
    rows, missing = [], None
    for n in wanted:
        try:
            # The listing says "0 steps" itself: no warning line.
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", EmptyTrajectoryWarning)
                t = read(args.input, n, args.kind)
            rows.append({"trajectory": n, "atoms": t.natoms, "steps": len(t)})
        except TrajectoryNotFound as e:
            # The trajectories are where the file holds them, one after
            # another: past the first one missing the count claims more than
            # the file holds (it may claim millions).
            rows.append({"trajectory": n, "atoms": None, "steps": None, "missing": e.label})
            missing = e
            break
    if args.json:
        _out(json.dumps({"path": args.input, "kind": kind, "count": count, "trajectories": rows})
             + "\n")
    else:
        plural = "trajectory" if count == 1 else "trajectories"
        lines = [f"{_shown(args.input)}: {kind}, {count} {plural}"]
        for r in rows:
            if r["atoms"] is None:
                lines.append(f"  trajectory {r['trajectory']}: not in the file "
                             f"(no \"{r['missing']}\")")
            else:
                lines.append(f"  trajectory {r['trajectory']}: {r['atoms']} atoms, "
                             f"{r['steps']} steps")
        _out("".join(line + "\n" for line in lines))
    # The listing stands before a failure line on the same terminal or pipe.
    _out(flush=True)
    if missing is not None:
        _fail(missing, TRAJECTORY_NOT_FOUND)
    return 0


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the command line on argv (sys.argv[1:] when None); returns the
    exit status. Standard output and error are flushed before it returns; a
    stream that failed is closed."""
    try:
        status = _run(argv)
        _out(flush=True)
    except _OutputFailed:
        status = _output_failed()
    # Standard error's lines are flushed as they are written; one that
    # failed left the stream closed.
    return status


def _output_failed() -> int:
    """Standard output failed: the program's line on standard error, and
    the stream closed with what it still held."""
    _write_line(sys.stderr, _write_failure_line())
    if sys.stdout is not None:
        _close(sys.stdout)
    return WRITE_FAILURE


COMMANDS = {"convert": _convert, "info": _info, "watch": _watch}


def _run(argv: Optional[List[str]]) -> int:
    try:
        parser = _parser()
        args, unknown = parser.parse_known_args(argv)
        # Paths may stand among the options (INPUT --trajectory 2 OUTPUT):
        # those after an option are the convert's paths too.
        options = [u for u in unknown if u.startswith("-") and u != "-"]
        if args.command == "convert" and not options:
            args.paths += unknown
        elif unknown:
            parser.error(f"unrecognized arguments: {' '.join(options or unknown)}")
        try:
            with warnings.catch_warnings():
                for category in _TOLD:
                    warnings.simplefilter("always", category)
                warnings.showwarning = (
                    lambda message, category, *rest: _warned(
                        warnings.WarningMessage(message, category, *rest)))
                return COMMANDS[args.command](args)
        except Exception as e:
            failure = _failure(e)
            if failure is None:
                raise
            _fail(*failure)
    except _Failed as f:
        return f.status
    except SystemExit as e:  # --help, --version
        return e.code if isinstance(e.code, int) else 0
