"""The interpreter lock is free while a model learns or predicts and while a run
goes on; a Ctrl-C ends a run normally and comes back as KeyboardInterrupt."""

import os
import shutil
import signal
import sys
import threading

import numpy as np
import pytest

import invdyn
from conftest import SOURCE_DIR


def runs_without_the_lock(call):
    """Whether this thread gets the interpreter lock while call runs in another one.

    The switch interval is made so long that the other thread gives the lock away
    only when it waits or when the module lets it go: this thread, waiting for the
    call to begin, gets the lock back either inside the call (the module released
    it) or once the other thread has finished."""
    started, finished = threading.Event(), threading.Event()

    def worker():
        started.set()
        call()
        finished.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        t = threading.Thread(target=worker)
        t.start()
        started.wait()
        free = not finished.is_set()
        t.join()
    finally:
        sys.setswitchinterval(interval)
    return free


@pytest.fixture
def rows():
    rng = np.random.default_rng(5)
    X = rng.uniform(-1, 1, (20000, 4))
    return X, np.sin(X).sum(axis=1, keepdims=True)


@pytest.mark.parametrize("make", [lambda: invdyn.Lwpr(verbosity=0, initD=np.full((1, 1, 1), 4.0)),
                                  lambda: invdyn.Ssgp(ssgp_features=100)], ids=["Lwpr", "Ssgp"])
def test_learn_and_predict_release_the_lock(rows, make):
    X, Y = rows
    m = make()
    assert runs_without_the_lock(lambda: m.learn(X, Y))
    assert runs_without_the_lock(lambda: m.predict(np.tile(X, (5, 1)), variance=True))


def copy_of_arm3(folder):
    path = os.path.join(folder, "arm3")
    shutil.copytree(os.path.join(SOURCE_DIR, "examples", "arm3"), path)
    return path


def test_run_releases_the_lock(folder):
    run = copy_of_arm3(folder)
    assert runs_without_the_lock(lambda: invdyn.run(run, in_place=True, simulation_length=6000))


def test_interrupted_run_ends_normally_and_raises(folder):
    run = copy_of_arm3(folder)
    handler = signal.getsignal(signal.SIGINT)
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt) as interrupt:
        invdyn.run(run, in_place=True, simulation_length=10000000)
    assert interrupt.value.folder == run
    timer.join()
    # the end of run: the model saved, the files complete; the interpreter's handler back
    assert invdyn.Lwpr.load(os.path.join(run, "inverse_model")).inputs == 9
    assert signal.getsignal(signal.SIGINT) is handler
    movement = np.loadtxt(os.path.join(run, "movement_data"), ndmin=2)
    assert 1 < len(movement) < 10000000


# Two models of different settings, each built and taught in a thread of its own at the
# same time: each learns and predicts as the same model built and taught alone.
@pytest.mark.parametrize("learner, settings", [
    (invdyn.Lwpr, [dict(verbosity=0, w_gen=0.1, initD=np.full((1, 1, 1), 4.0)),
                   dict(verbosity=0, w_gen=0.5, R=3, blend=False, initD=np.full((1, 1, 1), 9.0))]),
    (invdyn.Ssgp, [dict(ssgp_features=60, ssgp_seed=2, ssgp_noise=1e-3),
                   dict(ssgp_features=90, ssgp_seed=7, ssgp_length_scales=[0.5, 1, 2, 1])]),
], ids=["Lwpr", "Ssgp"])
def test_models_of_different_settings_learn_in_two_threads_at_once(rows, learner, settings):
    X, Y = rows
    X, Y = X[:6000], Y[:6000]
    Q = X[::97]
    alone = []
    for s in settings:
        m = learner(**s)
        m.learn(X, Y)
        alone.append(m.predict(Q))
    assert not np.array_equal(alone[0], alone[1])  # the settings make a difference

    got = [None] * len(settings)
    start = threading.Barrier(len(settings))

    def build_and_learn(k):
        start.wait()
        m = learner(**settings[k])
        m.learn(X, Y)
        got[k] = m.predict(Q)

    threads = [threading.Thread(target=build_and_learn, args=(k,)) for k in range(len(settings))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for g, a in zip(got, alone):
        np.testing.assert_array_equal(g, a)
