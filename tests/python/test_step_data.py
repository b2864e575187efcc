"""The per-step data of the two real logs (forces, SCF energies, velocities,
masses) against a reading of their text made here on its own, and against the
physics: each step's total momentum is zero and its velocities' kinetic energy
is the EKin its summary prints.

Which ab initio point belongs to which step summary:
- BOMD: every point (an input orientation, its SCF Done, its Forces block) is
  followed by a line "Trajectory Number 1 Step Number N" (corrector points:
  "Step Number N - k"). A summary of step N belongs to the last point named
  N before it, so a step printed again after "Reintegrating step number N"
  keeps the point of its first printing. Points before "Start point
  information" belong to no step.
- ADMP: after "ADMP step N" the gradient ("Current gradient on entry to
  l121", minus the forces) precedes the summary of step N; the SCF Done just
  before "ADMP step N" is the step's energy.
Velocities: each summary's mass-weighted velocities (sqrt(amu)*bohr/sec, right
after its coordinates) over the square root of the atom's mass."""

import math
import re
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import pytest

import veltranix
from conftest import ADMP_LOG, REAL_LOG

# The most abundant isotopes of the two logs' elements, amu.
MASS = {1: 1.00782504, 6: 12.0}
BOHR_ANGSTROM = 0.529177210903  # CODATA 2018
# 1 amu Angstrom^2/fs^2 in Hartree: 1.66053906660e-27 kg (1e-10 m)^2/(1e-15 s)^2
# over 4.3597447222071e-18 J (CODATA 2018).
AMU_A2_FS2_HARTREE = 1.66053906660e-27 * 1e-20 / 1e-30 / 4.3597447222071e-18

I_LINE = re.compile(r" I=\s*(\d+) X=\s*(\S+) Y=\s*(\S+) Z=\s*(\S+)$")
MARKER = re.compile(r" Trajectory Number\s+\d+\s+Step Number\s+(\d+)")
SUMMARY = re.compile(r" Summary information for step\s+(\d+)$")
ADMP_STEP = re.compile(r" ADMP step\s+(\d+)$")
EKIN = re.compile(r" EKin\s+=\s*(\S+); EPot\s+=\s*(\S+);")


def fortran(s):
    return float(s.replace("D", "E"))


def i_block(lines, at, natoms):
    """The natoms lines "I= i X= Y= Z=" from lines[at]: an (natoms, 3) array."""
    rows = []
    for i in range(natoms):
        m = I_LINE.match(lines[at + i])
        assert m and int(m[1]) == i + 1, lines[at + i]
        rows.append([fortran(m[k]) for k in (2, 3, 4)])
    return np.array(rows)


def forces_block(lines, at, natoms):
    """The Forces (Hartrees/Bohr) table whose heading is lines[at]."""
    assert lines[at + 2].startswith(" ----")
    rows = [lines[at + 3 + i].split() for i in range(natoms)]
    assert [int(r[0]) for r in rows] == list(range(1, natoms + 1))
    return np.array([[float(v) for v in r[2:5]] for r in rows])


@dataclass
class Point:
    scf: float
    forces: np.ndarray


@dataclass
class LogSteps:
    numbers: list  # atomic numbers
    steps: list  # each summary's step number
    forces: np.ndarray  # (nsteps, natoms, 3) Hartree/Bohr
    scf: np.ndarray  # (nsteps,) Hartree
    mw_velocities: np.ndarray  # (nsteps, natoms, 3) sqrt(amu)*bohr/sec
    ekin: np.ndarray  # (nsteps,) Hartree, as each summary prints it
    epot: np.ndarray  # (nsteps,) Hartree, likewise

    @property
    def masses(self):
        return np.array([MASS[z] for z in self.numbers])

    @property
    def velocities(self):
        """Angstrom/fs."""
        return self.mw_velocities / np.sqrt(self.masses)[:, None] * BOHR_ANGSTROM * 1e-15


def read_log_steps(path, kind):
    lines = Path(path).read_text().splitlines()
    at = next(i for i, line in enumerate(lines) if "Input orientation:" in line)
    end = next(i for i in range(at + 5, len(lines)) if lines[i].startswith(" ----"))
    numbers = [int(line.split()[1]) for line in lines[at + 5:end]]
    natoms = len(numbers)
    nothing = Point(math.nan, np.full((natoms, 3), math.nan))

    steps, points, mw, energies = [], [], [], []
    point = nothing
    by_step = {}  # step number -> its point
    started = False  # BOMD: past the start point
    scf_before = math.nan  # ADMP: the last SCF Done not yet taken by a step
    step_now = None  # ADMP: the step whose "ADMP step" line was last
    for i, line in enumerate(lines):
        if line.startswith(" SCF Done:"):
            energy = float(line.split("=")[1].split()[0])
            if kind == "bomd":
                point.scf = energy
            else:
                scf_before = energy
        elif kind == "bomd" and "Input orientation:" in line:
            point = Point(math.nan, np.full((natoms, 3), math.nan))
        elif kind == "bomd" and "Forces (Hartrees/Bohr)" in line:
            point.forces = forces_block(lines, i, natoms)
        elif kind == "bomd" and (m := MARKER.match(line)):
            if started:
                by_step[int(m[1])] = point
        elif kind == "bomd" and line.startswith(" Start point information"):
            started = True
        elif kind == "admp" and (m := ADMP_STEP.match(line)):
            step_now = int(m[1])
            by_step[step_now] = Point(scf_before, nothing.forces)
            scf_before = math.nan
        elif kind == "admp" and line == " Current gradient on entry to l121":
            by_step[step_now].forces = -i_block(lines, i + 1, natoms)
        elif m := SUMMARY.match(line):
            n = int(m[1])
            steps.append(n)
            points.append(by_step.get(n, nothing))
            j = i + 1
            while not EKIN.match(lines[j]):
                j += 1
            energies.append([float(v) for v in EKIN.match(lines[j]).groups()])
            while not lines[j].startswith(" Cartesian coordinates:"):
                j += 1
            v = j + 1 + natoms
            assert lines[v].lower().startswith(" mw cartesian velocity:"), lines[v]
            mw.append(i_block(lines, v + 1, natoms))
    return LogSteps(numbers, steps, np.array([p.forces for p in points]),
                    np.array([p.scf for p in points]), np.array(mw), *np.array(energies).T)


LOGS = {"bomd": REAL_LOG, "admp": ADMP_LOG}
BOMD_STEPS = list(range(2, 18)) + list(range(17, 34)) + [33, 34, 35, 36]
ADMP_STEPS = list(range(22))


@pytest.fixture(scope="module")
def text():
    """Each log's reading here: {kind: LogSteps}."""
    return {kind: read_log_steps(path, kind) for kind, path in LOGS.items()}


@pytest.fixture(scope="module")
def module():
    """Each log as the module reads it: {kind: Trajectory}."""
    return {kind: veltranix.read(path) for kind, path in LOGS.items()}


def test_the_reading_here_finds_what_the_logs_print(text):
    bomd, admp = text["bomd"], text["admp"]
    assert (bomd.numbers, bomd.steps) == ([6] * 5 + [1] * 3 + [6] * 2 + [1] * 3 + [6, 1, 6]
                                          + [1] * 2 + [6, 1], BOMD_STEPS)
    assert (admp.numbers, admp.steps) == ([1] * 4 + [6], ADMP_STEPS)
    # Step 2: the last of its three points (two correctors); step 3 one point.
    assert bomd.scf[:2].tolist() == [-382.205313687, -382.214636077]
    assert bomd.forces[0, 0].tolist() == [-0.009622011, 0.017150911, 0.002810507]
    # A reintegrated step keeps the point of its first printing.
    for n in (17, 33):
        first, second = [k for k, s in enumerate(BOMD_STEPS) if s == n]
        assert bomd.scf[first] == bomd.scf[second]
        assert np.array_equal(bomd.forces[first], bomd.forces[second])
        assert not np.array_equal(bomd.mw_velocities[first], bomd.mw_velocities[second])
    # ADMP: minus the gradient; the step's point prints the same forces
    # rounded to 9 decimals.
    assert admp.scf[[0, 1, 21]].tolist() == [-40.5096755160, -40.5096341093, -40.4505474479]
    assert admp.forces[0, 0].tolist() == [-6.678199187941e-03, 8.590902717657e-03,
                                          4.647134873120e-03]
    assert admp.forces[0, 4].tolist() == [8.688607387960e-03, -9.817541940995e-03,
                                          4.479143734483e-03]
    assert admp.ekin[:2].tolist() == [0.1, 0.0999583]
    for log in (bomd, admp):
        assert np.isfinite(log.forces).all() and np.isfinite(log.scf).all()
    # The summaries' EPot is the point's energy: rounded to 7 decimals for
    # ADMP, within 2e-4 (a fit's) for BOMD, where a point one step off is
    # 1e-2 away.
    np.testing.assert_allclose(admp.scf, admp.epot, rtol=0, atol=5e-8)
    np.testing.assert_allclose(bomd.scf, bomd.epot, rtol=0, atol=2e-4)


# (log, step number, which printing of it): frames whose values are compared
# one by one.
CHOSEN = [("bomd", 2, 0), ("bomd", 17, 1), ("bomd", 33, 1),
          ("admp", 0, 0), ("admp", 1, 0), ("admp", 21, 0)]


@pytest.mark.parametrize("kind,step,copy", CHOSEN)
def test_chosen_steps_have_the_values_of_their_points(text, module, kind, step, copy):
    log, t = text[kind], module[kind]
    assert (len(t), list(t.steps)) == (len(log.steps), log.steps)
    k = [i for i, s in enumerate(log.steps) if s == step][copy]
    assert t.forces.shape == t.velocities.shape == (len(t), t.natoms, 3)
    np.testing.assert_allclose(t.forces[k], log.forces[k], rtol=1e-9, atol=1e-12)
    np.testing.assert_allclose(t.scf_energy[k], log.scf[k], rtol=1e-12)
    np.testing.assert_allclose(t.velocities[k], log.velocities[k], rtol=1e-9)


@pytest.mark.parametrize("kind", LOGS)
def test_every_steps_forces_energy_and_velocities(text, module, kind):
    log, t = text[kind], module[kind]
    np.testing.assert_allclose(t.forces, log.forces, rtol=1e-9, atol=1e-12)
    np.testing.assert_allclose(t.scf_energy, log.scf, rtol=1e-12)
    np.testing.assert_allclose(t.velocities, log.velocities, rtol=1e-9)


def momentum_and_kinetic_energy(masses, velocities):
    """Per step: |sum m v| / sum m |v|, and 1/2 sum m v^2 in Hartree."""
    mv = masses[None, :, None] * velocities
    relative = (np.linalg.norm(mv.sum(axis=1), axis=1)
                / np.linalg.norm(mv, axis=2).sum(axis=1))
    ekin = 0.5 * (mv * velocities).sum(axis=(1, 2)) * AMU_A2_FS2_HARTREE
    return relative, ekin


# The velocities and masses of the reading here, then the module's: each
# step's momentum is zero, and its kinetic energy the summary's EKin to the
# 7 decimals printed (5e-8), with room for Gaussian's own constants.
@pytest.mark.parametrize("source", ["text", "module"])
@pytest.mark.parametrize("kind", LOGS)
def test_every_step_has_no_momentum_and_the_printed_kinetic_energy(text, module, kind, source):
    log = text[kind]
    masses, velocities = ((log.masses, log.velocities) if source == "text"
                          else (module[kind].masses, module[kind].velocities))
    relative, ekin = momentum_and_kinetic_energy(np.asarray(masses), np.asarray(velocities))
    assert len(ekin) == len(log.steps)
    assert relative.max() < 1e-8
    np.testing.assert_allclose(ekin, log.ekin, rtol=0, atol=1e-7)


@pytest.mark.parametrize("kind", LOGS)
def test_masses_are_the_most_abundant_isotopes(text, module, kind):
    t = module[kind]
    assert t.masses.dtype == np.float64 and t.masses.shape == (t.natoms,)
    np.testing.assert_allclose(t.masses, text[kind].masses, rtol=1e-9)
