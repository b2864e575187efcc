"""read_many in a thread pool of its own, a process pool and a Dask cluster:
the outcomes of read() alone in the order given, exceptions as values, the
reads' warnings issued where the results are taken, and no more reads in
flight than two a worker (four on a cluster), however slowly the results
are taken."""

import itertools
import logging
import multiprocessing
import os
import time
import warnings
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

import numpy as np
import pytest

import veltranix
from conftest import MODULE_DIR, REAL_LOG, fch_file, log_file

# Debian's Tornado under Dask's cluster.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

ARRAYS = ("positions", "numbers", "steps", "time_fs", "energies", "forces", "velocities",
          "scf_energy")


def usable_cores():
    return len(os.sched_getaffinity(0))


@pytest.fixture(scope="module", params=["threads", "processes", "dask"])
def executor(request):
    """(the executor given to read_many, the reads it may have in flight)."""
    if request.param == "threads":
        yield None, 2 * usable_cores()
        return
    with pytest.MonkeyPatch.context() as mp:
        # The workers import the module under test, as this process does.
        mp.setenv("PYTHONPATH", os.pathsep.join(
            filter(None, [str(MODULE_DIR), os.environ.get("PYTHONPATH")])))
        if request.param == "processes":
            with ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("forkserver")) as ex:
                yield ex, 2 * 2
        else:
            distributed = pytest.importorskip("distributed")
            with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                          dashboard_address=None,
                                          silence_logs=logging.ERROR) as cluster:
                with distributed.Client(cluster) as client:
                    yield client, 4 * 2  # four a worker: a result is a round trip


@pytest.fixture(scope="module")
def inputs(files, tmp_path_factory):
    d = tmp_path_factory.mktemp("many")
    good = fch_file([4])
    (d / "one.fchk").write_text(good)
    # A coordinate that is no number: the program's input conversion error.
    (d / "bad.fchk").write_text(good.replace("E+00", "X+00", 1))
    (d / "nosteps.log").write_text(log_file([[]], z=(8, 1, 1)))
    return {"one.fchk": d / "one.fchk", "bad.fchk": d / "bad.fchk",
            "missing.log": d / "missing.log", "nosteps.log": d / "nosteps.log", **files}


def outcome(r):
    """What a result is, to compare: a Trajectory's values and arrays, an
    exception's type, text, status and names."""
    if isinstance(r, veltranix.Trajectory):
        return (r.path, r.kind, r.trajectory, r.natoms, len(r), tuple(r.symbols),
                *(getattr(r, a).tobytes() for a in ARRAYS))
    assert isinstance(r, Exception), r
    return (type(r), str(r), getattr(r, "status", None), getattr(r, "errno", None),
            getattr(r, "filename", None))


def alone(path, trajectory=None):
    try:
        return veltranix.read(path, trajectory)
    except Exception as e:  # compared as the outcome
        return e


@pytest.mark.parametrize("names, trajectory", [
    (["dvb_bomd.out", "plain.log", "one.fchk", "missing.log", "bad.fchk", "admp.log",
      "dvb_bomd.out", "two.fchk"], None),
    (["two.log", "plain.log", "two.fchk", "missing.log"], 2),
])
def test_the_outcomes_of_read_alone_in_the_order_given(executor, inputs, names, trajectory):
    paths = [inputs[n] for n in names]
    paths[-2:] = [str(p) for p in paths[-2:]]  # a str is given back as a str
    got = list(veltranix.read_many(paths, trajectory, executor=executor[0]))
    assert [outcome(r) for r in got] == [outcome(alone(p, trajectory)) for p in paths]
    kinds = [type(r).__name__ for r in got]
    if trajectory is None:
        assert kinds == ["Trajectory"] * 3 + ["FileNotFoundError", "Error", "Trajectory",
                                              "Trajectory", "ValueError"]
        assert got[4].status == 64 and got[4].filename == str(paths[4])
        assert np.array_equal(got[0].positions, veltranix.read(REAL_LOG).positions)
    else:
        assert kinds == ["Trajectory", "ValueError", "Trajectory", "FileNotFoundError"]
        assert got[0].trajectory == got[2].trajectory == 2


def test_a_reads_warning_is_issued_where_its_result_is_taken(executor, inputs):
    paths = [REAL_LOG, inputs["nosteps.log"], inputs["plain.log"]]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        results = veltranix.read_many(paths, executor=executor[0])
        assert len(next(results)) == 37
        time.sleep(0.2)  # the empty log is read by now: still no warning
        assert caught == []
        assert len(next(results)) == 0
        assert [w.category for w in caught] == [veltranix.EmptyTrajectoryWarning]
        assert str(inputs["nosteps.log"]) in str(caught[0].message)
        assert caught[0].filename == __file__  # this frame's, as for read()
        assert len(next(results)) == 4
    # A filter that makes it an error: the warning in place of the Trajectory.
    with warnings.catch_warnings():
        warnings.simplefilter("error", veltranix.EmptyTrajectoryWarning)
        got = list(veltranix.read_many(paths[1:], executor=executor[0]))
    assert isinstance(got[0], veltranix.EmptyTrajectoryWarning) and len(got[1]) == 4


def test_reads_in_flight_are_bounded_however_slow_the_consumer(executor, inputs):
    given, ahead = executor
    pulled = []

    def endless():  # the paths, taken from as the reads start (more than ever read)
        for k in range(2000):
            pulled.append(k)
            yield inputs["plain.log"]

    results = veltranix.read_many(endless(), executor=given)
    for k in range(1, 4):
        assert len(next(results)) == 4
        time.sleep(0.3)  # a slow consumer: the reads wait for it
        assert k < len(pulled) <= k + ahead
    results.close()
    # A given executor is left open; the reads not started are cancelled.
    if given is not None:
        assert len(given.submit(veltranix.read, inputs["plain.log"]).result()) == 4


def test_a_wrong_argument_fails_at_the_call(inputs):
    paths = [inputs["plain.log"]]
    for call, error in [
        (lambda: veltranix.read_many(inputs["plain.log"]), TypeError),  # one path, not many
        (lambda: veltranix.read_many(str(inputs["plain.log"])), TypeError),
        (lambda: veltranix.read_many(paths, kind="xyz"), ValueError),
        (lambda: veltranix.read_many(paths, trajectory=True), TypeError),
        (lambda: veltranix.read_many(paths, trajectory=1.0), TypeError),
        (lambda: veltranix.read_many(paths, executor=object()), TypeError),
    ]:
        with pytest.raises(error):
            call()
    with ThreadPoolExecutor(1) as pool:
        assert [len(t) for t in veltranix.read_many(paths * 3, executor=pool)] == [4] * 3
