"""Runs from Python: progress, cancelling (an event, Ctrl-C, the callback) of
a run and of the building of an index, runs in several Python threads at once."""

import _thread
import os
import threading

import numpy as np
import pytest

import kavo
from conftest import GENOMES


@pytest.fixture(scope="module")
def long_pair(tmp_path_factory):
    """A reference whose tree takes a while, and a further file: a run to stop."""
    folder = tmp_path_factory.mktemp("long")
    paths = []
    for name in ("reference.fa", "further.fa"):
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(os.urandom(4 << 20).translate(bytes(b"ACGT"[b % 4] for b in range(256))))
        paths.append(path)
    return paths


class Reports:
    """Progress reports as received, and an event set at the first of a stage."""

    def __init__(self, stage="building"):
        self.seen = []
        self.run = []
        self.stage = stage
        self.reached = threading.Event()
        self.threads = set()

    def __call__(self, report):
        assert isinstance(report, kavo.Progress)
        self.seen.append((report.stage, report.file, report.stage_done))
        self.run.append(report.run_done)
        self.threads.add(threading.get_ident())
        if report.stage == self.stage:
            self.reached.set()

    def stages(self):
        return {stage for stage, _, _ in self.seen}


def test_progress_sees_every_stage_with_increasing_shares():
    reports = Reports()
    kavo.find_mums(GENOMES[:3], 20, both_strands=True, threads=2, progress=reports)
    assert reports.threads == {threading.get_ident()}
    assert reports.stages() == {"reading", "building", "reverse strand", "scanning", "writing"}
    assert ("reading", 0, 0.0) == reports.seen[0] and ("writing", None, 1.0) == reports.seen[-1]
    # The run's share rises to the whole, never back.
    assert reports.run[0] == 0.0 and reports.run[-1] == 1.0 and reports.run == sorted(reports.run)
    shares = {}
    for stage, file, done in reports.seen:
        assert 0.0 <= done <= 1.0
        assert done >= shares.get((stage, file), 0.0), (stage, file)
        shares[(stage, file)] = done
    assert shares[("building", 0)] == 1.0
    assert shares[("scanning", 1)] == 1.0 and shares[("scanning", 2)] == 1.0


# Each case: a run, and the stage it would reach last were it not cancelled
# while building.
RUNS = {
    "find_mums": (lambda paths, **keywords: kavo.find_mums(paths, 20, **keywords), "writing"),
    "build_index": (lambda paths, **keywords: kavo.build_index(paths[0], both_strands=True, **keywords),
                    "reverse strand"),
}


@pytest.mark.parametrize("run", RUNS)
def test_event_set_from_another_thread_cancels_the_run(run, long_pair):
    start, last_stage = RUNS[run]
    reports = Reports()
    cancel = threading.Event()
    canceller = threading.Thread(target=lambda: reports.reached.wait() and cancel.set())
    canceller.start()
    with pytest.raises(kavo.CancelledError):
        start(long_pair, progress=reports, cancel=cancel)
    canceller.join()
    assert last_stage not in reports.stages()


@pytest.mark.parametrize("run", RUNS)
def test_ctrl_c_cancels_the_run_and_raises_keyboard_interrupt(run, long_pair):
    def interrupt(report):
        reports(report)
        if report.stage == "building" and report.stage_done == 0.0:
            _thread.interrupt_main()  # what Ctrl-C does: SIGINT's handler on the main thread

    start, last_stage = RUNS[run]
    reports = Reports()
    with pytest.raises(KeyboardInterrupt):
        start(long_pair, progress=interrupt)
    assert last_stage not in reports.stages()


@pytest.mark.parametrize("run", RUNS)
def test_exception_in_the_callback_cancels_the_run_and_goes_on(run, long_pair):
    def refuse(report):
        stages.add(report.stage)
        if report.stage == "building":
            raise LookupError("enough")

    start, last_stage = RUNS[run]
    stages = set()
    with pytest.raises(LookupError, match="enough"):
        start(long_pair, progress=refuse)
    assert last_stage not in stages


def test_two_runs_in_two_threads_give_what_they_give_alone():
    first, second = GENOMES[:3], GENOMES[3:]
    alone = [kavo.find_mums(paths, 15, both_strands=True) for paths in (first, second)]
    assert len(alone[0]) != len(alone[1])
    for round in range(4):
        together = [None, None]

        def run(k, paths):
            together[k] = kavo.find_mums(paths, 15, both_strands=True, threads=1 + round % 2)

        other = threading.Thread(target=run, args=(1, second))
        other.start()
        run(0, first)
        other.join()
        for k in (0, 1):
            np.testing.assert_array_equal(together[k].starts, alone[k].starts)
            np.testing.assert_array_equal(together[k].lengths, alone[k].lengths)


def test_other_python_threads_go_on_while_the_engine_works(work):
    # The reference is a pipe that a Python thread fills while the engine reads
    # it: were the GIL held during the run, the writer could not go on and the
    # run would never end (CTest's timeout would stop it).
    with open(GENOMES[0], "rb") as genome:
        data = genome.read()
    fifo = os.path.join(work, "reference.fifo")
    os.mkfifo(fifo)

    def fill():
        with open(fifo, "wb", buffering=0) as out:
            for at in range(0, len(data), 4096):
                out.write(data[at:at + 4096])

    writer = threading.Thread(target=fill)
    writer.start()
    piped = kavo.find_mums([fifo, GENOMES[1]], 20)
    writer.join()
    np.testing.assert_array_equal(piped.starts, kavo.find_mums(GENOMES[:2], 20).starts)
