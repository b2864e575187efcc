"""The command line of the module, python3 -m veltranix: convert and info."""

from __future__ import annotations

import argparse
import errno
import json
import os
import sys
import warnings
from typing import IO, Any, Dict, List, NoReturn, Optional, TextIO

from . import __version__, _veltranix, count_trajectories, read
from ._errors import EmptyTrajectoryWarning, Error, TrajectoryNotFound

DESCRIPTION = """\
Veltranix's readers from the command line, without the program's dialogue.

  convert INPUT OUTPUT   writes the XYZ file of one trajectory: the bytes
                         the program writes for the same input and answer;
                         with --format extxyz an extended XYZ file (energies
                         in eV, forces in eV/Angstrom) for ASE and for
                         training machine-learned potentials
  info INPUT             the number of trajectories the file offers and, for
                         each one (or the one of --trajectory), its atoms
                         and steps; every trajectory listed is read, up to
                         the first that the file does not hold

The reader is chosen by the path as the program chooses it (a path holding
".fch" is a checkpoint, anything else a Gaussian output), or by --kind.
"""

EPILOG = """\
exit status:
  0    the XYZ file was written (info: the file was read)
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
       offer, or none given where it offers several
A trajectory without steps (a log without step summaries) is no failure:
convert writes its file without frames, with status 0, and one line on
standard error says so ("veltranix: warning: ..."); info lists it with 0
steps.
Every failure writes one line on standard error: "veltranix: " and the
message (for the program's errors its diagnostic line, which begins so),
control characters and bytes that are not UTF-8 shown as "?". Where
standard error itself cannot be written, the status alone tells.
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


def _parser() -> argparse.ArgumentParser:
    p = _Parser(prog="python3 -m veltranix", description=DESCRIPTION, epilog=EPILOG,
                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--version", action="version", version=f"veltranix {__version__}")
    sub = p.add_subparsers(dest="command", metavar="{convert,info}")
    sub.required = True

    def common(q: argparse.ArgumentParser) -> None:
        q.add_argument("--trajectory", type=int, metavar="N",
                       help="the trajectory, 1-based (needed where the file offers several)")
        q.add_argument("--kind", choices=("fchk", "log"),
                       help="the reader: fchk (checkpoint) or log (Gaussian output); "
                            "default: chosen by the path as the program does")

    c = sub.add_parser("convert", help="write the XYZ file of one trajectory",
                       description="Writes the XYZ file of one trajectory of INPUT at OUTPUT: "
                                   "the bytes the program writes.")
    c.add_argument("input", metavar="INPUT")
    c.add_argument("output", metavar="OUTPUT")
    c.add_argument("--format", choices=("xyz", "extxyz"), default="xyz",
                   help="xyz: the program's XYZ file (the default); extxyz: extended XYZ "
                        "with the energy, forces and velocities of each step")
    common(c)
    i = sub.add_parser("info", help="the trajectories, atoms and steps of a file",
                       description="Shows how many trajectories INPUT offers and, for each "
                                   "(or for --trajectory N), its atoms and steps.")
    i.add_argument("input", metavar="INPUT")
    i.add_argument("--json", action="store_true", help="one JSON object on standard output")
    common(i)
    return p


def _convert(args: argparse.Namespace) -> int:
    t = read(args.input, args.trajectory, args.kind)
    if args.format == "extxyz":
        t.write_extxyz(args.output)
    else:
        t.write_xyz(args.output)
    return 0


def _warned(message: warnings.WarningMessage) -> None:
    """A warning of the reads as one line on standard error."""
    if issubclass(message.category, EmptyTrajectoryWarning):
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


def _run(argv: Optional[List[str]]) -> int:
    try:
        args = _parser().parse_args(argv)
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("always", EmptyTrajectoryWarning)
                warnings.showwarning = (
                    lambda message, category, *rest: _warned(
                        warnings.WarningMessage(message, category, *rest)))
                return _convert(args) if args.command == "convert" else _info(args)
        except TrajectoryNotFound as e:
            _fail(e, TRAJECTORY_NOT_FOUND)
        except Error as e:
            _fail(e, e.status if e.status is not None else 1)
        except FileNotFoundError as e:
            _fail(_open_failure(e), FILE_NOT_FOUND)
        except IsADirectoryError as e:
            _fail(_open_failure(e), OPEN_FAILURE)
        except PermissionError as e:
            _fail(_open_failure(e), PERMISSION_DENIED)
        except ValueError as e:
            _fail(e, USAGE)
        except MemoryError:
            _fail("insufficient virtual memory", NO_MEMORY)
    except _Failed as f:
        return f.status
    except SystemExit as e:  # --help, --version
        return e.code if isinstance(e.code, int) else 0
