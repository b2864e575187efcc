"""Frames chosen from a trajectory: slices, indices and masks, the last
copy of each repeated step, and what a selection writes, copies and pickles
(the real log's 37 steps of 20 atoms, steps 17 and 33 printed twice)."""

import pickle
import re

import numpy as np
import pytest

import veltranix
from conftest import ROOT, run_program

HARTREE_EV = 27.211386245988
HARTREE_BOHR_EV_ANGSTROM = HARTREE_EV / 0.529177210903

PER_FRAME = ("positions", "steps", "time_fs", "energies", "scf_energy", "forces", "velocities",
             "potential_energy")


@pytest.fixture(scope="module")
def real(files):
    return veltranix.read(files["dvb_bomd.out"])


@pytest.fixture(scope="module")
def program_frames(files, tmp_path_factory):
    """The program's XYZ file of the real log, as a list of frame texts."""
    status, err, data = run_program(files["dvb_bomd.out"], 1, 1, tmp_path_factory.mktemp("xyz"))
    assert status == 0, err
    lines = data.decode().splitlines(keepends=True)
    return ["".join(lines[k:k + 22]) for k in range(0, len(lines), 22)]


def renumbered(frames):
    """The frames as the program numbers them in a file of their own."""
    return "".join(re.sub(r"frame( +)(\d+)\n",
                          lambda m: "frame" + str(k).rjust(len(m.group(1) + m.group(2))) + "\n",
                          f, count=1) for k, f in enumerate(frames, 1))


def same_frames(part, whole, chosen):
    for name in PER_FRAME:
        np.testing.assert_array_equal(getattr(part, name), getattr(whole, name)[chosen], name)
    assert (part.natoms, part.symbols, part.path, part.kind) == (whole.natoms, whole.symbols,
                                                                 whole.path, whole.kind)
    np.testing.assert_array_equal(part.masses, whole.masses)


MASK = np.arange(37) % 3 == 1
# (key, the frames it takes, whether the arrays are views)
KEYS = [
    (slice(10, None), np.arange(10, 37), True),
    (slice(None, None, 5), np.arange(0, 37, 5), True),
    (slice(None, None, -4), np.arange(36, -1, -4), True),
    (slice(40, 50), np.arange(0), True),
    (3, [3], True),
    (-1, [36], True),
    (np.int64(5), [5], True),
    ([0, 3, 7], [0, 3, 7], False),
    ([7, 0, 7, -1], [7, 0, 7, 36], False),
    (np.array([2, 1], dtype=np.int32), [2, 1], False),
    ([], np.arange(0), False),
    (MASK, np.flatnonzero(MASK), False),
]


@pytest.mark.parametrize("key,chosen,view", KEYS)
def test_indexing_chooses_those_frames(real, key, chosen, view):
    part = real[key]
    assert isinstance(part, veltranix.Trajectory) and len(part) == len(chosen)
    same_frames(part, real, chosen)
    if view and len(part):
        assert np.shares_memory(part.positions, real.positions)
        assert np.shares_memory(part.forces, real.forces)
    for name in PER_FRAME:
        assert not getattr(part, name).flags.writeable, name


def test_a_selection_of_a_selection_and_iteration(real):
    part = real[10:][::2][[1, 2, 0]][1:]
    same_frames(part, real, [14, 10])
    frames = list(real[::12])
    assert [len(f) for f in frames] == [1, 1, 1, 1]
    assert [int(f.steps[0]) for f in frames] == real.steps[::12].tolist()
    assert repr(real[::12]) == (f"<veltranix.Trajectory {real.path!r} trajectory 1 (log): "
                                "4 steps (of 37) of 20 atoms>")


@pytest.mark.parametrize("key,error", [(37, IndexError), (-38, IndexError), ([0, 37], IndexError),
                                        (np.ones(36, bool), IndexError), ((0, 1), TypeError),
                                        (True, TypeError), ([0.5], IndexError)])
def test_frames_not_there_are_refused(real, key, error):
    with pytest.raises(error):
        real[key]


def test_drop_repeated_keeps_the_second_copy_of_17_and_33(real):
    kept = real.drop_repeated()
    assert len(kept) == 35
    assert kept.steps.tolist() == list(range(2, 37))
    steps = real.steps.tolist()
    for step in (17, 33):
        second = len(steps) - 1 - steps[::-1].index(step)
        assert steps.index(step) == second - 1
        np.testing.assert_array_equal(kept.positions[kept.steps == step][0], real.positions[second])
        np.testing.assert_array_equal(kept.forces[kept.steps == step][0], real.forces[second])
    # Of a selection, and where nothing repeats (a checkpoint's steps count).
    same_frames(real[::-1].drop_repeated(), real, [k for k in range(36, -1, -1) if k not in (15, 32)])
    same_frames(real[[16, 15, 16, 3]].drop_repeated(), real, [16, 3])
    ckpt = veltranix.read(ROOT / "examples" / "water.fchk", 2)
    same_frames(ckpt.drop_repeated(), ckpt, slice(None))


@pytest.mark.parametrize("key", [slice(None), slice(10, None), [5, 2, 2], "drop_repeated"])
def test_a_selection_writes_the_programs_frames_numbered_from_1(real, program_frames, tmp_path,
                                                               key):
    part = real.drop_repeated() if key == "drop_repeated" else real[key]
    chosen = np.arange(37)[np.isin(np.arange(37), [15, 32], invert=True)] \
        if key == "drop_repeated" else np.arange(37)[key]
    part.write_xyz(tmp_path / "part.xyz")
    assert (tmp_path / "part.xyz").read_text() == renumbered([program_frames[k] for k in chosen])


def extxyz_frames(path):
    import ase.io
    return ase.io.read(path, index=":")


def test_extended_xyz_reads_back_in_ase_to_the_digits_written(real, tmp_path):
    pytest.importorskip("ase")
    part = real.drop_repeated()[::3]
    part.write_extxyz(tmp_path / "part.extxyz")
    frames = extxyz_frames(tmp_path / "part.extxyz")
    assert len(frames) == len(part) == 12
    for k, atoms in enumerate(frames):
        assert atoms.get_chemical_symbols() == part.symbols
        np.testing.assert_allclose(atoms.get_positions(), part.positions[k], rtol=0, atol=5e-9)
        assert atoms.get_potential_energy() == pytest.approx(
            part.potential_energy[k] * HARTREE_EV, rel=0, abs=5e-11)
        np.testing.assert_allclose(atoms.get_forces(), part.forces[k] * HARTREE_BOHR_EV_ANGSTROM,
                                   rtol=0, atol=5e-9)
        assert atoms.info["step"] == part.steps[k]
        assert atoms.info["time_fs"] == pytest.approx(part.time_fs[k], abs=5e-7)
    # A checkpoint: positions alone; the whole trajectory as its one slice.
    ckpt = veltranix.read(ROOT / "examples" / "water.fchk", 2)
    ckpt.write_extxyz(tmp_path / "whole.extxyz")
    ckpt[:].write_extxyz(tmp_path / "slice.extxyz")
    assert (tmp_path / "whole.extxyz").read_bytes() == (tmp_path / "slice.extxyz").read_bytes()
    frames = extxyz_frames(tmp_path / "whole.extxyz")
    assert [a.calc for a in frames] == [None, None]
    np.testing.assert_allclose([a.get_positions() for a in frames], ckpt.positions, atol=5e-9)


def test_extended_xyz_refuses_atoms_without_an_element(tmp_path):
    from conftest import log_file, steps_of
    path = tmp_path / "odd.log"
    path.write_text(log_file([steps_of(1, [1, 2])], z=(8, 119)))
    with pytest.raises(ValueError, match=r"atom 2 \(number 119\)"):
        veltranix.read(path).write_extxyz(tmp_path / "odd.extxyz")
    assert not (tmp_path / "odd.extxyz").exists()


def same_trajectory(a, b):
    for name in PER_FRAME + ("numbers", "masses"):
        np.testing.assert_array_equal(getattr(a, name), getattr(b, name), name)
    assert (a.path, a.kind, a.trajectory, a.symbols, repr(a)) == (b.path, b.kind, b.trajectory,
                                                                  b.symbols, repr(b))


@pytest.mark.parametrize("how", ["pickle", "copy"])
@pytest.mark.parametrize("name,key", [("dvb_bomd.out", None), ("dvb_bomd.out", slice(3, None, 4)),
                                      ("dvb_bomd.out", [9, 2, 9]), ("water.fchk", slice(1, None))])
def test_pickled_and_copied_trajectories_are_whole_and_independent(files, tmp_path, how, name,
                                                                   key):
    path = files[name] if name in files else ROOT / "examples" / name
    t = veltranix.read(path, 2 if name == "water.fchk" else None)
    part = t if key is None else t[key]
    again = pickle.loads(pickle.dumps(part)) if how == "pickle" else part.copy()
    assert len(again) == len(part)
    for name_ in PER_FRAME + ("numbers", "masses"):
        np.testing.assert_array_equal(getattr(again, name_), getattr(part, name_), name_)
        assert not np.shares_memory(getattr(again, name_), getattr(part, name_)) or \
            getattr(part, name_).strides == (0,) * getattr(part, name_).ndim, name_
    assert (again.path, again.kind, again.trajectory, again.symbols) == (
        part.path, part.kind, part.trajectory, part.symbols)
    assert repr(again).replace(f" (of {len(t)})", "") == repr(part).replace(f" (of {len(t)})", "")
    part.write_xyz(tmp_path / "part.xyz")
    again.write_xyz(tmp_path / "again.xyz")
    assert (tmp_path / "again.xyz").read_bytes() == (tmp_path / "part.xyz").read_bytes()
    if t.kind == "log":
        part.write_extxyz(tmp_path / "part.extxyz")
        again.write_extxyz(tmp_path / "again.extxyz")
        assert (tmp_path / "again.extxyz").read_bytes() == (tmp_path / "part.extxyz").read_bytes()
    # A selection of the copy is that of the original.
    np.testing.assert_array_equal(again[::-1].steps, part[::-1].steps)
    # Neither writes over the file read.
    for each in (part, again):
        with pytest.raises(veltranix.Error) as caught:
            each.write_xyz(path)
        assert caught.value.status == 43
