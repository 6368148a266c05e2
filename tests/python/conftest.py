"""Shared pieces of the module's tests: where the build and the sources are, and
running the build's programs in a folder."""

import os
import re
import subprocess

import numpy as np
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("QV_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
BINARY_DIR = os.environ.get("QV_BINARY_DIR", os.path.join(SOURCE_DIR, "build"))


def program(name):
    """Path of a program of the build."""
    return os.path.join(BINARY_DIR, name)


def run_program(name, args, cwd):
    """Runs a program of the build in cwd; returns the completed process (text output)."""
    return subprocess.run([program(name)] + [str(a) for a in args], cwd=cwd,
                          capture_output=True, text=True, timeout=120)


def write_rows(path, rows):
    """Writes a 2-D array one row per line, with every digit of each double."""
    with open(path, "w") as f:
        for row in rows:
            f.write(" ".join("%.17g" % x for x in row) + "\n")


def halt_message(stderr):
    """The message of the check frame on a program's standard error."""
    lines = stderr.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("HALT:"))
    text = "\n".join(lines[start + 1:])
    assert text.startswith(" --- ") and text.endswith(" --- "), stderr
    return text[len(" --- "):-len(" --- ")]


@pytest.fixture
def folder(tmp_path):
    """A fresh folder for files, as a string."""
    return str(tmp_path)


def assert_damaged_file_halts_as_program(folder, model, damage, load, options=()):
    """Saves model as "good", writes "bad" damaged by damage (None: no file, a text, or a
    function of the good file's text) and asserts that load("bad") raises invdyn.Halt with
    the message of `lwpr report bad' (with options)."""
    import invdyn
    model.save(os.path.join(folder, "good"))
    with open(os.path.join(folder, "good")) as f:
        text = f.read()
    if damage is not None:
        with open(os.path.join(folder, "bad"), "w") as f:
            f.write(damage(text) if callable(damage) else damage)
    p = run_program("lwpr", ["report", "bad", "-nolog"] + list(options), folder)
    assert p.returncode != 0
    with pytest.raises(invdyn.Halt) as raised:
        load(os.path.join(folder, "bad"))
    expected = halt_message(p.stderr).replace("`bad'", "`%s'" % os.path.join(folder, "bad"))
    assert str(raised.value) == expected


def work_beside_config(folder, monkeypatch, text):
    """Writes text as the folder's QV.cfg and makes the folder the working directory, where the
    program would read it."""
    with open(os.path.join(folder, "QV.cfg"), "w") as f:
        f.write(text)
    monkeypatch.chdir(folder)


def train_with_program(folder, X, Y, model, options):
    """Writes X and Y as the folder's "inputs" and "targets" and trains the model file model on
    them with `lwpr train' and options; the finished process, which must have succeeded."""
    write_rows(os.path.join(folder, "inputs"), X)
    write_rows(os.path.join(folder, "targets"), Y)
    p = run_program("lwpr", ["train", "inputs", "targets", model] + list(options), folder)
    assert p.returncode == 0, p.stderr
    return p


def tags_the_program_reads(folder, options):
    """The settings `lwpr train' reads, in order, from its run log (with options), on two
    inputs and one output; the tool's own `normalize' and `learner' left out."""
    train_with_program(folder, [[0.1, 0.2]], [[1.0]], "model",
                       ["-log", "run.log", "-useNorm", "1", "-norm", "[1 1]"] + list(options))
    with open(os.path.join(folder, "run.log")) as f:
        read = re.findall(r"^ *(\w+) = ", f.read(), re.M)
    return [t for t in read if t not in ("normalize", "learner")]


def assert_threads_learn_as_one_after_another(make, samples, X, meanwhile=lambda models: None):
    """Models from make() learning the samples (pairs of arrays) in threads at once predict
    X exactly as models that learned them one after another; meanwhile(models) is called
    over and over while the threads learn."""
    import threading
    alone = []
    for sample in samples:
        m = make()
        m.learn(*sample)
        alone.append(m.predict(X))
    together = [make() for _ in samples]
    threads = [threading.Thread(target=m.learn, args=s) for m, s in zip(together, samples)]
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        meanwhile(together)
    for t in threads:
        t.join()
    for m, P in zip(together, alone):
        np.testing.assert_array_equal(m.predict(X), P)
