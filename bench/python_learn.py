#!/usr/bin/python3
"""Times `learn' of 10 000 rows through the Python module against the same rows
learned through C++ (bench/lwpr_rows), with the same settings, and prints both
and their ratio; with --instructions it also counts, under valgrind's callgrind,
the instructions of one learn of the first 2000 rows through each (a figure that
the machine's load does not move).

    PYTHONPATH=build/python bench/python_learn.py [--instructions] [BUILD]

The rows are the training samples of an arm3 run (the default experiment, run
here with invdyn.run), learned with the run's own settings: initD 100 per joint
and the input divisors 2, 10, 10 per joint."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ARGS = [a for a in sys.argv[1:] if a != "--instructions"]
COUNT_INSTRUCTIONS = "--instructions" in sys.argv[1:]
BUILD = os.path.abspath(ARGS[0] if ARGS else os.path.join(ROOT, "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import invdyn  # noqa: E402

ROWS, REPEATS = 10000, 7
SETTINGS = dict(verbosity=0, initD=np.full((3, 1, 1), 100.0), norm=[2.0, 10.0, 10.0] * 3)


def tagged(a):
    """The tagged text form of a matrix."""
    return "<2:%d,%d %s>" % (a.shape[0], a.shape[1], " ".join("%.17g" % x for x in a.ravel()))


def instructions(command, function, cwd):
    """Instructions executed inside calls of function while command runs under callgrind."""
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                          "--collect-atstart=no", "--toggle-collect=%s(*" % function] + command,
                         cwd=cwd, capture_output=True, text=True, check=True).stderr
    return int(re.search(r"Collected : (\d+)", out).group(1))


def count_instructions(work, X, Y, words):
    """Prints the instructions of learning the first 2000 rows through C++ and through Python."""
    rows = 2000
    for name, a in (("inputs_short", X[:rows]), ("targets_short", Y[:rows])):
        with open(os.path.join(work, name), "w") as f:
            f.write(tagged(a))
    np.save(os.path.join(work, "X.npy"), X[:rows])
    np.save(os.path.join(work, "Y.npy"), Y[:rows])
    cpp = instructions([os.path.join(BUILD, "bench", "lwpr_rows"), "inputs_short", "targets_short"]
                       + words, "LwprModel::learn", work)
    script = ("import sys; sys.path.insert(0, %r); import numpy as np, invdyn; "
              "m = invdyn.Lwpr(verbosity=0, initD=np.full((3, 1, 1), 100.0), norm=%r); "
              "m.learn(np.load('X.npy'), np.load('Y.npy'))"
              % (os.path.join(BUILD, "python"), SETTINGS["norm"]))
    python = instructions([sys.executable, "-c", script], "invdyn::learn", work)
    print("  instructions of one learn of %d rows: C++ %d, Python %d; Python / C++ %.5f"
          % (rows, cpp, python, python / cpp))


def main():
    work = tempfile.mkdtemp()
    try:
        # the rows: an arm3 run long enough for 10 000 training samples
        run = os.path.join(work, "arm3")
        shutil.copytree(os.path.join(ROOT, "examples", "arm3"), run)
        result = invdyn.run(run, in_place=True, simulation_length=2 * ROWS + 1100)
        X, Y = result.train_inputs[:ROWS], result.train_targets[:ROWS]
        assert X.shape == (ROWS, 9), X.shape

        # the same rows and settings for the C++ side
        for name, a in (("inputs", X), ("targets", Y)):
            with open(os.path.join(work, name), "w") as f:
                f.write(tagged(a))
        words = ["-nolog", "-repeats", "1", "-verbosity", "0", "-initD", "<3:3,1,1 100 100 100>",
                 "-useNorm", "1", "-norm", "[2 10 10 2 10 10 2 10 10]"]

        # one learn through Python (the whole call, array conversion included), then one
        # through C++, in turn, so that the machine's load falls on both alike
        python, cpp = {"wall": [], "processor": []}, {"wall": [], "processor": []}
        for _ in range(REPEATS):
            model = invdyn.Lwpr(**SETTINGS)
            start, processor_start = time.perf_counter(), time.thread_time()
            model.learn(X, Y)
            python["processor"].append(time.thread_time() - processor_start)
            python["wall"].append(time.perf_counter() - start)
            fields = model.receptive_fields[0]
            out = subprocess.run([os.path.join(BUILD, "bench", "lwpr_rows"), "inputs", "targets"] + words,
                                 cwd=work, capture_output=True, text=True, check=True).stdout
            assert out.endswith(" %d receptive fields of output 0\n" % fields), out
            cpp["wall"].append(float(out.split()[0]))
            cpp["processor"].append(float(out.split()[2]))

        print("learn of %d rows (9 inputs, 3 outputs, %d receptive fields per output at the end), "
              "%d repeats:" % (ROWS, fields, REPEATS))
        for kind in ("wall", "processor"):
            c, p = cpp[kind], python[kind]
            print("  %s time: C++ best %.3f s, median %.3f s; Python best %.3f s, median %.3f s; "
                  "Python / C++ %.3f (best), %.3f (median)"
                  % (kind, min(c), np.median(c), min(p), np.median(p),
                     min(p) / min(c), np.median(p) / np.median(c)))
        if COUNT_INSTRUCTIONS:
            count_instructions(work, X, Y, words)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
