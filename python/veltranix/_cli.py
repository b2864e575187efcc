"""The command line of the module, python3 -m veltranix: convert and info."""

import argparse
import json
import os
import sys

from . import __version__, _veltranix, count_trajectories, read
from ._errors import Error, TrajectoryNotFound

DESCRIPTION = """\
Veltranix's readers from the command line, without the program's dialogue.

  convert INPUT OUTPUT   writes the XYZ file of one trajectory: the bytes
                         the program writes for the same input and answer
  info INPUT             the number of trajectories the file offers and, for
                         each one (or the one of --trajectory), its atoms
                         and steps; every trajectory listed is read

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
  1    the file offers the trajectory but holds no section of it (the
       program stops there with 0, writing nothing)
  2    a usage error: bad arguments, a --trajectory the file does not
       offer, or none given where it offers several
Every failure writes one line on standard error: "veltranix: " and the
message (for the program's errors its diagnostic line, which begins so).
"""

# The exit statuses where the input cannot be opened: the program's error
# numbers for those opens (src/util/files.cpp, open_error_number).
FILE_NOT_FOUND = 29
OPEN_FAILURE = 30
PERMISSION_DENIED = 9
NO_MEMORY = 41
TRAJECTORY_NOT_FOUND = 1
USAGE = 2


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        _fail(f"{message} (see {self.prog} --help)", USAGE)


class _Failed(Exception):
    def __init__(self, status):
        super().__init__(status)
        self.status = status


def _fail(message, status):
    text = " ".join(str(message).splitlines())
    if not text.startswith("veltranix: "):
        text = "veltranix: " + text
    sys.stderr.write(text + "\n")
    sys.stderr.flush()
    raise _Failed(status)


def _open_failure(e):
    return f"{e.filename}: {e.strerror}"


def _parser():
    p = _Parser(prog="python3 -m veltranix", description=DESCRIPTION, epilog=EPILOG,
                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--version", action="version", version=f"veltranix {__version__}")
    sub = p.add_subparsers(dest="command", metavar="{convert,info}")
    sub.required = True

    def common(q):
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
    common(c)
    i = sub.add_parser("info", help="the trajectories, atoms and steps of a file",
                       description="Shows how many trajectories INPUT offers and, for each "
                                   "(or for --trajectory N), its atoms and steps.")
    i.add_argument("input", metavar="INPUT")
    i.add_argument("--json", action="store_true", help="one JSON object on standard output")
    common(i)
    return p


def _convert(args):
    t = read(args.input, args.trajectory, args.kind)
    t.write_xyz(args.output)
    return 0


def _info(args):
    count = count_trajectories(args.input, args.kind)
    kind = _veltranix.reader_for(os.fsencode(args.input), args.kind)
    wanted = [args.trajectory] if args.trajectory is not None else range(1, count + 1)
    rows, missing = [], None
    for n in wanted:
        try:
            t = read(args.input, n, args.kind)
            rows.append({"trajectory": n, "atoms": t.natoms, "steps": len(t)})
        except TrajectoryNotFound as e:
            rows.append({"trajectory": n, "atoms": None, "steps": None, "missing": e.label})
            missing = missing or e
    if args.json:
        print(json.dumps({"path": args.input, "kind": kind, "count": count, "trajectories": rows}))
    else:
        plural = "trajectory" if count == 1 else "trajectories"
        print(f"{args.input}: {kind}, {count} {plural}")
        for r in rows:
            if r["atoms"] is None:
                print(f"  trajectory {r['trajectory']}: not in the file (no \"{r['missing']}\")")
            else:
                print(f"  trajectory {r['trajectory']}: {r['atoms']} atoms, {r['steps']} steps")
    sys.stdout.flush()
    if missing is not None:
        _fail(missing, TRAJECTORY_NOT_FOUND)
    return 0


def main(argv=None):
    """Runs the command line on argv (sys.argv[1:] when None); returns the
    exit status."""
    try:
        args = _parser().parse_args(argv)
        try:
            return _convert(args) if args.command == "convert" else _info(args)
        except TrajectoryNotFound as e:
            _fail(e, TRAJECTORY_NOT_FOUND)
        except Error as e:
            _fail(e, e.status)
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
