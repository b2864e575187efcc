"""What read() gives: the program's XYZ bytes and numbers for every
trajectory of every fixture, the reader's choice, the arrays as read-only
views, and the per-step values of the step summaries."""

import gc
import re
import shutil

import numpy as np
import pytest

import veltranix
from conftest import EVERY_TRAJECTORY, FILES, ROOT, log_file, run_program, steps_of


def offered(name):
    return FILES[name][1] if name in FILES else 1


def parse_xyz(data):
    """The frames of an XYZ file: a list of (symbols, coordinate strings)."""
    lines = data.decode().splitlines()
    frames = []
    while lines:
        n = int(lines[0])
        atoms = [line.split() for line in lines[2:2 + n]]
        frames.append(([a[0] for a in atoms], [a[1:] for a in atoms]))
        lines = lines[2 + n:]
    return frames


@pytest.mark.parametrize("name,trajectory", EVERY_TRAJECTORY)
@pytest.mark.filterwarnings("ignore::veltranix.EmptyTrajectoryWarning")  # nosteps.log
def test_write_xyz_and_positions_are_the_programs(files, tmp_path, name, trajectory):
    status, err, expected = run_program(files[name], trajectory, offered(name), tmp_path)
    assert status == 0, err
    t = veltranix.read(files[name], trajectory if offered(name) > 1 else None)
    t.write_xyz(tmp_path / "module.xyz")
    assert (tmp_path / "module.xyz").read_bytes() == expected

    frames = parse_xyz(expected)
    assert len(t) == len(frames)
    assert t.positions.shape == (len(frames), t.natoms, 3)
    for step, (symbols, coordinates) in enumerate(frames):
        assert t.symbols == symbols
        assert [[f"{v:.6f}" for v in atom] for atom in t.positions[step]] == coordinates


def test_version_is_the_projects():
    line = re.search(r"^project\(veltranix VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text(),
                     re.MULTILINE)
    assert veltranix.__version__ == line.group(1)


def test_count_trajectories(files):
    assert {n: veltranix.count_trajectories(files[n]) for n in files} == {
        "two.fchk": 2, "two.log": 2, "plain.log": 1, "nosteps.log": 1, "admp.log": 1,
        "RUN.FCHK": 1, "dvb_bomd.out": 1}


@pytest.mark.parametrize("name,kind,read_as,same_as", [
    ("RUN.FCHK", None, "log", ("plain.log", None)),  # case counts in ".fch"
    ("RUN.FCHK", "log", "log", ("plain.log", None)),
    ("ckpt.dat", "fchk", "fchk", ("two.fchk", 2)),
    ("two.fchk", None, "fchk", ("two.fchk", 2)),
    ("log.fch", "log", "log", ("plain.log", None)),  # a checkpoint by its path
])
def test_the_reader_is_chosen_by_the_path_or_the_kind(files, tmp_path, name, kind, read_as,
                                                      same_as):
    shutil.copy(files["two.fchk"], tmp_path / "ckpt.dat")
    shutil.copy(files["plain.log"], tmp_path / "log.fch")
    path = tmp_path / name if name in ("ckpt.dat", "log.fch") else files[name]
    t = veltranix.read(path, same_as[1], kind)
    assert t.kind == read_as
    np.testing.assert_array_equal(t.positions, veltranix.read(files[same_as[0]], same_as[1]).positions)
    if name == "ckpt.dat":
        # By its path it is a log, which names no count.
        assert veltranix.count_trajectories(path) == 1
        assert veltranix.count_trajectories(path, kind="fchk") == 2


def test_path_forms_and_what_the_trajectory_says(files):
    p = files["two.log"]
    for given in (p, str(p), bytes(p)):
        t = veltranix.read(given, 2)
        assert (t.path, t.trajectory, t.kind, len(t), t.natoms) == (str(p), 2, "log", 2, 2)
    assert t.symbols == ["C", "H"]
    assert t.numbers.dtype == np.int32 and t.numbers.tolist() == [6, 1]
    with pytest.raises(TypeError):
        veltranix.read(3.5)


def test_arrays_are_read_only_views_that_keep_the_trajectory_alive(files):
    t = veltranix.read(files["dvb_bomd.out"])
    for name in ("positions", "numbers", "steps", "time_fs", "energies"):
        a = getattr(t, name)
        assert not a.flags.writeable, name
        with pytest.raises(ValueError):
            a[0] = 0
    # Each access is a view of the same table, not a copy.
    assert np.shares_memory(t.positions, t.positions)
    assert np.shares_memory(t.numbers, t.numbers)
    positions, copy = t.positions, t.positions.copy()
    del t
    gc.collect()
    veltranix.read(files["two.fchk"], 1)  # the library's tables are used again
    np.testing.assert_array_equal(positions, copy)
    assert positions.dtype == np.float64 and positions.shape == (37, 20, 3)


def test_a_log_without_steps_has_atoms_and_no_frames(files):
    with pytest.warns(veltranix.EmptyTrajectoryWarning):
        t = veltranix.read(files["nosteps.log"])
    assert (len(t), t.natoms, t.symbols) == (0, 3, ["O", "H", "H"])
    assert t.positions.shape == (0, 3, 3)
    assert t.steps.shape == (0,) and t.time_fs.shape == (0,) and t.energies.shape == (0, 3)
    assert t.forces.shape == t.velocities.shape == (0, 3, 3) and t.potential_energy.shape == (0,)
    assert t[::2].positions.shape == (0, 3, 3) and len(t.drop_repeated()) == 0


def test_a_log_trajectory_without_steps_is_read_and_one_never_reached_is_not_found(tmp_path):
    from test_errors import SHORT_LOG
    path = tmp_path / "short.log"
    path.write_text(SHORT_LOG)
    with pytest.warns(veltranix.EmptyTrajectoryWarning):
        t = veltranix.read(path, 2)
    assert (len(t), t.natoms, t.positions.shape) == (0, 2, (0, 2, 3))
    with pytest.raises(veltranix.TrajectoryNotFound) as caught:
        veltranix.read(path, 3)
    assert caught.value.label == "Get start point for trajectory     3"
    # The program itself writes an XYZ file without frames for both.
    for trajectory in (2, 3):
        assert run_program(path, trajectory, 3, tmp_path)[::2] == (0, b"")


def summaries(text):
    """Each step summary's number, time and EKin, EPot, ETot as the file
    writes them, up to its coordinates."""
    rows = []
    for block in re.split(r"^ Summary information for step", text, flags=re.MULTILINE)[1:]:
        head = block.split(" Cartesian coordinates:")[0]
        time = re.search(r"^ Time \(fs\)\s+(\S+)", head, re.MULTILINE)
        e = re.search(r"^ EKin\s*=\s*(\S+);\s*EPot\s*=\s*(\S+);\s*ETot\s*=\s*([-0-9.]+)", head,
                      re.MULTILINE)
        rows.append((int(head.split()[0]), float(time.group(1)), [float(v) for v in e.groups()]))
    return rows


@pytest.mark.parametrize("name", ["dvb_bomd.out", "admp.log", "two.log"])
def test_step_values_are_those_of_the_summaries(files, name):
    t = veltranix.read(files[name], 1 if name == "two.log" else None)
    expected = summaries(files[name].read_text())[:len(t)]
    assert len(expected) == len(t)
    assert t.steps.dtype == np.int64 and t.steps.tolist() == [s for s, _, _ in expected]
    assert t.time_fs.dtype == np.float64 and t.time_fs.tolist() == [f for _, f, _ in expected]
    assert t.energies.dtype == np.float64 and t.energies.tolist() == [e for _, _, e in expected]
    if name == "dvb_bomd.out":
        assert (t.steps == 17).sum() == 2 and (t.steps == 33).sum() == 2


def test_a_six_digit_step_number_against_the_label_keeps_its_digits(tmp_path):
    # Gaussian writes the number right-justified in a fixed field after
    # "for step": at six digits no blank stands between them.
    numbers = [99999, 100000, 123456, 999999]
    spaced = log_file([steps_of(1, numbers)])
    joined, n = re.subn(r"^( Summary information for step) (\d{6})$", r"\1\2", spaced,
                        flags=re.MULTILINE)
    assert n == 3 and " Summary information for step123456\n" in joined
    xyz = {}
    for name, text in (("spaced.log", spaced), ("joined.log", joined)):
        (tmp_path / name).write_text(text)
        status, err, xyz[name] = run_program(tmp_path / name, 1, 1, tmp_path)
        assert status == 0, err
    t = veltranix.read(tmp_path / "joined.log")
    assert t.steps.tolist() == numbers
    assert [s for s, _, _ in summaries(joined)] == numbers
    # The frames are those of the file with the blanks.
    assert xyz["joined.log"] == xyz["spaced.log"]
    np.testing.assert_array_equal(t.positions, veltranix.read(tmp_path / "spaced.log").positions)


def test_a_checkpoints_steps_count_and_have_no_times_or_energies(files):
    t = veltranix.read(files["two.fchk"], 1)
    assert t.steps.tolist() == [1, 2, 3] and t.steps.dtype == np.int64
    assert t.time_fs.shape == (3,) and np.isnan(t.time_fs).all()
    assert t.energies.shape == (3, 3) and np.isnan(t.energies).all()
    # NaN in no memory of their own.
    for name, shape in (("forces", (3, 3, 3)), ("velocities", (3, 3, 3)), ("scf_energy", (3,)),
                        ("potential_energy", (3,)), ("time_fs", (3,)), ("energies", (3, 3))):
        a = getattr(t, name)
        assert a.shape == shape and np.isnan(a).all() and not a.flags.writeable, name
        assert a.strides == (0,) * a.ndim, name
    assert t.masses.shape == (3,) and t.masses[1] == pytest.approx(1.00782503, abs=1e-8)


def test_help_reads_as_a_manual():
    doc = veltranix.__doc__
    for name in ("read(", "count_trajectories(", "Trajectory", "Error", "TrajectoryNotFound",
                 "Example", "python3 -m veltranix"):
        assert name in doc
    for name in veltranix.__all__:
        assert getattr(veltranix, name).__doc__ or name == "__version__", name


def test_the_potential_energy_is_the_scf_energy_else_the_summarys_epot(files):
    real = veltranix.read(files["dvb_bomd.out"])
    assert np.isfinite(real.scf_energy).all()
    np.testing.assert_array_equal(real.potential_energy, real.scf_energy)
    plain = veltranix.read(files["plain.log"])  # no SCF energies: its summaries' EPot
    assert np.isnan(plain.scf_energy).all()
    np.testing.assert_array_equal(plain.potential_energy, plain.energies[:, 1])
