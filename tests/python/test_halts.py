"""Halts on the learner's worker threads come back as invdyn.Halt in the calling
thread, and the interpreter lives on; a run that halts there leaves whole lines in
its data files. Each case runs in a child interpreter, which a halt on a worker
thread used to end (std::terminate, status 134)."""

import os
import shutil
import subprocess
import sys
import textwrap

import numpy as np

from conftest import SOURCE_DIR

# Rows whose learning under a negative metric rate (alpha=-1) turns the model's numbers
# NaN within a few hundred rows, on every output at once (so on every thread).
ROWS = """
import numpy as np, invdyn
rng = np.random.default_rng(1)
X, Y = rng.random((3000, 9)), rng.random((3000, 3))
"""


def child(code, folder):
    """Runs code in a fresh interpreter with this module, in folder; the completed process
    and the lines that code passed to say() (kept apart from the learner's own output)."""
    prologue = ("said = open('said', 'w')\n"
                "def say(*words):\n"
                "    print(*words, file=said, flush=True)\n")
    p = subprocess.run([sys.executable, "-c", prologue + textwrap.dedent(code)], cwd=folder,
                       capture_output=True, text=True, timeout=300)
    with open(os.path.join(folder, "said")) as f:
        return p, f.read().splitlines()


def frames(stderr):
    """The messages of the check frames on standard error, in order."""
    lines = stderr.splitlines()
    return [lines[i + 1][len(" --- "):-len(" --- ")] for i, line in enumerate(lines)
            if line.startswith("HALT:")]


def test_halt_on_a_worker_thread_is_an_exception_in_the_caller(folder):
    p, out = child(ROWS + textwrap.dedent("""
    def attempt(threads):
        m = invdyn.Lwpr(alpha=-1, verbosity=0, threads=threads)
        try:
            m.learn(X, Y)
        except invdyn.Halt as halt:
            say("Halt:", halt)
            return
        say("no halt")

    # one thread, then three, twice over: the same halt each time
    for threads in (1, 3, 1, 3):
        attempt(threads)
    # the workers live on: a fresh model learns on three threads as on one
    fresh = [invdyn.Lwpr(verbosity=0, threads=t) for t in (1, 3)]
    for m in fresh:
        m.learn(X[:500], Y[:500])
    say("same:", np.array_equal(fresh[0].predict(X[:50]), fresh[1].predict(X[:50])))
    # the issue's case: a NaN query is refused before it reaches the model
    m = invdyn.Lwpr(initD=np.full((2, 1, 1), 50.), verbosity=0)
    m.learn(np.random.rand(5, 3), np.random.rand(5, 2))
    try:
        m.predict([[float('nan'), 0, 0]])
    except ValueError as error:
        say("ValueError:", error)
    say("alive")
    """), folder)
    assert p.returncode == 0, p.stderr[-3000:]
    halts = [line for line in out if line.startswith("Halt: ")]
    assert len(halts) == 4 and len(set(halts)) == 1, out
    # one frame per halt, with the message the exception carries
    assert frames(p.stderr) == [halts[0][len("Halt: "):]] * 4
    assert out[4:] == ["same: True",
                       "ValueError: X[0, 0] is nan: the learners take finite values of "
                       "magnitude at most 1e+150", "alive"]


def test_run_that_halts_on_a_worker_thread_flushes_its_data_files(tmp_path):
    run = str(tmp_path / "arm3")
    shutil.copytree(os.path.join(SOURCE_DIR, "examples", "arm3"), run)
    p, lines = child("""
    import invdyn
    for attempt in range(3):
        try:
            invdyn.run(%r, in_place=True, alpha=-1, threads=3, verbosity=0)
            say("no halt")
        except invdyn.Halt as halt:
            say("Halt:", halt)
    say("alive")
    """ % run, str(tmp_path))
    assert p.returncode == 0, p.stderr[-3000:]
    assert lines[-1] == "alive" and len([l for l in lines if l.startswith("Halt: ")]) == 3, lines
    assert len(frames(p.stderr)) == 3
    for name in ["movement_data", "train_inputs", "train_targets", "test_inputs", "test_targets",
                 "test_predictions", "test_mse", "test_nmse", "report", "gains"]:
        with open(os.path.join(run, name)) as f:
            text = f.read()
        assert text == "" or text.endswith("\n"), name
    movement = np.loadtxt(os.path.join(run, "movement_data"), ndmin=2)
    assert movement.shape[1] == 39 and len(movement) > 100
