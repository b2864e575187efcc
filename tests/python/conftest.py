"""Fixtures of the Python module's tests: small checkpoint and log files laid
out as Gaussian writes them (the shapes of tests/e2e/builders.hpp), the real
logs of tests/data, and the program itself to compare with.

The module under test is the one in build-python/python (the python preset),
or in VELTRANIX_MODULE_DIR; VELTRANIX_MODULE_DIR set but empty means the
installed package (pip's), which then must be the one imported. The program
is VELTRANIX_PROGRAM, by default build/veltranix (the test or release
preset)."""

import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
INSTALLED = os.environ.get("VELTRANIX_MODULE_DIR") == ""
MODULE_DIR = None if INSTALLED else Path(
    os.environ.get("VELTRANIX_MODULE_DIR", ROOT / "build-python" / "python")).resolve()
if MODULE_DIR is not None and MODULE_DIR.is_dir():
    sys.path.insert(0, str(MODULE_DIR))
PROGRAM = Path(os.environ.get("VELTRANIX_PROGRAM", ROOT / "build" / "veltranix")).resolve()
REAL_LOG = ROOT / "tests" / "data" / "dvb_bomd.out"
ADMP_LOG = ROOT / "tests" / "data" / "ch4_admp.log"

BOHR = 0.529177249


def pytest_configure(config):
    if not INSTALLED:
        return
    import importlib.metadata
    import veltranix
    try:
        installed = importlib.metadata.distribution("veltranix").locate_file("veltranix/__init__.py")
    except importlib.metadata.PackageNotFoundError:
        raise pytest.UsageError("VELTRANIX_MODULE_DIR is empty, meaning the installed veltranix, "
                                "but no veltranix is installed") from None
    if Path(installed).resolve() != Path(veltranix.__file__).resolve():
        raise pytest.UsageError(f"VELTRANIX_MODULE_DIR is empty, meaning the installed veltranix "
                                f"({installed}), but {veltranix.__file__} is imported")


def pytest_report_header():
    import veltranix
    return [f"veltranix module: {veltranix.__file__}",
            f"veltranix program: {PROGRAM}" + ("" if PROGRAM.exists() else " (missing)")]


# --- Formatted checkpoint files ----------------------------------------------

def fch_scalar(label, value):
    return f"{label:<40}   I     {value:12d}\n"


def fch_array(label, kind, values, per_line, field):
    s = f"{label:<40}   {kind}   N={len(values):12d}\n"
    for i, v in enumerate(values):
        s += field(v)
        if i % per_line == per_line - 1 or i + 1 == len(values):
            s += "\n"
    return s


def fch_ints(label, values):
    return fch_array(label, "I", values, 6, lambda v: f"{v:12d}")


def fch_reals(label, values):
    return fch_array(label, "R", values, 5, lambda v: f"{v:16.8E}")


def fch_traj_label(t):
    return f"Traj num{t:8d} Geometries"


def fch_geometries(t, natm, nstep):
    """Trajectory t: for step s and atom i the coordinates (Bohr) t, s, i/4 + s/8."""
    return [v for s in range(1, nstep + 1) for i in range(1, natm + 1)
            for v in (1.0 * t, -1.0 * s, 0.25 * i + 0.125 * s)]


def fch_file(nsteps, z=(8, 1, 1), held=None):
    """A checkpoint of len(nsteps) trajectories, nsteps[t - 1] steps each;
    `held` the trajectories it holds sections of (all by default)."""
    s = ("water ADMP\nType ADMP  B3LYP  6-31G(d)\n" + fch_scalar("Trajectory MaxStp", 5)
         + fch_scalar("Trajectory MaxJob", len(nsteps)) + fch_ints("Atomic numbers", list(z)))
    for t, n in enumerate(nsteps, 1):
        if held is None or t in held:
            s += fch_reals(fch_traj_label(t), fch_geometries(t, len(z), n))
    return s


# --- Gaussian output files -----------------------------------------------------

def log_real(v):
    return f"{v:21.12E}".replace("E", "D")


def log_atom_table(z):
    t = ("                          Input orientation:                          \n"
         " ---------------------------------------------------------------------\n"
         " Center     Atomic      Atomic             Coordinates (Angstroms)\n"
         " Number     Number       Type             X           Y           Z\n"
         " ---------------------------------------------------------------------\n")
    for i, n in enumerate(z):
        t += f" {i + 1:6d} {n:10d} {0:11d} {1.5 * i:14.6f} {-0.25:11.6f} {0.75:11.6f}\n"
    return t + " ---------------------------------------------------------------------\n"


def cartesian_block(natm, x0, y0):
    b = " Cartesian coordinates: (bohr)\n"
    for i in range(1, natm + 1):
        b += (f" I={i:5d} X={log_real(x0 + 0.125 * i)} Y={log_real(y0)}"
              f" Z={log_real(0.5 * i)}\n")
    return b


def log_header(ntraj):
    h = (" Entering Link 1 = C:\\G09W\\l1.exe PID=      2620.\n"
         " #p b3lyp/sto-3g BOMD=(MaxPoints=35, Ntraj=1) geom=allcheck\n"
         " TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ\n"
         " General parameters:\n"
         " Max. points for each Traj.   =      35\n")
    if ntraj:
        h += f" Total Number of Trajectories ={ntraj:8d}\n"
    return h + " Random Number Generator Seed =  398465\n"


@dataclass
class Step:
    """What a step summary says: its number, time and energies."""
    number: int
    time_fs: float
    ekin: float
    epot: float
    etot: float


def bomd_summary(s):
    return (f" Time (fs) {s.time_fs:12.6f}\n"
            f" EKin = {s.ekin:15.7f}; EPot = {s.epot:15.7f}; ETot = {s.etot:15.7f} A.U.\n"
            " Total energy  -3.821209D+02 A.U.\n")


def admp_summary(s):
    return (f" Time (fs) {s.time_fs:12.6f}\n"
            f" EKinC      = {0.0:15.7f}; EKinP    = {s.ekin - 0.0002047:15.7f}\n"
            f" EKinPA     = {0.0001:15.7f}; EKinPT   = {0.0:15.7f}\n"
            f" EKin       = {s.ekin:15.7f}; EPot     = {s.epot:15.7f}; ETot     = {s.etot:15.7f}\n")


def log_step(t, s, natm, summary):
    """One step summary with its coordinates, then what Gaussian writes
    before the next: the predicted step (coordinates of its own) and a new
    atom table."""
    b = f" Summary information for step {s.number:6d}\n" + summary(s)
    b += cartesian_block(natm, 10.0 * (t - 1) + s.number, -1.0 * s.number)
    b += (" MW cartesian velocity: (sqrt(amu)*bohr/sec)\n"
          " I=    1 X=   3.127561139764D+13 Y=   6.630182308336D+13 Z=  -2.514851793520D+13\n"
          " Next step-size   0.2500000000D+00 sqrt(amu)*bohr\n\n")
    b += (f" Predicted information for step {s.number + 1:6d}\n Time (fs)     0.617723\n"
          + cartesian_block(natm, 900.0, 900.0))
    b += " TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ\n"
    return b + log_atom_table([8] * natm)


def steps_of(t, numbers):
    return [Step(n, 0.5 * n, 0.01 * t + 0.001 * n, -154.0 - 0.01 * n, -153.99 - 0.001 * t * n)
            for n in numbers]


def log_file(trajectories, z=(6, 1), summary=bomd_summary, count_line=None):
    """A log of len(trajectories) trajectories of the atoms z, each a list of
    Steps; the count line where there are several (or count_line)."""
    n = count_line if count_line is not None else (len(trajectories) if len(trajectories) > 1 else 0)
    s = log_header(n) + log_atom_table(list(z))
    for t, steps in enumerate(trajectories, 1):
        s += (f" Get start point for trajectory{t:6d}\n"
              "\n Start point information \n Time (fs)     0.000000\n"
              + cartesian_block(len(z), 500.0, 500.0))
        for st in steps:
            s += log_step(t, st, len(z), summary)
    return s + " Normal termination of Gaussian 09 at Thu Jun  2 12:00:00 2016.\n"


# --- The files ------------------------------------------------------------------

TWO_LOG_STEPS = {1: steps_of(1, [1, 2, 3]), 2: steps_of(2, [1, 2])}
PLAIN_LOG_STEPS = steps_of(1, [2, 3, 4, 4])
ADMP_STEPS = steps_of(1, [1, 2, 3])

FILES = {
    # name: (content, the trajectories it offers)
    "two.fchk": (fch_file([3, 2]), 2),
    "two.log": (log_file([TWO_LOG_STEPS[1], TWO_LOG_STEPS[2]]), 2),
    "plain.log": (log_file([PLAIN_LOG_STEPS]), 1),
    "nosteps.log": (log_file([[]], z=(8, 1, 1)), 1),
    "admp.log": (log_file([ADMP_STEPS], summary=admp_summary), 1),
    # A log whose name holds ".FCHK": the program reads it as a log.
    "RUN.FCHK": (log_file([PLAIN_LOG_STEPS]), 1),
}


@pytest.fixture(scope="session")
def files(tmp_path_factory):
    """The folder of the small files of FILES and a copy of the real log;
    returns {name: path}."""
    d = tmp_path_factory.mktemp("inputs")
    paths = {}
    for name, (content, _) in FILES.items():
        (d / name).write_bytes(content.encode())
        paths[name] = d / name
    paths["dvb_bomd.out"] = REAL_LOG
    return paths


# Every trajectory of every file: (name, trajectory).
EVERY_TRAJECTORY = [(name, t) for name, (_, n) in FILES.items() for t in range(1, n + 1)]
EVERY_TRAJECTORY.append(("dvb_bomd.out", 1))


def run_program(input_path, trajectory, offered, workdir):
    """Runs the program as a user does, in workdir, with the answers typed:
    the input path, the trajectory where the file offers several, the output
    path, ENTER. Returns (status, stderr, the XYZ bytes or None)."""
    if not PROGRAM.exists():
        pytest.skip(f"no program at {PROGRAM} to compare with (set VELTRANIX_PROGRAM)")
    answers = [str(input_path)] + ([str(trajectory)] if offered > 1 else []) + ["out.xyz", ""]
    r = subprocess.run([str(PROGRAM)], input="\n".join(answers) + "\n", cwd=workdir,
                       capture_output=True, text=True, timeout=60)
    out = Path(workdir) / "out.xyz"
    return r.returncode, r.stderr, out.read_bytes() if out.exists() else None
