"""The example scripts of examples/python: they run and say what they should."""

import os
import re
import shutil
import subprocess
import sys

import invdyn
from conftest import SOURCE_DIR

EXAMPLES = os.path.join(SOURCE_DIR, "examples", "python")


def run_example(name, args):
    """Runs an example with this interpreter and this module; returns its standard output."""
    p = subprocess.run([sys.executable, os.path.join(EXAMPLES, name)] + args, capture_output=True,
                       text=True, timeout=120, env=dict(os.environ))
    assert p.returncode == 0, p.stderr
    return p.stdout


def numbers_after(label, text):
    return [float(x) for x in re.search(label + r"([-0-9. ]+)\n", text).group(1).split()]


def test_pd_controller_tracks_the_trajectory():
    out = run_example("pd_arm.py", [os.path.join(SOURCE_DIR, "examples", "arm3", "arm3"), "6"])
    errors = numbers_after(r"RMS tracking error per joint \(rad\): ", out)
    assert len(errors) == 3 and max(errors) < 0.1 and min(errors) > 0


def test_learning_a_finished_run_plots_its_torques(folder):
    run = os.path.join(folder, "arm3")
    shutil.copytree(os.path.join(SOURCE_DIR, "examples", "arm3"), run)
    invdyn.run(run, in_place=True, simulation_length=6000, switch_to_model_based=3000)
    figure = os.path.join(folder, "torques.png")
    out = run_example("learn_run.py", [run, figure])
    nmse = numbers_after("nMSE per joint: ", out)
    assert len(nmse) == 3 and max(nmse) < 0.3
    with open(figure, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and len(data) > 20000
